// PluginMain, start-up and shutdown, the idle task queue, the host state and the workspace events.
#include "plugin_main.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser_view_owner.h"
#include "cef_pump.h"
#include "host_callbacks.h"
#include "host_events.h"
#include "host_glue.h"
#include "host_session.h"
#include "norvik/exception.h"
#include "norvik/tooltip_manager.h"
#include "panel_registry.h"
#include "plugin_log.h"
#include "plugin_state.h"
#include "provider_suite.h"
#include "settings.h"
#include "velt_ui.h"
#include "visibility_manager.h"
#include "win/main_thread_release.h"

namespace kst {
namespace {

// Turns the host's selectors, idle calls, state changes and Velt workspace events into changes of
// one process-wide PluginState. DispatchPluginSelector leads to PluginStartup, which acquires the
// host suites, installs callbacks and handlers and queues the task that later enables commands.
// StartRuntime then creates or resumes the main frame, and StopRuntime suspends or closes it, with
// mainFrameCounted keeping the timer's panel count in step. Deferred work waits in two queues that
// RunIdleTasks drains. Shutdown closes panels, stops the runtime and then withdraws from the host,
// in that order.
constexpr IBKey kIdleEvent = IB_FOURCC('I', 'd', 'l', 'e');
constexpr uint32_t kWorkspaceEvents[7] = {
    IB_FOURCC('a', 'c', 'f', '+'), IB_FOURCC('d', 'o', 'c', '+'), IB_FOURCC('w', 'l', 'c', 'p'),
    IB_FOURCC('i', 'r', 'b', 'g'), IB_FOURCC('i', 'r', 'n', 'd'), IB_FOURCC('m', 'd', 's', 't'),
    IB_FOURCC('m', 'd', 'c', 'p'),
};

struct PluginState {
  const IBBasicSuite* basic = nullptr;
  IBPluginRef pluginRef = nullptr;
  bool started = false;
  int32_t hostState = 0;
  bool firstTickPending = false;
  // True while the main frame is included in CefTimer's panel count, so repeated starts or stops
  // change that count once.
  bool mainFrameCounted = false;
  bool commandProcessing = false;
  // Set at 'acf+' when the host reports a pending start, and used up by the next 'wlcp', which
  // starts the runtime.
  bool startPending = false;
  bool modalDialog = false;
  int32_t openDialogs = 0;
  void* hostView = nullptr;
  std::shared_ptr<cef::ApplicationFrameOwner> mainFrame;
  std::vector<std::function<void()>> idleQueue;
  std::vector<std::function<void()>> nextIdleQueue;  // for the idle call after the one running now
  bool idleNotifierRegistered = false;
  VELTHostEventTarget workspaceTarget = nullptr;
};
PluginState& S() {
  static PluginState state;
  return state;
}

void RunIdleTasksNotifier(IBKey, IBDescriptor, void*) {
  try {
    RunIdleTasks();
  } catch (...) {
  }
}

// Install and remove are both given the address of this one static record, which stays valid as
// long as the handler is in place.
const VELTHandlerRecord& WorkspaceHandler() {
  static const VELTHandlerRecord record = {nullptr, OnWorkspaceEvent};
  return record;
}

// Deletes the cache folder when the host asks for it. A missing suite, a failed query or an empty
// folder name leaves the disk untouched, and the error_code overload keeps a failed deletion from
// throwing.
void CleanWebCache() {
  const IBExternalUISuite* ui = ib::gHostExternalUISuite;
  int32_t clean = 0;
  if (!ui || ui->GetCleanWebCache(&clean) != 0 || clean == 0) return;
  std::string folder = GetWebCacheFolder();
  if (folder.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(folder, error);
}

// The cache is cleaned before commands are enabled, because enabling them can start the engine
// timer.
void FirstIdleTask() {
  CleanWebCache();
  EnableCommandProcessing();
}

// Takes back everything of the plug-in that the host could still call; each step on its own so
// that one failure does not leave the rest in place.
void RemoveFromHost() {
  PluginState& s = S();
  // Tasks still waiting are dropped without being run.
  s.idleQueue.clear();
  s.nextIdleQueue.clear();
  if (s.workspaceTarget) {
    VELTHostEventRemoveHandler(s.workspaceTarget, &WorkspaceHandler());
    s.workspaceTarget = nullptr;
  }
  try {
    RemoveProviderSuite(s.basic);
  } catch (...) {
  }
  if (s.idleNotifierRegistered) {
    try {
      ib::ActionControlSlot5(s.pluginRef, kIdleEvent);
    } catch (...) {
    }
    s.idleNotifierRegistered = false;
  }
  try {
    cef::UnregisterHostEventNotifiers();
  } catch (...) {
  }
  try {
    if (ib::gHostExternalUISuite) InstallEmptyHostCallbacks();
  } catch (...) {
  }
  // The suites go last, since the callback step above still depends on the external UI suite.
  if (s.basic) ib::ReleaseHostSuites(s.basic);
}

int32_t PluginStartup() {
  PluginState& s = S();
  IBErr error = ib::AcquireHostSuites(s.basic);
  if (error != 0) return error;

  bool icu = IsIcuDataPresent();
  // The last field tells the host that the ICU data is missing (1) or present (0). Initialize is
  // called in both cases, and a missing file then ends the start below.
  IBExternalUIInit init{0, 0, 0, icu ? 0 : 1};
  IBErr initError = ib::gHostExternalUISuite->Initialize(&init);
  if (initError != 0 || init.reply == 0 || !icu) {
    if (!icu) LogLine("icudtl.dat is missing or unusable in " + GetPluginFolder());
    ib::ReleaseHostSuites(s.basic);
    return kResultTIni;
  }

  cef::CefTimer::Reset();
  try {
    InstallHostCallbacks();
    // Posting also registers the 'Idle' notifier as a side effect, which the next check relies on.
    PostIdleTask(FirstIdleTask);
    // Without the 'Idle' notifier no deferred work, and so no command, would ever run.
    if (!s.idleNotifierRegistered) ib::ThrowKJError(kIBErrNotHandled);
    AddProviderSuite(s.pluginRef, s.basic);
    VELTHostEventTarget target = GetWorkspaceHostEventTarget();
    // The count 7 must match kWorkspaceEvents. The target is stored after this check, so
    // RemoveFromHost does not try to remove a handler whose installation failed.
    norvik::require(VELTHostEventInstallHandler(target, &WorkspaceHandler(), 7, kWorkspaceEvents) == 0);
    s.workspaceTarget = target;
  } catch (...) {
    // Undoes whatever steps succeeded; the rethrown exception then becomes kResultFbar in
    // PluginMain, and started stays false.
    RemoveFromHost();
    throw;
  }
  s.started = true;
  return 0;
}

// The order matters: StopRuntime installs the normal host callbacks again, so RemoveFromHost must
// come after it to leave the empty ones in place.
void PluginShutdown() {
  PluginState& s = S();
  PanelRegistry::Get().CloseAll();
  if (cef::IsRuntimeCreated() || s.mainFrame) {
    try {
      cef::CloseSessionDevTools();
    } catch (...) {
    }
    try {
      StopRuntime(true);
    } catch (...) {
    }
    cef::CefTimer::MarkDone();
    cef::DestroyRuntime();
  }
  // Cleared before the removal, so a state change or provider call arriving meanwhile is already
  // turned away.
  s.started = false;
  RemoveFromHost();
  s.commandProcessing = false;
  s.startPending = false;
  s.hostState = 0;
  s.mainFrameCounted = false;
}

}  // namespace

// ---- releases at shutdown ----

namespace {
// A plain pointer, as in PerPluginLife.
std::vector<void (*)()>* gShutdownReleases = nullptr;
}  // namespace

void AtPluginShutdown(void (*release)()) {
  if (!gShutdownReleases) gShutdownReleases = new std::vector<void (*)()>;
  gShutdownReleases->push_back(release);
}

void RunPluginShutdownReleases() {
  // The list is detached before it runs, so a release may register another one. With A and B
  // registered, B runs first, then A; a C registered by B goes into a new list and runs on the
  // next pass.
  while (gShutdownReleases) {
    std::unique_ptr<std::vector<void (*)()>> releases(gShutdownReleases);
    gShutdownReleases = nullptr;
    for (auto it = releases->rbegin(); it != releases->rend(); ++it) (*it)();
  }
}

// ---- state ----

const IBBasicSuite* GetBasicSuite() { return S().basic; }
IBPluginRef GetPluginRef() { return S().pluginRef; }
bool IsPluginStarted() { return S().started; }
void* GetCurrentHostView() { return S().hostView; }
void SetCurrentHostView(void* view) { S().hostView = view; }
int32_t GetHostState() { return S().hostState; }

// A missing suite or a failed query counts as not modal.
bool IsHostModalByDialog() {
  const IBExternalUISuite* ui = ib::gHostExternalUISuite;
  int32_t modal = 0;
  return ui && ui->GetModalDialogState(&modal) == 0 && modal != 0;
}
bool IsHostNotModal() { return !IsHostModalByDialog(); }
// Wider than IsHostModalByDialog, as a modal tool counts too. IsHostNotModal looks at dialogs
// alone, so both can be true at once.
bool IsHostModal() {
  if (IsHostModalByDialog()) return true;
  const IBExternalUISuite* ui = ib::gHostExternalUISuite;
  int32_t modal = 0;
  return ui && ui->GetModalToolState(&modal) == 0 && modal != 0;
}

void SetModalDialogFlag(bool modal) { S().modalDialog = modal; }
bool GetModalDialogFlag() { return S().modalDialog; }
// A count and not a flag: with two dialogs open, closing one still leaves IsPluginDialogOpen true.
// Each opening needs its matching close.
void ChangeOpenDialogCount(bool opened) { S().openDialogs += opened ? 1 : -1; }
bool IsPluginDialogOpen() { return S().openDialogs != 0; }

// ---- idle tasks ----

namespace {

// A failed registration leaves the flag false, so the next post tries again.
void RegisterIdleNotifier(PluginState& s) {
  if (!s.idleNotifierRegistered && s.pluginRef &&
      ib::AddHostNotifier(s.pluginRef, kIdleEvent, RunIdleTasksNotifier, nullptr) == 0)
    s.idleNotifierRegistered = true;
}

}  // namespace

void PostIdleTask(std::function<void()> task) {
  PluginState& s = S();
  s.idleQueue.push_back(std::move(task));
  RegisterIdleNotifier(s);
  cef::WantIdleTime();
}

void PostNextIdleTask(std::function<void()> task) {
  PluginState& s = S();
  s.nextIdleQueue.push_back(std::move(task));
  RegisterIdleNotifier(s);
  cef::WantIdleTime();
}

// When the host is not idle or the engine is being pumped, the queues stay as they are for a later
// call.
void RunIdleTasks() {
  if (ib::ExternalUIGetSlot1Int() != 1 || cef::IsPumpingCef()) return;
  PluginState& s = S();
  // Work that gave the host its turn goes ahead of what was posted since.
  if (!s.nextIdleQueue.empty()) {
    // With N in the next queue and A, B in the ordinary one, the merged order is N, A, B.
    std::vector<std::function<void()>> tasks = std::move(s.nextIdleQueue);
    s.nextIdleQueue.clear();
    for (auto& task : s.idleQueue) tasks.push_back(std::move(task));
    s.idleQueue = std::move(tasks);
  }
  // Each round runs a detached batch, so tasks can post while it is being walked. What they add
  // with PostIdleTask runs in a further round of this same call, so a task that always reposts
  // itself that way would keep the loop going; PostNextIdleTask avoids that.
  while (!s.idleQueue.empty()) {
    std::vector<std::function<void()>> tasks = std::move(s.idleQueue);
    s.idleQueue.clear();
    for (auto& task : tasks) {
      // Caught per task, because the rest of the batch has already left the queue and would be
      // lost.
      try {
        if (task) task();
      } catch (...) {
      }
    }
  }
  try {
    cef::SettleIdleWanted();
  } catch (...) {
  }
}

size_t IdleTaskCount() { return S().idleQueue.size() + S().nextIdleQueue.size(); }

bool IsCommandProcessingEnabled() { return S().commandProcessing; }

// Panels counted before commands were enabled get their timer started here.
void EnableCommandProcessing() {
  S().commandProcessing = true;
  if (cef::CefTimer::ActivePanels() > 0) cef::CefTimer::Start();
}

// ---- runtime ----

bool TakeFirstTick() {
  bool first = S().firstTickPending;
  S().firstTickPending = false;
  return first;
}

bool HasActiveMainFramePanel() { return S().mainFrame && !S().mainFrame->IsSuspended(); }

void StartRuntime() {
  PluginState& s = S();
  // An active frame is left alone: its page is not reloaded and the first tick is not armed again.
  if (HasActiveMainFramePanel()) return;
  s.firstTickPending = true;
  double frequency = GetSettings().cefTimerFrequency;
  // A negative setting keeps the timer's current frequency.
  if (frequency >= 0) cef::CefTimer::SetFrequency(frequency);
  AppManifest manifest = LoadManifest();
  if (!s.mainFrame) {
    s.mainFrame = cef::GetPanelOwnerFactory().CreateApplicationFrame(s.hostView, manifest.startUrl);
  } else {
    // A frame suspended by StopRuntime(false) is reused, and gets the start page loaded again
    // before it resumes.
    s.mainFrame->UpdateFrame();
    if (auto view = s.mainFrame->GetView()) view->LoadUrl(manifest.startUrl);
    s.mainFrame->SetSuspended(false);
  }
  InstallRuntimeCallbacks();
  if (!s.mainFrameCounted) {
    s.mainFrameCounted = true;
    cef::CefTimer::PanelOpened();
  }
}

// With full false the main frame is suspended and kept for the next StartRuntime; with full true
// it is closed and dropped. Either way it leaves the timer's panel count.
void StopRuntime(bool full) {
  PluginState& s = S();
  s.firstTickPending = false;
  InstallHostCallbacks();
  if (!full) {
    norvik::TooltipManager::Get().Hide(true);
    if (HasActiveMainFramePanel()) s.mainFrame->SetSuspended(true);
    try {
      ib::SetHostNotificationsEnabled(false);
    } catch (...) {
      // A host that does not know the switch has nothing to turn off; the stop goes on.
    }
  } else if (s.mainFrame) {
    // Taken out of the state before Close, so code running during the close finds no main frame.
    std::shared_ptr<cef::ApplicationFrameOwner> owner = std::move(s.mainFrame);
    s.mainFrame.reset();
    owner->Close();
  }
  if (s.mainFrameCounted) {
    s.mainFrameCounted = false;
    cef::CefTimer::PanelClosed();
  }
}

// State 2 starts the runtime, 0 and 4 suspend it, and other values are just recorded. The answer
// is 1 even when the work throws or the plug-in has not started.
int32_t OnHostStateChanged(int32_t state) {
  if (!S().started) return 1;
  S().hostState = state;
  try {
    if (state == 2) {
      StartRuntime();
    } else if (state == 0 || state == 4) {
      StopRuntime(false);
    }
  } catch (...) {
  }
  return 1;
}

// ---- workspace events ----

int32_t OnWorkspaceEvent(uint32_t code, VELTCallContext context, void*, VELTDictionary dictionary) {
  PluginState& s = S();
  int32_t result = kVELTEventNotHandled;
  try {
    switch (code) {
      case IB_FOURCC('a', 'c', 'f', '+'): {
        // The handlers further down the chain run first and their result is returned. The other
        // events keep kVELTEventNotHandled, so handling them here does not claim them.
        result = VELTHostEventCallNextHandler(context, code, dictionary);
        void* view = nullptr;
        if (VELTDictionaryGetValue(dictionary, IB_FOURCC('d', 'i', 'r', 'o'), IB_FOURCC('v', 'i', 'e', 'w'),
                                   8, nullptr, &view) == 0)
          SetCurrentHostView(view);
        int32_t pending = 0;
        if (ib::gHostExternalUISuite && ib::gHostExternalUISuite->GetStartPending(&pending) == 0 &&
            pending != 0)
          s.startPending = true;
        break;
      }
      case IB_FOURCC('w', 'l', 'c', 'p'):
        if (s.startPending) {
          // Cleared before the start, so a start that throws is not repeated at the next event;
          // hostState becomes 3 only after it succeeds.
          s.startPending = false;
          StartRuntime();
          s.hostState = 3;
        }
        if (HasActiveMainFramePanel()) cef::PumpCef(1, cef::kPumpUpdateWindows);
        break;
      case IB_FOURCC('i', 'r', 'b', 'g'):
        norvik::TooltipManager::Get().Hide(true);
        NotifyWorkspaceEvent("interactiveResizeBegin");
        break;
      case IB_FOURCC('i', 'r', 'n', 'd'):
        NotifyWorkspaceEvent("interactiveResizeEnd");
        break;
      case IB_FOURCC('m', 'd', 's', 't'):
        SetModalDialogFlag(true);
        break;
      case IB_FOURCC('m', 'd', 'c', 'p'):
        SetModalDialogFlag(false);
        if (auto session = cef::GetCurrentSession()) {
          session->ForEachBrowserView([](cef::BrowserView& view) {
            view.RefreshScreenInfo();
            view.SendBoundsUpdate();
            return true;
          });
        }
        break;
      default:
        break;
    }
  } catch (...) {
    // Velt must never see an exception of the plug-in.
  }
  return result;
}

// ---- entry ----

bool IsIcuDataPresent() {
  // The file name is appended directly, so the folder must end with a separator.
  std::ifstream in(GetPluginFolder() + "icudtl.dat", std::ios::binary);
  if (!in) return false;
  char bytes[10] = {};
  in.read(bytes, sizeof bytes);
  return in.gcount() == 10 && bytes[0] != 0;
}

int32_t DispatchPluginSelector(const char* caller, const char* selector, void* message) {
  norvik::require(message != nullptr);
  auto* record = static_cast<const IBPluginMessage*>(message);
  norvik::require(record->basicSuite != nullptr && record->pluginRef != nullptr);
  PluginState& s = S();
  // A running plug-in keeps the suite and reference it started with; they are replaced only while
  // it is stopped.
  if (!s.started) {
    s.basic = record->basicSuite;
    s.pluginRef = record->pluginRef;
  }
  if (!caller || !selector || !s.basic->IsEqual(caller, "KJ Interface")) return 0;
  // A second "Startup" without a "Shutdown" between them succeeds without doing anything.
  if (s.basic->IsEqual(selector, "Startup")) return s.started ? 0 : PluginStartup();
  if (s.basic->IsEqual(selector, "Shutdown")) {
    if (!s.started) return 0;
    PluginShutdown();
    cef::ShutdownCef();
    cef::MainThreadRelease::Shutdown();
    // The services that outlive one start keep timer windows, whose ticks would run unloaded code.
    cef::VisibilityManager::Instance().Shutdown();
    norvik::TooltipManager::Get().ReleaseWindows();
    // Last, because the steps before it may still use objects made through PerPluginLife.
    RunPluginShutdownReleases();
    return 0;
  }
  return 0;
}

}  // namespace kst

// Exceptions must not cross this C entry into the host, so they become a result code.
int32_t PluginMain(const char* caller, const char* selector, void* message) {
  try {
    return kst::DispatchPluginSelector(caller, selector, message);
  } catch (...) {
    return kst::kResultFbar;
  }
}
