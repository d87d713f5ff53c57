// Creating the runtime (command registry, start-up information, host session) behind the two
// factories, the registry's run predicate, and the built-in factories that start no engine.
#include "host_session.h"

#include "browser_view.h"
#include "cef_pump.h"
#include "command_groups.h"
#include "execution_context.h"
#include "extension_manager.h"
#include "host_glue.h"
#include "norvik/exception.h"
#include "norvik/system_interfaces.h"
#include "panel_registry.h"
#include "plugin_state.h"
#include "resource_mapping.h"
#include "settings.h"
#include "velt/velt.h"

namespace kst::cef {
namespace {

// A session without a browser engine: it dispatches nothing and pumps nothing, but keeps the
// registry so that the command road can be exercised.
class EngineFreeSession : public HostSession {
 public:
  explicit EngineFreeSession(std::shared_ptr<ExtensionManager> registry) : registry_(std::move(registry)) {}
  bool IsActive() const override { return active_; }
  std::shared_ptr<ExtensionManager> GetRegistry() const override { return registry_; }
  // Drops only this session's reference; DestroyRuntime still holds its own and closes the
  // registry afterwards.
  void Close() override {
    active_ = false;
    registry_.reset();
  }

 private:
  bool active_ = true;
  std::shared_ptr<ExtensionManager> registry_;
};

// The fallback that GetRuntimeFactory creates when no other factory has been set.
class EngineFreeRuntimeFactory : public RuntimeFactory {
 public:
  std::shared_ptr<HostSession> StartHostSession(const RuntimeStartup& startup) override {
    return std::make_shared<EngineFreeSession>(startup.registry);
  }
};

// An owner without a view: it keeps bounds and state, and makes sure the runtime exists as a real
// owner does when it first needs a browser.
template <typename Base>
class ViewlessOwner : public Base {
 public:
  // Constructing an owner can therefore create the whole runtime, session included, before the
  // constructor returns.
  explicit ViewlessOwner(const norvik::Rect<double>& bounds) : bounds_(bounds) { EnsureRuntime(); }
  CefRefPtr<BrowserView> GetView() const override { return nullptr; }
  bool IsActive() const override { return active_; }
  norvik::Rect<double> GetBounds() const override { return bounds_; }
  void SetBounds(const norvik::Rect<double>& bounds) override { bounds_ = bounds; }
  void Close() override { active_ = false; }
  // With no browser to keep, parking equals closing here, and Reopen undoes either.
  void Park() override { active_ = false; }
  void Reopen(const std::string&, const norvik::Rect<double>& bounds) override {
    bounds_ = bounds;
    active_ = true;
  }

 protected:
  bool active_ = true;
  norvik::Rect<double> bounds_;
};

class ViewlessFrameOwner : public ViewlessOwner<ApplicationFrameOwner> {
 public:
  ViewlessFrameOwner() : ViewlessOwner(norvik::Rect<double>()) {}
  bool IsSuspended() const override { return suspended_; }
  void SetSuspended(bool suspended) override { suspended_ = suspended; }
  void UpdateFrame() override {}

 private:
  bool suspended_ = false;
};

class ViewlessOwnerFactory : public PanelOwnerFactory {
 public:
  std::shared_ptr<ApplicationFrameOwner> CreateApplicationFrame(void*, const std::string&) override {
    return std::make_shared<ViewlessFrameOwner>();
  }
  std::shared_ptr<BrowserViewOwner> CreatePanel(const PanelOwnerRequest& request) override {
    // Kinds other than 0 and 1 give a null owner rather than an exception.
    if (request.kind != 0 && request.kind != 1) return nullptr;
    return std::make_shared<ViewlessOwner<BrowserViewOwner>>(request.bounds);
  }
};

// The two factories stay when the runtime is destroyed; the other members are reset, so a later
// EnsureRuntime can build a fresh runtime with the same factories.
struct Runtime {
  std::shared_ptr<RuntimeFactory> runtimeFactory;
  std::shared_ptr<PanelOwnerFactory> ownerFactory;
  bool created = false;
  std::shared_ptr<ExtensionManager> registry;
  std::shared_ptr<HostSession> session;
  CefRefPtr<CefDictionaryValue> startupInfo;
};
// A local static is built at the first call, so the factory setters work however early they are
// called.
Runtime& R() {
  static Runtime runtime;
  return runtime;
}

// Builds in order of need: the registry with its handlers and predicate, then the start-up
// information, and last the session, which receives both.
void CreateRuntime() {
  Runtime& r = R();
  norvik::require(!r.created);
  // Set before the work, so a nested EnsureRuntime returns the still empty session instead of
  // entering here again and failing the check above.
  r.created = true;
  const PluginSettings& settings = GetSettings();
  r.registry = ExtensionManager::Create();
  // The first function carries the passes scheduled after a dispatch, the second the continuation
  // of a pass that stopped at its bound.
  r.registry->SetPostTaskFunction(PostTaskToIdleQueue);
  r.registry->SetPostNextTurnFunction(PostNextIdleTask);
  // The registry keeps the first handler of a name, so the order of these groups decides who wins
  // if two share one.
  RegisterUiCommands(*r.registry);
  RegisterSystemCommands(*r.registry);
  RegisterDescriptorCommands(*r.registry);
  RegisterMenuCommands(*r.registry);
  RegisterAccessTokenCommands(*r.registry);
  // The registry consults the predicate only once a post-task function is set as well; with either
  // missing, only suspension holds a context back.
  r.registry->SetRunPredicate(CanRunCommandNow);

  CefRefPtr<CefDictionaryValue> info = CefDictionaryValue::Create();
  CefRefPtr<CefDictionaryValue> version = CefDictionaryValue::Create();
  norvik::require(info && version);
  // The same numbers as GetPluginVersionText. An override changes this dictionary only, not that
  // text.
  int32_t major = 3, minor = 1, patch = 10;
  settings.GetVersionOverride(major, minor, patch);
  version->SetInt("major", major);
  version->SetInt("minor", minor);
  version->SetInt("patch", patch);
  info->SetDictionary("version", version);
  info->SetInt("RemoteDebuggingPort", settings.debuggingPort);
  // Stands when there is no suite. The call's error result is not looked at.
  double scale = 1.0;
  if (ib::gHostExternalUISuite) ib::gHostExternalUISuite->GetScaleFactor(&scale);
  info->SetDouble("ScaleFactorKey", scale);

  RuntimeStartup startup;
  try {
    startup.startPageUrl = LoadManifest().startUrl;
  } catch (const std::exception&) {
    // A manifest that cannot be read names no start page of its own.
  }
  // The helper opens the bridge to the same pages the plug-in answers: those of www and the start page's
  // folder (the shared folder is its own).
  CefRefPtr<CefListValue> ownFolders = CefListValue::Create();
  ownFolders->SetString(0, GetPluginFolder() + "www");
  std::string startFolder;
  // The second entry exists only when the start page yields a folder; otherwise the list holds
  // just the www folder.
  if (PageFolderOfFileUrl(startup.startPageUrl, startFolder)) ownFolders->SetString(1, startFolder);
  info->SetList("OwnPageFolders", ownFolders);
  r.startupInfo = info;

  startup.startupInfo = info;
  startup.debuggingPort = settings.debuggingPort;
  startup.extraSwitches = settings.cefCommandLineArguments;
  startup.language = ib::GetUILocale();
  startup.registry = r.registry;
  startup.sharedResourceFolder = GetPluginFolder() + "www-shared";
  // Until this returns, the stored session is empty and GetActiveRegistry gives null, although the
  // registry already exists.
  r.session = GetRuntimeFactory().StartHostSession(startup);
  norvik::SetThreadName(static_cast<DWORD>(-1), "Main Thread");
}

}  // namespace

void HostSession::UpdateBrowserWindows() {
  ForEachBrowserView([](BrowserView& view) {
    try {
      if (!view.IsSuspended() && view.NeedsRedraw()) view.RedrawIfDue();
    } catch (...) {
      // One view's failure leaves the others their redraw.
    }
    return true;
  });
}

// Affects the next runtime, not a session already started, so it belongs before the first
// EnsureRuntime. A null factory brings back the built-in one at the next request.
void SetRuntimeFactory(std::shared_ptr<RuntimeFactory> factory) { R().runtimeFactory = std::move(factory); }
void SetPanelOwnerFactory(std::shared_ptr<PanelOwnerFactory> factory) {
  R().ownerFactory = std::move(factory);
}

RuntimeFactory& GetRuntimeFactory() {
  if (!R().runtimeFactory) R().runtimeFactory = std::make_shared<EngineFreeRuntimeFactory>();
  return *R().runtimeFactory;
}

// The reference is valid until SetPanelOwnerFactory replaces the factory, so it should not be kept
// across such a call.
PanelOwnerFactory& GetPanelOwnerFactory() {
  if (!R().ownerFactory) R().ownerFactory = std::make_shared<ViewlessOwnerFactory>();
  return *R().ownerFactory;
}

bool IsRuntimeCreated() { return R().created; }

// The result can be null while creation is still under way, so a caller reached from inside it
// must test the pointer.
std::shared_ptr<HostSession> EnsureRuntime() {
  if (!R().created) CreateRuntime();
  return R().session;
}

std::shared_ptr<HostSession> GetCurrentSession() { return R().session; }

// Goes through the session rather than the stored registry, so callers get null as soon as the
// session is inactive, even before the runtime is destroyed.
std::shared_ptr<ExtensionManager> GetActiveRegistry() {
  std::shared_ptr<HostSession> session = R().session;
  if (!session || !session->IsActive()) return nullptr;
  return session->GetRegistry();
}

void CloseSessionDevTools() {
  if (R().session) R().session->CloseDevTools();
}

void DestroyRuntime() {
  Runtime& r = R();
  if (!r.created) return;
  r.created = false;
  // The session is taken out of the shared state before it is closed. Code that runs during Close
  // and asks for the current session or registry finds none, instead of one half shut down.
  std::shared_ptr<HostSession> session = std::move(r.session);
  r.session.reset();
  if (session) session->Close();
  // Closed after the session, which may still hold the registry until then. Closing runs the close
  // listeners and drops the handlers; the reset below gives up only this reference, so another
  // holder can keep the closed object alive.
  if (r.registry) r.registry->Close();
  r.registry.reset();
  r.startupInfo = nullptr;
}

// A false answer leaves the context in the queue, and a pass stops at the first one refused, so
// later contexts wait behind it and order is kept.
bool CanRunCommandNow(const ExtensionManager&, const ExecutionContext& context) {
  // Either host state 3 or one open panel is enough: state 3 with no panel passes, state 2 with
  // one panel passes, state 2 with none does not. The remaining conditions must hold in both
  // cases, among them that the engine is not being pumped, so a command is not started from within
  // a pump.
  return IsCommandProcessingEnabled() && (GetHostState() == 3 || PanelRegistry::Get().OpenCount() > 0) &&
         !VELTIsTrackingPopupMenu() && context.IsReady() && !IsPumpingCef() && context.GetCommand() &&
         ib::ExternalUIGetSlot1Int() == 1;
}

void PostTaskToIdleQueue(std::function<void()> task) { PostIdleTask(std::move(task)); }

std::string GetPluginVersionText() { return "3.1.10"; }

}  // namespace kst::cef
