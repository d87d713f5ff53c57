// The stand-in's message loop: what one CefDoMessageLoopWork pass does. The browser-process runtime installs
// its pump here; until then a pass does nothing.
#pragma once

#include <functional>

#include "internal/cef_export.h"

namespace cef_standin {

CEF_EXPORT void SetMessageLoopWork(std::function<void()> work);

}  // namespace cef_standin
