// Controls of the browser-process runtime that CEF has no equivalent for: how broken rules are reported,
// the answer to file dialogs, and views of the runtime's state, for tests and for the other stand-ins.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cef_browser.h"
#include "cef_context_menu_handler.h"

namespace cef_standin {

// A broken rule of the runtime (re-entrant CefDoMessageLoopWork, a second CefInitialize, browsers open at
// CefShutdown, a handler called off the UI thread ...). By default the text goes to stderr and the process
// aborts, as a failed check does in CEF; a test installs a handler to collect the texts instead (null
// puts the default back). Any thread.
using CheckFailureHandler = std::function<void(const std::string& text)>;
CEF_EXPORT void SetCheckFailureHandler(CheckFailureHandler handler);

// Answers CefBrowserHost::RunFileDialog: the chosen paths (empty: cancelled) and the selected filter. Called
// on the UI thread on a later pass; without a hook every dialog is cancelled.
struct FileDialogRequest {
  cef_file_dialog_mode_t mode = FILE_DIALOG_OPEN;
  std::string title;
  std::string default_file_path;
  std::vector<std::string> accept_filters;
  int selected_accept_filter = 0;
};
using FileDialogHook = std::function<std::vector<std::string>(const FileDialogRequest& request)>;
CEF_EXPORT void SetFileDialogHookForTesting(FileDialogHook hook);

// How long a render process may take to answer the first page it is sent before the runtime's log says
// it has said nothing (10 s by default); for hosts that want a helper that hangs at start found sooner.
// Any thread; applies to pages sent afterwards.
CEF_EXPORT void SetFirstAnswerTimeoutForTesting(int milliseconds);

// How long one task of a render process's main thread (a script, a timer callback, an event's listeners,
// a message from the browser process) may run before the runtime reports the render process as not
// answering; many tasks that each return never add up to it. Counted in the thread's processor time,
// which such a task spends and an idle process does not: a loaded machine makes a page slower, never
// unresponsive.
constexpr int kRendererUnresponsiveMs = 5000;
// A task that has run this long (of the same processor time) when its browser closes or the runtime shuts
// down is reported too: a script that would not have returned, cut short by the end.
constexpr int kRendererBusyAtCloseMs = 1000;
// A render process whose task has run too long.
struct UnresponsiveRenderer {
  int browser_id = 0;
  int pid = 0;
  std::string url;        // the page its browser last sent it
  int64_t task_ms = 0;    // the processor time the task had used when it was reported
  bool at_close = false;  // the task was still running when the browser closed or the runtime shut down
};
// Called once for each task that runs for kRendererUnresponsiveMs, and once for a task that has run for
// kRendererBusyAtCloseMs when its browser closes or the runtime shuts down, beside the line in the
// runtime's log. Runs on the runtime's IO thread, or on the thread that closes or shuts down, and must not
// call into the runtime. Null removes it. Any thread.
using UnresponsiveRendererHook = std::function<void(const UnresponsiveRenderer& renderer)>;
CEF_EXPORT void SetUnresponsiveRendererHookForTesting(UnresponsiveRendererHook hook);

// Browsers created and not yet closed (OnBeforeClose not yet run).
CEF_EXPORT int CountOpenBrowsers();
// Whether the page shown in |window| has loaded: a browser (not a popup) drawn there, in its own window or
// windowless with |window| as its parent, has finished loading its page and is not loading another. For a
// host that waits for a panel's picture. UI thread.
CEF_EXPORT bool PageLoadedInWindowForTesting(CefWindowHandle window);
// An open browser whose main frame has a load that has neither ended nor failed yet. Every load asked
// for (CreateBrowserSync with a URL, LoadURL, LoadString, a reload, the page's own navigation) gets a
// number above every earlier one in the runtime; a load that ends (or fails, or is stopped or refused)
// settles the loads asked for before it, since a later load gives them up.
struct PendingLoad {
  int browser_id = 0;
  int64_t load = 0;     // the latest load asked for
  int64_t settled = 0;  // the latest load that ended, failed, or was stopped or refused; 0 for none
};
// The open browsers' pending loads, one for each browser that has one. Any thread.
CEF_EXPORT std::vector<PendingLoad> GetPendingLoadsForTesting();
// The process id of the browser's render process; 0 when it has none (not started, ended).
CEF_EXPORT int GetRenderProcessIdForTesting(CefRefPtr<CefBrowser> browser);
// The port the developer-tools server listens on (loopback only); 0 when none.
CEF_EXPORT int GetRemoteDebuggingPortForTesting();
// The command line the runtime used for the browser's render process.
CEF_EXPORT std::vector<std::string> GetRenderProcessArgvForTesting(CefRefPtr<CefBrowser> browser);
// Asks the browser's render process what it still holds once its engine has collected everything
// unreachable; false without a render process. The answer comes later as a process message from the render
// process named kLiveObjectsMessage, whose arguments are the counts: contexts, frames (the main frame and
// those inside it, of every browser of the process), value wrappers and objects made through CefV8Value.
// UI thread.
constexpr const char* kLiveObjectsMessage = "cef-standin-live-objects";
CEF_EXPORT bool AskRenderProcessLiveObjectsForTesting(CefRefPtr<CefBrowser> browser);
// Sends a runtime frame of |kind| holding |args| to the browser's render process as it is (to show that
// the render process refuses fields it cannot trust); false without a render process.
CEF_EXPORT bool SendRuntimeFrameForTesting(CefRefPtr<CefBrowser> browser, uint8_t kind,
                                           CefRefPtr<CefListValue> args);

// Render process only: writes |bytes| to the browser process as they are, without framing (to show that
// the browser process refuses what it cannot read).
CEF_EXPORT bool SendRawFrameToBrowserForTesting(const std::vector<uint8_t>& bytes);

}  // namespace cef_standin

namespace cef_standin {
// A menu model and menu parameters as the runtime makes them for OnBeforeContextMenu.
CEF_EXPORT CefRefPtr<CefMenuModel> CreateMenuModelForTesting();
CEF_EXPORT CefRefPtr<CefContextMenuParams> CreateContextMenuParamsForTesting(int x, int y, int type_flags);
}  // namespace cef_standin

namespace cef_standin {
// Blocks the calling thread until UI work is due (or was queued), at most |timeout_ms| of real time; true
// when there is work. For harnesses that pump until a callback arrives from another process.
CEF_EXPORT bool WaitForUiWorkForTesting(int timeout_ms);
}  // namespace cef_standin

namespace cef_standin {
// Chooses the command of a context menu the runtime shows (a right click sent to a windowless browser)
// when the handler does not run the menu itself: a command id, or -1 for none. UI thread.
using ContextMenuHook = std::function<int(CefRefPtr<CefMenuModel> model)>;
CEF_EXPORT void SetContextMenuHookForTesting(ContextMenuHook hook);
}  // namespace cef_standin

namespace cef_standin {
// How CefCookieManager::FlushStore answers: completion posted to the UI thread (the default) or to the
// runtime's IO thread, refused (false, no callback), accepted and never completed, or accepted and
// held until CompleteHeldCookieFlushesForTesting. Any thread.
enum CookieFlushMode {
  kCookieFlushOnUi = 0,
  kCookieFlushOnIo = 1,
  kCookieFlushRefused = 2,
  kCookieFlushNeverCompletes = 3,
  kCookieFlushHeld = 4
};
CEF_EXPORT void SetCookieFlushModeForTesting(int mode);
// Completes the held flushes on the runtime's IO thread; answers how many there were. Any thread.
CEF_EXPORT size_t CompleteHeldCookieFlushesForTesting();
}  // namespace cef_standin
