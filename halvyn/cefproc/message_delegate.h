// The render delegate that registers the "v8/kestrane" extension and takes the plug-in's three messages:
// kstInvokeCallback (a reply), kstInvokeNotifier (a notification) and kstPrivateMessage (per-browser state).
// Malformed, unmatched and late messages are dropped without an answer. Render thread only.
#pragma once

#include "client_app.h"

namespace zel::Kestrane::RendererSide {

// Internal results of the handlers; nobody outside the helper learns of them.
enum HandleResult {
  kHandled = 0,
  kFailed = 1,
  kBrowserGone = 100,
  kMalformed = 102,
  kNoCallback = 103,
  kNoResults = 104,
};

class MessageDelegate : public ClientApp::RenderDelegate {
 public:
  enum class Form { kCallback, kNotifier };

  void OnRenderThreadCreated(CefRefPtr<ClientApp> app, CefRefPtr<CefListValue> extraInfo) override;
  void OnWebKitInitialized(CefRefPtr<ClientApp> app) override;
  void OnBrowserDestroyed(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser) override;
  bool OnProcessMessageReceived(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message) override;

  // |browser| is the one the message came through: a reply or notification reaches only its pages.
  static int HandleInvokeMessage(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                 CefRefPtr<CefListValue> arguments, Form form);
  static int HandlePrivateMessage(CefRefPtr<CefBrowser> browser, CefRefPtr<CefListValue> arguments);

 private:
  IMPLEMENT_REFCOUNTING(MessageDelegate);
};

}  // namespace zel::Kestrane::RendererSide
