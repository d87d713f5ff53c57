// The engine-backed runtime behind the runtime factory: the session with its client handler and
// switch list, the application object that adds the browser switches, gives every render thread the
// start-up information and answers the engine's pump requests, and the engine's start and end.
#pragma once

#include <functional>

#include "client_handler.h"
#include "host_session.h"

namespace kst::cef {

// Installs the engine runtime and its panel owners (the plug-in module does so when it loads).
void InstallCefRuntime();
// The client handler of the current engine session; null when there is none.
CefRefPtr<ClientHandler> GetClientHandler();
// The handler of a running engine; throws (panel creation answers 'fbar') when the engine could not
// be started, with one log line per process.
CefRefPtr<ClientHandler> RequireEngine();

// The browsers of the plug-in that are open (panels, popups, developer tools), as the client
// handler sees them created and closed.
size_t OpenBrowserCount();
void TrackBrowserOpened(CefRefPtr<CefBrowser> browser);
void TrackBrowserClosed(CefRefPtr<CefBrowser> browser);

class CefRuntimeFactory : public RuntimeFactory {
 public:
  std::shared_ptr<HostSession> StartHostSession(const RuntimeStartup& startup) override;
  bool IsInitialized() const override;
  // Closes what is still open, pumps until every browser has closed (bounded), then shuts down.
  void Shutdown() override;
};

}  // namespace kst::cef
