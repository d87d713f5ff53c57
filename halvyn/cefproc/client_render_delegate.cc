// Focus reports and the message router's renderer side.
#include "client_render_delegate.h"

namespace zel {
namespace {

// Tells the browser process when keyboard focus in a panel changes, and forwards context and
// message events to the router. Focus events are compared with the last state kept under the
// browser's id, and only a difference is sent. The router is made in OnWebKitInitialized; until
// then the forwarding methods do nothing and claim no message.
void SendFocusMessage(CefRefPtr<CefBrowser> browser, const char* name, CefRefPtr<CefDictionaryValue> state) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
  message->GetArgumentList()->SetDictionary(0, state);
  browser->SendProcessMessage(PID_BROWSER, message);
}

}  // namespace

void ClientRenderDelegate::OnWebKitInitialized(CefRefPtr<ClientApp> app) {
  router_ = CefMessageRouterRendererSide::Create(CefMessageRouterConfig());
}

void ClientRenderDelegate::OnBrowserDestroyed(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser) {
  if (browser) focus_.erase(browser->GetIdentifier());
}

void ClientRenderDelegate::OnContextCreated(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                            CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) {
  if (router_) router_->OnContextCreated(browser, frame, context);
}

void ClientRenderDelegate::OnContextReleased(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                             CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) {
  if (router_) router_->OnContextReleased(browser, frame, context);
}

void ClientRenderDelegate::OnFocusedNodeChanged(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                                CefRefPtr<CefFrame> frame, CefRefPtr<CefDOMNode> node) {
  if (!browser) return;
  bool focused = node != nullptr;
  // A null node means that nothing has focus; the short circuit keeps it from being dereferenced.
  bool editable = focused && node->IsEditable();
  // A browser seen for the first time starts as unfocused and not editable, so a first event
  // without a node sends nothing.
  FocusState& last = focus_[browser->GetIdentifier()];
  // Moving from one text field to another leaves the pair at (true, true) and stays silent; moving
  // on to a link gives (true, false) and sends the change message alone.
  if (focused == last.focused && editable == last.editable) return;
  // Must be worked out before last is overwritten on the next line.
  bool released = last.focused && !focused;
  last = FocusState{focused, editable};
  CefRefPtr<CefDictionaryValue> state = CefDictionaryValue::Create();
  state->SetBool("isFocused", focused);
  state->SetBool("isEditable", editable);
  SendFocusMessage(browser, "osKeyboardFocusHasChanged", state);
  if (released) SendFocusMessage(browser, "osKeyboardFocusRelease", CefDictionaryValue::Create());
}

bool ClientRenderDelegate::OnProcessMessageReceived(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                                    CefProcessId sourceProcess,
                                                    CefRefPtr<CefProcessMessage> message) {
  return router_ && router_->OnProcessMessageReceived(browser, sourceProcess, message);
}

}  // namespace zel
