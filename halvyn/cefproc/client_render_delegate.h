// The render delegate that reports keyboard-focus changes of each panel to the plug-in and runs the
// renderer side of the message router ("cefQuery", "cefQueryCancel"). Render thread only.
#pragma once

#include <map>

#include "client_app.h"
#include "wrapper/cef_message_router.h"

namespace zel {

class ClientRenderDelegate : public ClientApp::RenderDelegate {
 public:
  void OnWebKitInitialized(CefRefPtr<ClientApp> app) override;
  void OnBrowserDestroyed(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser) override;
  void OnContextCreated(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override;
  void OnContextReleased(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override;
  // Sends "osKeyboardFocusHasChanged" {isFocused, isEditable} when the pair changed for this browser, and
  // then "osKeyboardFocusRelease" {} when the focus left every node.
  void OnFocusedNodeChanged(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                            CefRefPtr<CefFrame> frame, CefRefPtr<CefDOMNode> node) override;
  bool OnProcessMessageReceived(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message) override;

 private:
  struct FocusState {
    bool focused = false;
    bool editable = false;
  };
  // Kept per browser: panels that share a render process report their own changes.
  std::map<int, FocusState> focus_;
  CefRefPtr<CefMessageRouterRendererSide> router_;
  IMPLEMENT_REFCOUNTING(ClientRenderDelegate);
};

}  // namespace zel
