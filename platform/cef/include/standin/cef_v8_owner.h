// Which frame, browser and task runner a V8 context belongs to: what CefV8Context::GetFrame, GetBrowser and
// GetTaskRunner answer. The render process ties each frame's context when it creates it; tests tie their
// own contexts to the in-process browsers below.
#pragma once

#include <functional>
#include <string>

#include "cef_browser.h"
#include "cef_frame.h"
#include "cef_task.h"
#include "cef_v8.h"

namespace cef_standin {

// Render thread. A null |runner| leaves GetTaskRunner to the runtime's runner of the context's thread.
CEF_EXPORT void SetV8ContextOwner(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser,
                                  CefRefPtr<CefFrame> frame, CefRefPtr<CefTaskRunner> runner);

// For tests of render-process code without a runtime: a browser with one main frame showing |url|, whose
// SendProcessMessage hands PID_BROWSER messages to |sink| (its answer is the send's result). The frame's
// V8 context is the one tied to it with SetV8ContextOwner.
using ProcessMessageSink = std::function<bool(CefRefPtr<CefProcessMessage> message)>;
CEF_EXPORT CefRefPtr<CefBrowser> CreateRendererBrowserForTesting(int identifier, const std::string& url,
                                                                 ProcessMessageSink sink);
// Changes the URL the testing browser's main frame shows.
CEF_EXPORT void SetRendererFrameUrlForTesting(CefRefPtr<CefBrowser> browser, const std::string& url);

// A task runner of the calling thread whose tasks wait until RunPendingTasks (tests). PostTask fails while
// it refuses.
class CEF_EXPORT ManualTaskRunner : public CefTaskRunner {
 public:
  bool IsSame(CefRefPtr<CefTaskRunner> that) override { return that.get() == this; }
  bool BelongsToCurrentThread() override { return true; }
  bool BelongsToThread(CefThreadId threadId) override { return threadId == TID_RENDERER; }
  bool PostTask(CefRefPtr<CefTask> task) override;
  bool PostDelayedTask(CefRefPtr<CefTask> task, int64_t delay_ms) override { return PostTask(task); }
  // Runs the tasks posted so far (and those they post), in order; returns how many ran.
  int RunPendingTasks();
  size_t PendingCount() const { return tasks_.size(); }
  void SetRefusing(bool refusing) { refusing_ = refusing; }

 private:
  std::vector<CefRefPtr<CefTask>> tasks_;
  bool refusing_ = false;
  IMPLEMENT_REFCOUNTING(ManualTaskRunner);
};

}  // namespace cef_standin
