// The browser-process runtime inside the stand-in: the UI task queue pumped by CefDoMessageLoopWork, the
// IO thread, the rule checks, and what the browser and render-process halves share.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cef_app.h"
#include "cef_task.h"

namespace cef_impl {

// Milliseconds on the system's monotonic clock, which the browser and its render processes share: a
// console message carries the time its page wrote it.
inline int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Command lines (command_line_impl.cc).
std::vector<std::string> SplitCommandLine(const std::string& text);
void InitGlobalCommandLine(const CefMainArgs& args);
void AppendToGlobalCommandLine(CefRefPtr<CefCommandLine> from);
CefRefPtr<CefCommandLine> NewWritableCommandLine();

// Reports a broken rule through the check-failure handler (by default: stderr and abort).
void CheckFailed(const std::string& text);
// Checks that the caller is on the UI thread before a handler callback named |what|.
void RequireUiThread(const char* what);

bool IsRuntimeStarted();
const CefSettings& RuntimeSettings();
CefRefPtr<CefApp> RuntimeApp();
CefRefPtr<CefBrowserProcessHandler> BrowserProcessHandler();

// Queues |task| for the UI thread (run by a later CefDoMessageLoopWork once |delay_ms| passed on the
// runtime's clock) and asks the application for a pump. False when the runtime is not running.
bool PostUiTask(std::function<void()> task, int64_t delay_ms = 0);
// Queues |task| for the IO thread.
bool PostIoTask(std::function<void()> task, int64_t delay_ms = 0);
bool OnUiThread();
bool OnIoThread();

// The IO thread's watch over file descriptors: |on_readable| runs on the IO thread whenever |fd| has data
// or was hung up, until RemoveIoWatch (which may be called from the callback).
void AddIoWatch(int fd, std::function<void()> on_readable);
void RemoveIoWatch(int fd);
// The same for writing: |on_writable| runs on the IO thread whenever |fd| can take more bytes or was hung
// up, until RemoveIoWriteWatch. A descriptor may have both watches.
void AddIoWriteWatch(int fd, std::function<void()> on_writable);
void RemoveIoWriteWatch(int fd);

// Tracing: records one complete event when tracing runs.
void TraceEvent(const char* category, const std::string& name, uint64_t begin_us, uint64_t end_us);
uint64_t NowMicros();
// The JSON string escape of the runtime's own JSON texts (trace, developer-tools list, page objects).
std::string JsonEscape(const std::string& s);

// Browser registry (browser_impl.cc): the runtime's shutdown check and tests.
int OpenBrowserCount();
// Whether a browser shown in |window| has loaded its page and is not loading another.
bool PageLoadedIn(CefWindowHandle window);
void CloseAllRenderersForShutdown();

}  // namespace cef_impl
