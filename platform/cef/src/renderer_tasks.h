// The render thread's task queue: what a context's task runner posts to in a render process. The render
// loop drains it between its other work.
#pragma once

#include "cef_task.h"

namespace cef_impl {

CefRefPtr<CefTaskRunner> RendererTaskRunner();
bool HasRendererTasks();
// Runs the tasks queued so far and those they post; render thread.
void RunRendererTasks();

}  // namespace cef_impl
