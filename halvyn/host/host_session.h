// The panel runtime behind two seams: the runtime factory, which starts the browser engine's host
// session, and the panel-owner factory, which makes the owners that place panels in the host. The
// spine creates the command registry and the render-thread start-up information itself and hands
// them to the session. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser_view_owner.h"
#include "cef_values.h"
#include "json_value.h"

namespace kst::cef {

class ExtensionManager;
class ExecutionContext;

// One started browser engine session: its client handler's views and its message pump.
class HostSession {
 public:
  virtual ~HostSession() = default;
  virtual bool IsActive() const = 0;
  // The registry the client handler dispatches page requests to; empty once closed.
  virtual std::shared_ptr<ExtensionManager> GetRegistry() const = 0;
  // Visits every open browser view until the visitor answers false.
  virtual void ForEachBrowserView(const std::function<bool(BrowserView&)>& visitor) {}
  // One round of the engine's message-loop work.
  virtual void DoMessageLoopWork() {}
  // The window-update pass: every open, unsuspended view with a frame not yet shown updates its
  // window, at most once per 1/60 s per view.
  virtual void UpdateBrowserWindows();
  // Closes every developer-tools window and waits for them.
  virtual void CloseDevTools() {}
  // Ends the session: browsers closed, the registry released.
  virtual void Close() = 0;
};

struct RuntimeStartup {
  CefRefPtr<CefDictionaryValue> startupInfo;  // RendererStartupInfo
  int32_t debuggingPort = 0;                  // 0: no remote debugging
  std::vector<std::string> extraSwitches;
  std::string language;
  std::shared_ptr<ExtensionManager> registry;
  std::string sharedResourceFolder;  // what the resource host "shared" maps to
  std::string startPageUrl;          // the start page the manifest in use names
};

class RuntimeFactory {
 public:
  virtual ~RuntimeFactory() = default;
  // Starts a session; empty when the engine could not be started.
  virtual std::shared_ptr<HostSession> StartHostSession(const RuntimeStartup& startup) = 0;
  // Whether the engine was initialised (and so must be shut down).
  virtual bool IsInitialized() const { return false; }
  virtual void Shutdown() {}
};

struct PanelOwnerRequest {
  int32_t kind = 0;  // 0 overlay, 1 embedded
  std::string url;
  void* parent = nullptr;
  norvik::Rect<double> bounds;
  double scale = 1.0;
  bool visible = true;
  bool embeddedRendering = false;
  bool overlayRendering = false;
  ib::json::JsonValue options{ib::json::JsonValue::Object()};
};

class PanelOwnerFactory {
 public:
  virtual ~PanelOwnerFactory() = default;
  // The owner of the application frame's panel for a host view.
  virtual std::shared_ptr<ApplicationFrameOwner> CreateApplicationFrame(void* hostView,
                                                                        const std::string& url) = 0;
  // An overlay or embedded panel owner; empty for a kind it does not make.
  virtual std::shared_ptr<BrowserViewOwner> CreatePanel(const PanelOwnerRequest& request) = 0;
};

// Installs the factories (null puts back the built-in ones, which start no browser engine:
// sessions without views, owners without views).
void SetRuntimeFactory(std::shared_ptr<RuntimeFactory> factory);
void SetPanelOwnerFactory(std::shared_ptr<PanelOwnerFactory> factory);
RuntimeFactory& GetRuntimeFactory();
PanelOwnerFactory& GetPanelOwnerFactory();

// The runtime: created once per plug-in life by the first EnsureRuntime.
bool IsRuntimeCreated();
// Creates the runtime when missing; the current session, empty when it could not be started.
std::shared_ptr<HostSession> EnsureRuntime();
std::shared_ptr<HostSession> GetCurrentSession();
// The current session's registry when the session is active.
std::shared_ptr<ExtensionManager> GetActiveRegistry();
// Plug-in shutdown: the developer tools first, later the session and the registry.
void CloseSessionDevTools();
void DestroyRuntime();

// The registry's run predicate and post-task function.
bool CanRunCommandNow(const ExtensionManager& registry, const ExecutionContext& context);
void PostTaskToIdleQueue(std::function<void()> task);

// The default version pages see: 3.1.10.
std::string GetPluginVersionText();

}  // namespace kst::cef
