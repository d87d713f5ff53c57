// Engine start-up and shutdown, the application object and the engine session.
#include "cef_runtime.h"

#include <windows.h>

#include <filesystem>
#include <string>

#include "cef_app.h"
#include "cef_pump.h"
#include "extension_manager.h"
#include "host_glue.h"
#include "norvik/exception.h"
#include "panel_view.h"
#include "plugin_log.h"
#include "resource_mapping.h"
#include "runtime_switches.h"
#include "settings.h"

namespace kst::cef {
namespace {

constexpr const char* kHelperName = "Vantrel Halvyn Helper";
// Limit of the closing loop in Shutdown. A round that leaves browsers open sleeps 10 ms, so 500
// rounds wait about five seconds, plus the time the engine work itself takes.
constexpr int kShutdownRounds = 500;

// One record for the whole process, reached through Engine(). Shutdown clears initialized and
// attempted, so that a later session gets as far as Initialize again, where everInitialized then
// stops it.
struct EngineState {
  bool attempted = false;        // an initialisation ran in this plug-in life
  bool initialized = false;      // the engine runs
  bool everInitialized = false;  // never cleared: the engine starts once per process
  // Set by RequireEngine with its first log line and not cleared by Shutdown, so repeated failures
  // to create a panel do not fill the log.
  bool failureLogged = false;
};
EngineState& Engine() {
  static EngineState state;
  return state;
}

// The engine starts once per process, and the process may outlive the plug-in: unloaded and loaded
// again, the plug-in finds the mark its earlier life left in the process's environment. The value is
// the process's id, so that a child that inherits the environment does not take the mark as its own.
constexpr const char16_t* kEngineStartedMark = u"HALVYN_BROWSER_ENGINE_STARTED";

// The digits are plain ASCII, so widening them one by one gives the same number in UTF-16: id 4812
// becomes u"4812".
std::u16string ProcessIdText() {
  std::string digits = std::to_string(GetCurrentProcessId());
  return std::u16string(digits.begin(), digits.end());
}

// The call returns 0 for a missing variable and the needed size for a value that does not fit, so
// both length checks are needed before value may be compared. A process id has at most ten digits
// and fits easily. In a child with id 5120 an inherited "4812" compares unequal, so the child
// counts as not started.
bool EngineStartedInProcess() {
  char16_t value[32] = {};
  DWORD length = GetEnvironmentVariableW(kEngineStartedMark, value, 32);
  return length > 0 && length < 32 && ProcessIdText() == value;
}

// Holds a counted reference to each tracked browser, so Shutdown can close one whose view is
// already gone. The client handler adds and removes entries from the engine's life-span callbacks;
// there is no lock.
std::vector<CefRefPtr<CefBrowser>>& OpenBrowsers() {
  static std::vector<CefRefPtr<CefBrowser>> browsers;
  return browsers;
}

// The same object goes to CefExecuteProcess and CefInitialize and serves as its own
// browser-process handler. Its callbacks are entered from the engine, so each one that can throw
// ends the exception itself.
class HostApp : public CefApp, public CefBrowserProcessHandler {
 public:
  HostApp(CefRefPtr<CefDictionaryValue> startupInfo, std::vector<std::string> extraSwitches)
      : startupInfo_(std::move(startupInfo)), extraSwitches_(std::move(extraSwitches)) {
    // The dispatcher has to exist before the engine runs: requests for pump work may come from any
    // thread, but only the main thread may create it. This object is made in Initialize, ahead of
    // the first engine call.
    EnsureMainThreadDispatcher();
  }

  void OnBeforeCommandLineProcessing(const CefString&, CefRefPtr<CefCommandLine> commandLine) override {
    if (!commandLine) return;
    try {
      // The scale stays 1.0 when the host offers no UI suite.
      double scale = 1.0;
      if (ib::gHostExternalUISuite) ib::gHostExternalUISuite->GetScaleFactor(&scale);
      for (const Switch& s : BrowserSwitches(extraSwitches_, scale)) {
        // An empty value means a bare switch: {"a", ""} is added as --a, while {"a", "1"} is added
        // as --a=1.
        if (s.second.empty()) {
          commandLine->AppendSwitch(s.first);
        } else {
          commandLine->AppendSwitchWithValue(s.first, s.second);
        }
      }
    } catch (...) {
    }
  }
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }

  // The engine's IO thread: reads only the start-up information, which nobody changes any more.
  void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extraInfo) override {
    try {
      // A copy is handed over because SetDictionary takes ownership of an unowned dictionary and
      // invalidates the caller's reference; passing startupInfo_ itself would leave nothing for
      // the next renderer. The false keeps empty children in the copy.
      if (extraInfo && startupInfo_) extraInfo->SetDictionary(0, startupInfo_->Copy(false));
    } catch (...) {
    }
  }
  void OnScheduleMessagePumpWork(int64_t delayMs) override {
    try {
      ScheduleCefWork(delayMs);
    } catch (...) {
    }
  }

 private:
  CefRefPtr<CefDictionaryValue> startupInfo_;
  std::vector<std::string> extraSwitches_;
  IMPLEMENT_REFCOUNTING(HostApp);
};

// The session owns the client handler, and the handler refers back through a weak pointer, so the
// two do not keep each other alive.
class CefHostSession : public HostSession {
 public:
  explicit CefHostSession(const RuntimeStartup& startup) : startup_(startup) {}
  ~CefHostSession() override {
    if (active_) Close();
  }

  // Separate from the constructor because the handler needs a pointer to the session, and no
  // shared pointer exists until construction is over. The order matters: the switches give the
  // handler its log path and the engine its settings, and Initialize deletes the old console.log,
  // so AdmitStartPage, which may write to the console log, comes last.
  void Start(const std::shared_ptr<CefHostSession>& self) {
    std::string logFolder = GetHostLogFolder();
    switches_ = SessionSwitches(GetPluginFolder(), GetWebCacheFolder(), logFolder);
    handler_ =
        new ClientHandler(self, SwitchValue(switches_, "console-log-file"), GetPluginFolder() + "www/");
    handler_->SetExtensionManager(startup_.registry);
    handler_->SetResourceMappings({{"shared", startup_.sharedResourceFolder}});
    SetDeveloperContextMenuEnabled(GetSettings().enableDeveloperContextMenu);
    Initialize(logFolder);
    AdmitStartPage();
  }

  bool IsActive() const override { return active_; }
  std::shared_ptr<ExtensionManager> GetRegistry() const override {
    return handler_ ? handler_->GetExtensionManager() : nullptr;
  }
  void ForEachBrowserView(const std::function<bool(BrowserView&)>& visitor) override {
    if (handler_) handler_->ForEachBrowserView(visitor);
  }
  void DoMessageLoopWork() override { CefDoMessageLoopWork(); }
  void CloseDevTools() override {
    if (handler_) handler_->CloseAllDevTools(true);
  }
  // The flag falls first, so a nested call returns at once. The handler is moved into a local,
  // which keeps it alive through its own Close while GetRegistry and GetClientHandler already
  // answer null.
  void Close() override {
    if (!active_) return;
    active_ = false;
    if (CefRefPtr<ClientHandler> handler = std::move(handler_)) handler->Close();
    handler_ = nullptr;
  }
  CefRefPtr<ClientHandler> GetClientHandler() const { return handler_; }

 private:
  // The start page the manifest names, and its folder, are the plug-in's own pages too. A start page
  // that cannot be (not a file of this machine) is said once in the console log, where its page's own
  // lines would go.
  void AdmitStartPage() {
    const std::string& url = startup_.startPageUrl;
    std::string folder;
    if (url.empty()) return;
    if (PageFolderOfFileUrl(url, folder)) {
      handler_->AddOwnPageFolder(folder);
      return;
    }
    // The handler ignores the browser argument, so null will do. It writes only while the session
    // can be locked, which the caller's shared pointer guarantees here.
    handler_->OnConsoleMessage(nullptr,
                               "Halvyn: the start page " + url.substr(0, 200) +
                                   " is not a file of this machine, so it is not one of the plug-in's own "
                                   "pages and gets no _halvyn bridge",
                               CefString(), 0);
  }

  // Failure is not returned or thrown here: it shows only in Engine().initialized staying false,
  // which RequireEngine checks later.
  void Initialize(const std::string& logFolder) {
    EngineState& e = Engine();
    // A further session in the same plug-in life keeps the result of the first attempt, and the
    // log files in use are not deleted.
    if (e.attempted) return;
    e.attempted = true;
    if (!logFolder.empty()) {
      std::error_code error;
      std::filesystem::remove(logFolder + "/console.log", error);
      std::filesystem::remove(logFolder + "/debug.log", error);
    }
    if (e.everInitialized || EngineStartedInProcess()) {
      // The engine cannot start twice in one process.
      LogLine("the browser engine was shut down earlier in this process and cannot start again");
      return;
    }
    CefSettings settings;
    settings.size = sizeof(CefSettings);
    settings.single_process = 0;
    settings.no_sandbox = 1;
    settings.browser_subprocess_path = GetPluginFolder() + kHelperName;
    // Together these two settings leave the engine's UI thread on the host's main thread without a
    // loop of its own: work runs only when it is pumped, and the engine asks for it through
    // OnScheduleMessagePumpWork.
    settings.multi_threaded_message_loop = 0;
    settings.external_message_pump = 1;
    settings.windowless_rendering_enabled = 0;
    settings.cache_path = SwitchValue(switches_, "cache-path");
    settings.locale = startup_.language;
    settings.log_file = SwitchValue(switches_, "log-file");
    settings.resources_dir_path = SwitchValue(switches_, "resources-dir-path");
    settings.locales_dir_path = SwitchValue(switches_, "locales-dir-path");
    // Zero leaves remote debugging off, so a zero or negative port in the start-up data disables
    // it.
    settings.remote_debugging_port = startup_.debuggingPort > 0 ? startup_.debuggingPort : 0;
    settings.background_color = 0;

    CefMainArgs args;
    CefRefPtr<HostApp> app = new HostApp(startup_.startupInfo, startup_.extraSwitches);
    // Returns -1 in the browser process, which is the normal case here, and an exit code of 0 or
    // more when the command line marks the process as an engine child.
    int code = CefExecuteProcess(args, app.get(), nullptr);
    if (code >= 0) {
      LogLine("the browser engine took the host process for a child process (" + std::to_string(code) + ")");
      return;
    }
    // Written before the engine starts, so the mark stands whatever CefInitialize returns.
    SetEnvironmentVariableW(kEngineStartedMark, ProcessIdText().c_str());
    e.initialized = CefInitialize(args, settings, app.get(), nullptr);
    e.everInitialized = e.everInitialized || e.initialized;
  }

  RuntimeStartup startup_;
  // Says that the session is open, not that the engine runs: a session whose Initialize failed is
  // still active.
  bool active_ = true;
  std::vector<Switch> switches_;
  CefRefPtr<ClientHandler> handler_;
};

}  // namespace

void InstallCefRuntime() {
  SetRuntimeFactory(std::make_shared<CefRuntimeFactory>());
  SetPanelOwnerFactory(std::make_shared<EnginePanelOwnerFactory>());
}

CefRefPtr<ClientHandler> GetClientHandler() {
  // The cast gives null both without a session and for a session of another kind, so callers get
  // null instead of a wrong type.
  auto session = std::dynamic_pointer_cast<CefHostSession>(GetCurrentSession());
  return session && session->IsActive() ? session->GetClientHandler() : nullptr;
}

CefRefPtr<ClientHandler> RequireEngine() {
  EnsureRuntime();
  CefRefPtr<ClientHandler> handler = GetClientHandler();
  // Both checks are needed: a session keeps its handler when the engine failed to start, and a
  // running engine may have no active session.
  if (!Engine().initialized || !handler) {
    if (!Engine().failureLogged) {
      Engine().failureLogged = true;
      LogLine("the browser engine is not running (is \"" + GetPluginFolder() + kHelperName +
              "\" there?); panels cannot be created");
    }
    throw norvik::Exception("the browser engine is not running");
  }
  return handler;
}

size_t OpenBrowserCount() { return OpenBrowsers().size(); }

void TrackBrowserOpened(CefRefPtr<CefBrowser> browser) { OpenBrowsers().push_back(browser); }

void TrackBrowserClosed(CefRefPtr<CefBrowser> browser) {
  auto& open = OpenBrowsers();
  for (auto it = open.begin(); it != open.end(); ++it) {
    // Compared with IsSame because the engine may pass a different wrapper object for the same
    // browser. A browser that is not in the list is ignored.
    if ((*it)->IsSame(browser)) {
      open.erase(it);
      return;
    }
  }
}

std::shared_ptr<HostSession> CefRuntimeFactory::StartHostSession(const RuntimeStartup& startup) {
  auto session = std::make_shared<CefHostSession>(startup);
  session->Start(session);
  return session;
}

bool CefRuntimeFactory::IsInitialized() const { return Engine().initialized; }

void CefRuntimeFactory::Shutdown() {
  EngineState& e = Engine();
  if (e.initialized) {
    // Iterates over a copy, since closing a browser can lead to TrackBrowserClosed, which erases
    // from the list. The true forces the close, so a page's unload prompt cannot hold it up.
    for (CefRefPtr<CefBrowser> browser : std::vector<CefRefPtr<CefBrowser>>(OpenBrowsers())) {
      try {
        browser->GetHost()->CloseBrowser(true);
      } catch (...) {
      }
    }
    // Browsers close asynchronously: the list shrinks only as OnBeforeClose arrives during engine
    // work. When the pump refuses because one is already running, further rounds could not make
    // progress, so the loop ends.
    for (int round = 0; round < kShutdownRounds && !OpenBrowsers().empty(); ++round) {
      if (!PumpCefOnce([] { CefDoMessageLoopWork(); })) break;
      // Checked again so that the round that closes the last browser does not sleep for nothing.
      if (!OpenBrowsers().empty()) Sleep(10);
    }
    if (OpenBrowsers().empty()) {
      CefShutdown();
    } else {
      // Ending the engine under open browsers would take the host down; the process ends it instead.
      LogLine(std::to_string(OpenBrowsers().size()) +
              " browsers did not close; the engine is left to the process end");
      OpenBrowsers().clear();
    }
  }
  // Cleared in either case, so RequireEngine refuses panels from here on until an engine runs.
  e.initialized = false;
  e.attempted = false;
}

}  // namespace kst::cef
