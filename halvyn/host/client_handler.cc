// The client handler: views, engine callbacks, requests of the pages, resource mappings, console log,
// crash reloads, developer menu, developer tools and tracing.
#include "client_handler.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cef_pump.h"
#include "cef_runtime.h"
#include "cef_task.h"
#include "cef_trace.h"
#include "extension_manager.h"
#include "host_session.h"
#include "panel_view.h"
#include "plugin_log.h"
#include "plugin_state.h"
#include "process_messages.h"
#include "resource_mapping.h"
#include "settings.h"

namespace kst::cef {
namespace {

bool gDeveloperMenu = false;
// True while ShowDevToolsAt runs. OnAfterCreated reads it to tell a developer-tools browser from a
// panel's or popup's.
bool gCreatingDevTools = false;

constexpr uint64_t kCrashWindowMs = 60000;
constexpr int64_t kQuotaLimit = 20971520;  // 20 MiB
// With 10 ms of sleep per round, CloseAllDevTools waits about one second at most. The nine rounds
// after the last window has closed count towards these 99.
constexpr int kCloseDevToolsRounds = 99;
constexpr int kRoundsAfterDevToolsClosed = 9;

// Calls f; an exception ends there, so that none reaches the engine.
template <typename F>
void Quietly(F&& f) {
  try {
    f();
  } catch (...) {
  }
}

template <typename R, typename F>
R QuietlyOr(R fallback, F&& f) {
  // The result type is that of the fallback, so what f returns is converted to it. Callers choose
  // the fallback as the answer the engine should get on failure.
  try {
    return f();
  } catch (...) {
    return fallback;
  }
}

struct MenuEntry {
  int id;
  const char* label;
};
// The entries appear in this order. A new one also needs a case in HandleDeveloperMenuCommand, or
// choosing it falls to the default there and counts as unhandled.
constexpr MenuEntry kDeveloperMenu[] = {
    {kMenuReload, "&Reload"},
    {kMenuShowDevTools, "&Show DevTools"},
    {kMenuCloseDevTools, "Close DevTools"},
    {kMenuInspectElement, "Inspect Element"},
    {kMenuBeginTracing, "Begin tracing"},
    {kMenuEndTracing, "End tracing"},
};

// Carries a function to an engine thread. The work captures a counted reference to the handler, so
// the handler outlives the wait in the queue.
class HandlerTask : public CefTask {
 public:
  explicit HandlerTask(std::function<void()> work) : work_(std::move(work)) {}
  void Execute() override { Quietly(work_); }

 private:
  std::function<void()> work_;
  IMPLEMENT_REFCOUNTING(HandlerTask);
};

// Needs no action on completion; it keeps the handler referenced for as long as the engine holds
// the callback.
class BeginTracingClient : public CefCompletionCallback {
 public:
  explicit BeginTracingClient(CefRefPtr<ClientHandler> handler) : handler_(std::move(handler)) {}
  void OnComplete() override {}

 private:
  CefRefPtr<ClientHandler> handler_;
  IMPLEMENT_REFCOUNTING(BeginTracingClient);
};

// Ends tracing in two steps with one object: Run opens the save dialog, and the dialog's answer
// calls CefEndTracing with the chosen path. The engine's references to the callback keep the
// object alive between the steps.
class EndTracingClient : public CefEndTracingCallback, public CefRunFileDialogCallback {
 public:
  EndTracingClient(CefRefPtr<ClientHandler> handler, CefRefPtr<CefBrowser> browser)
      : handler_(std::move(handler)), browser_(std::move(browser)) {}

  void Run() {
    // The dialog is counted only while a session exists, and counted_ remembers that, so Lower
    // takes back exactly what was added here.
    if (GetCurrentSession()) {
      ChangeOpenDialogCount(true);
      counted_ = true;
    }
    try {
      CefRefPtr<CefBrowserHost> host = browser_->GetHost();
      if (!host) throw std::runtime_error("no browser host");
      host->RunFileDialog(FILE_DIALOG_SAVE, CefString(), DefaultFile(), {}, 0, this);
    } catch (...) {
      // No dialog will answer: the count goes down here, and the trace goes to a temporary file.
      Lower();
      CefEndTracing(CefString(), nullptr);
    }
  }

  void OnFileDialogDismissed(int, const std::vector<CefString>& paths) override {
    // The dialog is over whatever the answer was, so the count goes down first. A cancelled dialog
    // gives no paths, but tracing must still end, so the trace then goes to a temporary file.
    Lower();
    if (!paths.empty()) {
      CefEndTracing(paths[0], this);
    } else {
      CefEndTracing(CefString(), nullptr);
    }
  }
  void OnEndTracingComplete(const CefString&) override {}

 private:
  // May be called more than once: after the first call counted_ is false, so the count is not
  // lowered twice for one dialog.
  void Lower() {
    if (counted_) ChangeOpenDialogCount(false);
    counted_ = false;
  }
  // Without a HOME the bare name is proposed; with HOME=/h the proposal is /h/Documents/trace.txt.
  // Failure to create the folder is ignored, since this is only the dialog's suggestion.
  static std::string DefaultFile() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return "trace.txt";
    std::filesystem::path documents = std::filesystem::path(home) / "Documents";
    std::error_code error;
    std::filesystem::create_directories(documents, error);
    return (documents / "trace.txt").string();
  }

  CefRefPtr<ClientHandler> handler_;
  CefRefPtr<CefBrowser> browser_;
  bool counted_ = false;
  IMPLEMENT_REFCOUNTING(EndTracingClient);
};

// Ends tracing without a view to parent a dialog: the trace goes to a temporary file.
class TemporaryTraceClient : public CefEndTracingCallback {
 public:
  explicit TemporaryTraceClient(CefRefPtr<ClientHandler> handler) : handler_(std::move(handler)) {}
  void OnEndTracingComplete(const CefString& file) override {
    // The file name is known only here, because the engine chose it: EndTracing passed an empty
    // path.
    handler_->SetLastTraceFile(file);
    LogLine("trace written to " + std::string(file));
  }

 private:
  CefRefPtr<ClientHandler> handler_;
  IMPLEMENT_REFCOUNTING(TemporaryTraceClient);
};

}  // namespace

// One switch for the whole process, not per handler; each session sets it from the settings when
// it starts.
void SetDeveloperContextMenuEnabled(bool enabled) { gDeveloperMenu = enabled; }
bool IsDeveloperContextMenuEnabled() { return gDeveloperMenu; }

// Filled in OnAfterCreated and emptied in OnBeforeClose. These browsers are tracked in the list of
// open browsers as well, so Shutdown waits for them too.
std::vector<CefRefPtr<CefBrowser>>& GetDevToolsBrowsers() {
  static std::vector<CefRefPtr<CefBrowser>> browsers;
  return browsers;
}

// The www folder is the first of the folders whose pages count as the plug-in's own. The session
// is held weakly because it owns this handler.
ClientHandler::ClientHandler(std::weak_ptr<HostSession> session, std::string consoleLogFile,
                             std::string wwwFolder)
    : session_(std::move(session)),
      consoleLogFile_(std::move(consoleLogFile)),
      ownFolders_{std::move(wwwFolder)} {}

ClientHandler::~ClientHandler() = default;

void ClientHandler::SetResourceMappings(const std::map<std::string, std::string>& mappings) {
  // The new mappings replace the old ones as a whole; nothing is merged.
  if (&mappings != &mappings_) mappings_ = mappings;
}

// The engine may ask for the size and scale of a browser while it is being made, before its view
// is in views_. GetViewRect and GetScreenInfo then answer from the creating values set here. The
// result is null once the handler is closed or when no view could be made.
CefRefPtr<BrowserView> ClientHandler::CreateBrowserView(const BrowserViewRequest& request) {
  if (!open_) return nullptr;
  creatingWindow_ = request.parent;
  creatingScale_ = request.scale;
  creatingBounds_ = request.bounds;
  // Declared before the view is made, so the creating values last until the view is in views_ and
  // are reset on an exception too. Left in place, they would answer for later browsers that have
  // no view.
  struct Restore {
    ClientHandler* h;
    ~Restore() {
      h->creatingWindow_ = nullptr;
      h->creatingScale_ = 1.0;
      h->creatingBounds_ = norvik::Rect<double>();
    }
  } restore{this};
  // An installed maker takes the place of PanelView; the views are kept and found the same way in
  // both cases.
  const BrowserViewMaker& maker = GetBrowserViewMaker();
  CefRefPtr<BrowserView> view =
      maker ? maker(this, request) : CefRefPtr<BrowserView>(PanelView::Create(this, request));
  if (view) views_.push_back(view);
  return view;
}

// Drops the reference held by views_, which may be the last one; a caller that still needs the
// view must hold its own.
void ClientHandler::RemoveBrowserView(BrowserView* view) {
  Quietly([&] {
    views_.erase(std::remove_if(views_.begin(), views_.end(), [view](auto& v) { return v.get() == view; }),
                 views_.end());
  });
}

// The browser must not be null. The returned pointer is not counted: views_ holds the reference,
// so the pointer is good only while the view stays in the list.
BrowserView* ClientHandler::FindBrowserView(CefRefPtr<CefBrowser> browser) const {
  norvik::require(browser != nullptr);
  // A detached view still hears about its browser until the browser closed.
  for (const CefRefPtr<BrowserView>& view : views_) {
    if (view->IsBrowser(browser)) return view.get();
  }
  return nullptr;
}

// Views are appended as they are made, so this is the oldest one still listed, or null when there
// is none.
CefRefPtr<BrowserView> ClientHandler::FirstBrowserView() const {
  return views_.empty() ? nullptr : views_.front();
}

void ClientHandler::ForEachBrowserView(const std::function<bool(BrowserView&)>& visitor) {
  if (!visitor) return;
  // A copy, because the visitor may open or close panels; its references also keep each view alive
  // until the walk is over.
  std::vector<CefRefPtr<BrowserView>> views = views_;
  for (CefRefPtr<BrowserView>& view : views) {
    // Tested just before each visit, so a view that an earlier visit closed or suspended is
    // skipped as well.
    if (view->IsClosed() || view->GetSuspendCount() > 0) continue;
    // The visitor ends the walk by returning false. One that throws counts as true, so a failing
    // view does not keep the others from being visited.
    if (!QuietlyOr(true, [&] { return visitor(*view); })) break;
  }
}

// Clearing open_ first stops new views and crash reloads; dropping the registry then stops page
// requests. The views are detached but stay in views_, because OnBeforeClose still has to find
// them when their browsers close.
void ClientHandler::Close() {
  if (!open_) return;
  open_ = false;
  registry_.reset();
  std::vector<CefRefPtr<BrowserView>> views = views_;
  for (CefRefPtr<BrowserView>& view : views) Quietly([&] { view->Detach(); });
}

// ---- developer menu, developer tools, tracing ----

void ClientHandler::BuildDeveloperContextMenu(CefRefPtr<CefContextMenuParams> params,
                                              CefRefPtr<CefMenuModel> model) {
  if (!params || !model) return;
  // The developer entries are offered for clicks on a page or frame; other click types leave the
  // model as it was.
  if (!(params->GetTypeFlags() & (CM_TYPEFLAG_PAGE | CM_TYPEFLAG_FRAME))) return;
  // The separator sets these entries off from those already there; an empty menu does not begin
  // with one.
  if (model->GetCount() > 0) model->AddSeparator();
  for (const MenuEntry& entry : kDeveloperMenu) model->AddItem(entry.id, entry.label);
}

bool ClientHandler::HandleDeveloperMenuCommand(CefRefPtr<CefBrowser> browser,
                                               CefRefPtr<CefContextMenuParams> params, int commandId) {
  // False tells the engine that the command was not handled here, which is also the answer when a
  // case throws.
  return QuietlyOr(false, [&] {
    switch (commandId) {
      case kMenuShowDevTools:
        ShowDevToolsAt(browser->GetHost(), CefPoint(0, 0));
        return true;
      case kMenuCloseDevTools:
        browser->GetHost()->CloseDevTools();
        return true;
      case kMenuInspectElement:
        ShowDevToolsAt(browser->GetHost(), CefPoint(params->GetXCoord(), params->GetYCoord()));
        return true;
      case kMenuBeginTracing:
        BeginTracing();
        return true;
      case kMenuEndTracing:
        EndTracing();
        return true;
      case kMenuReload:
        browser->ReloadIgnoreCache();
        return true;
      default:
        return false;
    }
  });
}

void ClientHandler::ShowDevToolsAt(CefRefPtr<CefBrowserHost> host, const CefPoint& point) {
  if (!host) return;
  // The earlier value is put back rather than false, so a nested call does not end the outer one's
  // marking. The guard does so on an exception as well.
  bool previous = gCreatingDevTools;
  gCreatingDevTools = true;
  struct Restore {
    bool previous;
    ~Restore() { gCreatingDevTools = previous; }
  } restore{previous};
  CefWindowInfo info;
  info.SetAsPopup(host->GetWindowHandle(), "DevTools");
  // Passing this handler as the client brings the tools window's own OnAfterCreated and
  // OnBeforeClose here, which keeps the list of developer tools right.
  host->ShowDevTools(info, this, CefBrowserSettings(), point);
}

void ClientHandler::ShowDevTools(BrowserView& view, const CefPoint& point) {
  Quietly([&] {
    CefRefPtr<CefBrowser> browser = view.GetBrowser();
    CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr;
    norvik::require(host != nullptr);
    ShowDevToolsAt(host, point);
  });
}

void ClientHandler::CloseDevTools(BrowserView& view) {
  Quietly([&] { view.GetBrowser()->GetHost()->CloseDevTools(); });
}

// Asks for the closing and, with wait, pumps until the windows are gone or the rounds run out.
// Without wait the browsers close during later engine work.
void ClientHandler::CloseAllDevTools(bool wait) {
  if (GetDevToolsBrowsers().empty()) return;
  std::vector<CefRefPtr<BrowserView>> views = views_;
  for (CefRefPtr<BrowserView>& view : views) CloseDevTools(*view);
  // Developer tools whose panel is gone have no view to ask: close them directly.
  for (CefRefPtr<CefBrowser> browser : std::vector<CefRefPtr<CefBrowser>>(GetDevToolsBrowsers()))
    Quietly([&] { browser->GetHost()->CloseBrowser(true); });
  if (!wait) return;
  // Three states in one number: -1 while windows are still open, then the count of rounds left,
  // and 0 to stop. If the list is empty after the first round, after becomes 9, nine more rounds
  // count it down, and the loop ends after ten rounds, about 100 ms.
  int after = -1;
  for (int round = 0; round < kCloseDevToolsRounds && after != 0; ++round) {
    // The guarded pump: a pump already running (this call came from inside one) is not entered.
    PumpCef(1, 0);
    Sleep(10);
    if (after > 0) {
      --after;
    } else if (after < 0 && GetDevToolsBrowsers().empty()) {
      after = kRoundsAfterDevToolsClosed;
    }
  }
}

void ClientHandler::BeginTracing() {
  if (views_.empty()) return;
  // Tracing has to be started on the engine's UI thread. From another thread the method posts
  // itself there and passes this check the second time; self keeps the handler alive until then.
  if (!CefCurrentlyOn(TID_UI)) {
    CefRefPtr<ClientHandler> self = this;
    CefPostTask(TID_UI, new HandlerTask([self] { self->BeginTracing(); }));
    return;
  }
  // The star does not cover categories that are disabled by default, so the two wanted ones are
  // named explicitly.
  CefBeginTracing("*,disabled-by-default-toplevel.flow,disabled-by-default-toplevel",
                  new BeginTracingClient(this));
}

void ClientHandler::EndTracing() {
  if (!CefCurrentlyOn(TID_UI)) {
    CefRefPtr<ClientHandler> self = this;
    CefPostTask(TID_UI, new HandlerTask([self] { self->EndTracing(); }));
    return;
  }
  CefRefPtr<BrowserView> first = FirstBrowserView();
  // The first view may have no browser, which is handled like having no view at all.
  CefRefPtr<CefBrowser> browser = first ? first->GetBrowser() : nullptr;
  if (!browser) {
    // No window to parent a dialog: the trace goes to a temporary file.
    CefEndTracing(CefString(), new TemporaryTraceClient(this));
    return;
  }
  // The reference is taken before Run, which passes the object to the engine: without it, the
  // engine's release of a temporary reference could delete the object while Run is still going.
  CefRefPtr<EndTracingClient> client = new EndTracingClient(this, browser);
  client->Run();
}

// ---- CefClient ----

bool ClientHandler::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source,
                                             CefRefPtr<CefProcessMessage> message) {
  // The form without a frame is treated as coming from the main frame, so its messages pass the
  // same page check as the others.
  return OnProcessMessageReceived(browser, browser ? browser->GetMainFrame() : nullptr, source, message);
}

bool ClientHandler::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                             CefProcessId, CefRefPtr<CefProcessMessage> message) {
  return QuietlyOr(false, [&] {
    if (!browser || !message || !message->IsValid()) return false;
    BrowserView* view = FindBrowserView(browser);
    // A local reference, since the request may close the session, and Close resets registry_ while
    // the dispatch is still using it.
    std::shared_ptr<ExtensionManager> registry = registry_;
    if (!view || !registry) return false;
    // A closing panel's page is going away (its frame may no longer know its URL): its late requests
    // are dropped, not judged as a foreign page's.
    if (view->IsClosed()) return true;
    // Only the plug-in's own pages may drive the host: the frame's URL is the browser's record of the
    // navigation, not what the page's renderer says.
    std::string url = frame ? std::string(frame->GetURL()) : std::string();
    // An empty frame is the page of the frame that holds it, whose script reaches it anyway.
    for (CefRefPtr<CefFrame> holder = frame; IsEmptyDocumentUrl(url) && (holder = holder->GetParent());)
      url = holder->GetURL();
    // A page passes through either the mapped folders or the own folders, so adding to one of them
    // also widens the set of pages that may drive the host.
    if (!IsOwnPageUrl(url, mappings_, ownFolders_)) {
      LogLine("a request from a page that is not the plug-in's own is ignored: " +
              (url.empty() ? std::string("(a page without a URL)") : url.substr(0, 200)));
      return false;
    }
    return DispatchRequestMessage(*registry, view, message);
  });
}

// ---- context menu ----

void ClientHandler::OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>,
                                        CefRefPtr<CefContextMenuParams> params,
                                        CefRefPtr<CefMenuModel> model) {
  Quietly([&] {
    if (!model) return;
    BrowserView* view = FindBrowserView(browser);
    if (!view) {
      BuildDeveloperContextMenu(params, model);  // a developer-tools window
      return;
    }
    // The view has the first say: when it has prepared the menu itself, neither the developer
    // entries nor the clearing below may touch it.
    if (view->PrepareContextMenu(params, model)) return;
    if (IsDeveloperContextMenuEnabled()) {
      BuildDeveloperContextMenu(params, model);
    } else {
      model->Clear();  // panels show no context menu unless developers asked for one
    }
  });
}

bool ClientHandler::OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>,
                                         CefRefPtr<CefContextMenuParams> params, int commandId, EventFlags) {
  return QuietlyOr(false, [&] {
    BrowserView* view = FindBrowserView(browser);
    // Asked first, like the menu's preparation, so a view's own command wins over a developer
    // command with the same id.
    if (view && view->HandleContextMenuCommand(commandId, params)) return true;
    return HandleDeveloperMenuCommand(browser, params, commandId);
  });
}

// ---- display ----

bool ClientHandler::OnTooltip(CefRefPtr<CefBrowser> browser, CefString& text) {
  Quietly([&] {
    if (BrowserView* view = FindBrowserView(browser)) view->OnTooltip(text);
  });
  // True tells the engine that the tooltip is dealt with here, so it shows none of its own, even
  // for a browser without a view.
  return true;
}

bool ClientHandler::OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString& message, const CefString&, int) {
  Quietly([&] {
    // Nothing is written once the session is gone, although the engine may still hold this handler
    // and report messages.
    if (!session_.lock()) return;
    // Settled with the first message and kept. Without a configured file the log lies beside the
    // host's executable.
    if (consoleLogPath_.empty()) {
      consoleLogPath_ =
          !consoleLogFile_.empty() ? consoleLogFile_ : GetHostExecutableFolder() + "console.log";
    }
    // Opened for appending and closed again with each message, so the lines are on disk even if
    // the host ends abruptly. Binary mode keeps '\n' as one byte on Windows.
    std::ofstream out(consoleLogPath_, std::ios::app | std::ios::binary);
    if (!out) return;
    std::string line = message;
    // The limit applies to the message alone: a longer one is written as kMaxConsoleLine bytes
    // followed by three dots.
    if (line.size() > kMaxConsoleLine) line = line.substr(0, kMaxConsoleLine) + "...";
    // One message, one line: a page cannot forge further lines of the log.
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    out << line << '\n';
  });
  // False lets the engine go on with its own handling of the message.
  return false;
}

// ---- focus ----

void ClientHandler::OnTakeFocus(CefRefPtr<CefBrowser> browser, bool next) {
  Quietly([&] {
    if (BrowserView* view = FindBrowserView(browser)) view->OnTakeFocus(next);
  });
}

void ClientHandler::OnGotFocus(CefRefPtr<CefBrowser> browser) {
  Quietly([&] {
    if (BrowserView* view = FindBrowserView(browser)) view->OnGotFocus();
  });
}

bool ClientHandler::OnSetFocus(CefRefPtr<CefBrowser> browser, FocusSource source) {
  // To the engine true means that the focus is refused. An unknown browser or a failure gives
  // false and lets the focus through.
  return QuietlyOr(false, [&] {
    BrowserView* view = FindBrowserView(browser);
    return view && view->CheckSetFocus(source);
  });
}

// ---- geolocation ----

bool ClientHandler::OnRequestGeolocationPermission(CefRefPtr<CefBrowser>, const CefString&, int,
                                                   CefRefPtr<CefGeolocationCallback> callback) {
  Quietly([&] {
    if (callback) callback->Continue(true);
  });
  return true;
}

// ---- life span ----

void ClientHandler::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  Quietly([&] {
    if (!browser) return;
    TrackBrowserOpened(browser);
    // A developer-tools browser is entered in both lists: the one for Shutdown and the one for
    // CloseAllDevTools.
    if (gCreatingDevTools) GetDevToolsBrowsers().push_back(browser);
  });
}

// The last callback for a browser, and the place where the bookkeeping made since its creation is
// undone: the open list, the crash history, and either its view or its developer-tools entry.
void ClientHandler::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  Quietly([&] {
    if (!browser) return;
    TrackBrowserClosed(browser);
    // The history is keyed by the browser's identifier and has no use after the close; without
    // this the map would grow with each browser that crashed.
    crashReloads_.erase(browser->GetIdentifier());
    if (BrowserView* found = FindBrowserView(browser)) {
      // This reference is needed because the next line drops the one in views_, and the view is
      // still used after it.
      CefRefPtr<BrowserView> view = found;
      RemoveBrowserView(found);
      if (registry_) registry_->DropQueuedContexts(view.get());
      view->MarkClosed();
      // A browser with a view is not a developer-tools window, so that list need not be searched.
      return;
    }
    auto& devTools = GetDevToolsBrowsers();
    auto it = std::find_if(devTools.begin(), devTools.end(), [&](auto& b) { return b->IsSame(browser); });
    if (it != devTools.end()) devTools.erase(it);
  });
}

// ---- load ----

void ClientHandler::OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool loading, bool canGoBack,
                                         bool canGoForward) {
  // Here and in the similar callbacks below, an event of a browser without a view, such as a
  // developer-tools window, is dropped.
  Quietly([&] {
    if (BrowserView* view = FindBrowserView(browser))
      view->OnLoadingStateChange(loading, canGoBack, canGoForward);
  });
}

void ClientHandler::OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, TransitionType) {
  Quietly([&] {
    if (BrowserView* view = FindBrowserView(browser)) view->OnLoadStart(frame);
  });
}

void ClientHandler::OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int status) {
  Quietly([&] {
    if (BrowserView* view = FindBrowserView(browser)) view->OnLoadEnd(frame, status);
  });
}

void ClientHandler::OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                                const CefString&, const CefString&) {
  Quietly([&] {
    if (BrowserView* view = FindBrowserView(browser)) view->OnLoadError(frame, errorCode);
  });
}

// ---- render ----

namespace {
// A panel shrunk to nothing still gives the engine a rectangle with an area: 0 by 0 becomes 1 by
// 1, with the position unchanged.
void AtLeastOne(CefRect& rect) {
  rect.width = std::max(rect.width, 1);
  rect.height = std::max(rect.height, 1);
}
}  // namespace

bool ClientHandler::GetRootScreenRect(CefRefPtr<CefBrowser> browser, CefRect& rect) {
  // On false the engine uses the rectangle of GetViewRect instead.
  return QuietlyOr(false, [&] {
    BrowserView* view = FindBrowserView(browser);
    if (!view || !view->GetRootScreenRect(rect)) return false;
    AtLeastOne(rect);
    return true;
  });
}

bool ClientHandler::GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) {
  return QuietlyOr(false, [&] {
    BrowserView* view = FindBrowserView(browser);
    if (view) {
      if (!view->GetViewRect(rect)) return false;
    } else if (creatingWindow_ || !(creatingBounds_.GetWidth() <= 0 || creatingBounds_.GetHeight() <= 0)) {
      // Fractions are cut off: bounds of 300.7 by 0 in a parent window give 300 by 0, which
      // AtLeastOne makes 300 by 1.
      rect = CefRect(0, 0, static_cast<int>(creatingBounds_.GetWidth()),
                     static_cast<int>(creatingBounds_.GetHeight()));
    } else {
      return false;
    }
    AtLeastOne(rect);
    return true;
  });
}

bool ClientHandler::GetScreenPoint(CefRefPtr<CefBrowser> browser, int viewX, int viewY, int& screenX,
                                   int& screenY) {
  return QuietlyOr(false, [&] {
    BrowserView* view = FindBrowserView(browser);
    return view && view->ViewToScreen(viewX, viewY, screenX, screenY);
  });
}

bool ClientHandler::GetScreenInfo(CefRefPtr<CefBrowser> browser, CefScreenInfo& info) {
  return QuietlyOr(false, [&] {
    if (BrowserView* view = FindBrowserView(browser)) return view->OnScreenInfoRequested(info);
    // The same condition as in GetViewRect, turned round; the two must agree, or a browser being
    // created would get a size without a scale or the reverse.
    if (!creatingWindow_ && (creatingBounds_.GetWidth() <= 0 || creatingBounds_.GetHeight() <= 0))
      return false;
    // The scale comes from the creation request, so the first layout already uses it instead of
    // starting at 1.0.
    info.device_scale_factor = static_cast<float>(creatingScale_);
    info.depth = 32;
    info.depth_per_component = 8;
    info.rect = CefRect(0, 0, static_cast<int>(creatingBounds_.GetWidth()),
                        static_cast<int>(creatingBounds_.GetHeight()));
    // No part of the area is reserved, so the page sees its whole rectangle as available.
    info.available_rect = info.rect;
    return true;
  });
}

void ClientHandler::OnPaint(CefRefPtr<CefBrowser> browser, PaintElementType type, const RectList& dirtyRects,
                            const void* buffer, int width, int height) {
  Quietly([&] {
    // Runs before the view is looked up, so a paint for a browser without a view has this effect
    // too.
    UncloakAfterPaint();
    if (BrowserView* view = FindBrowserView(browser)) view->OnPaint(type, dirtyRects, buffer, width, height);
  });
}

void ClientHandler::OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) {
  Quietly([&] {
    if (BrowserView* view = FindBrowserView(browser)) view->OnPopupShow(show);
  });
}

void ClientHandler::OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) {
  Quietly([&] {
    if (BrowserView* view = FindBrowserView(browser)) view->OnPopupSize(rect);
  });
}

void ClientHandler::OnCursorChange(CefRefPtr<CefBrowser> browser, CefCursorHandle cursor, CefRenderHandler::CursorType,
                                   const CefCursorInfo&) {
  Quietly([&] {
    if (BrowserView* view = FindBrowserView(browser)) view->OnCursorChange(cursor);
  });
}

bool ClientHandler::StartDragging(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDragData> dragData,
                                  CefRenderHandler::DragOperationsMask allowedOps, int x, int y) {
  // False makes the engine abandon the drag, which is right when no view can carry it out.
  return QuietlyOr(false, [&] {
    BrowserView* view = FindBrowserView(browser);
    return view && view->StartDragging(dragData.get(), allowedOps, x, y);
  });
}

void ClientHandler::UpdateDragCursor(CefRefPtr<CefBrowser> browser, CefRenderHandler::DragOperation operation) {
  Quietly([&] {
    if (BrowserView* view = FindBrowserView(browser)) view->UpdateDragCursor(operation);
  });
}

void ClientHandler::OnSharedPaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type,
                                  const std::vector<CefRect>& dirtyRects, void* sharedHandle, int width,
                                  int height) {
  Quietly([&] {
    if (BrowserView* view = FindBrowserView(browser))
      view->OnSharedPaint(type, dirtyRects, sharedHandle, width, height);
  });
}

// ---- request ----

CefRequestHandler::ReturnValue ClientHandler::OnBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                                   CefRefPtr<CefRequest> request,
                                                                   CefRefPtr<CefRequestCallback>) {
  // The fallback cancels, so a request whose mapping threw an exception is not loaded unchecked.
  return QuietlyOr(RV_CANCEL, [&] {
    if (!request) return RV_CONTINUE;
    std::string url = request->GetURL();
    std::string mapped;
    switch (MapResourceUrl(mappings_, url, mapped)) {
      case MappingResult::kMapped:
        // The request goes on under its new address, so the engine loads the mapped file without a
        // redirect of its own.
        request->SetURL(mapped);
        return RV_CONTINUE;
      case MappingResult::kRefused:
        LogLine("a resource outside its mapped folder is refused: " + url.substr(0, 200));
        return RV_CANCEL;
      // An address that matches no mapping is not touched and loads as usual.
      case MappingResult::kUnmapped:
        break;
    }
    return RV_CONTINUE;
  });
}

bool ClientHandler::OnQuotaRequest(CefRefPtr<CefBrowser>, const CefString&, int64_t newSize,
                                   CefRefPtr<CefRequestCallback> callback) {
  Quietly([&] {
    // The limit itself is still granted: 20971520 bytes pass and 20971521 are refused.
    if (callback) callback->Continue(newSize <= kQuotaLimit);
  });
  // True says that the callback carries the answer, so the engine applies no default.
  return true;
}

void ClientHandler::OnProtocolExecution(CefRefPtr<CefBrowser>, const CefString&, bool& allow) {
  // A link with a protocol the engine does not know never starts another program, whatever the
  // protocol is.
  allow = false;
}

namespace {
// How a renderer ended, as the engine tells it; the browser runtime's own log has its exit status or
// signal.
std::string TerminationInWords(CefRequestHandler::TerminationStatus status) {
  switch (status) {
    case TS_ABNORMAL_TERMINATION:
      return "exited";
    case TS_PROCESS_WAS_KILLED:
      return "was killed";
    case TS_PROCESS_CRASHED:
      return "crashed";
    // The number is kept for other statuses, so the log line still tells them apart.
    default:
      return "ended (termination status " + std::to_string(static_cast<int>(status)) + ")";
  }
}
}  // namespace

// First ends what the dead page had asked for, then decides on a reload. The clean-up also runs
// after Close; the reload does not.
void ClientHandler::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) {
  Quietly([&] {
    if (!browser) return;
    BrowserView* view = FindBrowserView(browser);
    if (!view) return;
    // The new renderer numbers its requests from 1 again: an answer to the old page would reach the
    // new page's callback of the same id. Its requests end here without a reply.
    view->CancelPendingContexts();
    view->OnRenderProcessTerminated();
    if (registry_) registry_->DropQueuedContexts(view);
    if (!open_) return;
    std::string url = view->GetUrl();
    if (url.empty()) return;
    // A page that takes its renderer down at every load would otherwise be reloaded forever.
    uint64_t now = GetTickCount64();
    // The reload times of this browser alone, so one crashing panel does not use up the allowance
    // of another. The entry is created empty at the first crash.
    std::vector<uint64_t>& recent = crashReloads_[browser->GetIdentifier()];
    recent.erase(
        std::remove_if(recent.begin(), recent.end(), [&](uint64_t t) { return now - t >= kCrashWindowMs; }),
        recent.end());
    std::string ended = "the renderer of " + url.substr(0, 200) + " " + TerminationInWords(status);
    // The list holds earlier reloads, not this crash. If the limit were 3, three crashes in a
    // minute would be reloaded and the fourth would end here.
    if (static_cast<int>(recent.size()) >= kMaxCrashReloadsPerMinute) {
      LogLine(ended + " again, after " + std::to_string(recent.size()) +
              " reloads within a minute; the panel is given up and not reloaded again");
      return;
    }
    // Noted before the load starts, so a page that crashes again at once finds this reload already
    // counted.
    recent.push_back(now);
    LogLine(ended + "; the panel is reloaded");
    if (CefRefPtr<CefFrame> frame = browser->GetMainFrame()) frame->LoadURL(url);
  });
}

}  // namespace kst::cef
