// The application object's fan-out to its delegates and its registries.
#include "client_app.h"

#include "client_render_delegate.h"
#include "message_delegate.h"

namespace zel {

// Passes the runtime's callbacks on to two sets of delegates and keeps the page functions that the
// plug-in's answers call. Plain events reach each delegate in turn, while the load handler,
// navigation and message calls stop at the first delegate that gives an answer. Page functions
// come in through RegisterCallback or SetNotifierCallback; TakeCallback hands one out once,
// GetNotifierCallback as often as asked. A released context takes its entries out of both
// registries.
void ClientApp::OnContextInitialized() {
  for (auto& d : browserDelegates_) d->OnContextInitialized(this);
}

void ClientApp::OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> commandLine) {
  for (auto& d : browserDelegates_) d->OnBeforeChildProcessLaunch(this, commandLine);
}

void ClientApp::OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extraInfo) {
  for (auto& d : browserDelegates_) d->OnRenderProcessThreadCreated(this, extraInfo);
}

void ClientApp::AddClientRenderDelegate() { renderDelegates_.insert(new ClientRenderDelegate()); }

void ClientApp::AddMessageDelegate() {
  renderDelegates_.insert(new Kestrane::RendererSide::MessageDelegate());
}

void ClientApp::OnRenderThreadCreated(CefRefPtr<CefListValue> extraInfo) {
  // Both delegates go in before the loop so that they receive this very event; added later,
  // MessageDelegate would miss the start-up values in extraInfo.
  AddClientRenderDelegate();
  AddMessageDelegate();
  for (auto& d : renderDelegates_) d->OnRenderThreadCreated(this, extraInfo);
}

void ClientApp::OnWebKitInitialized() {
  for (auto& d : renderDelegates_) d->OnWebKitInitialized(this);
}

void ClientApp::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
  for (auto& d : renderDelegates_) d->OnBrowserCreated(this, browser);
}

void ClientApp::OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) {
  for (auto& d : renderDelegates_) d->OnBrowserDestroyed(this, browser);
  // Only notifiers are dropped by browser id here; a pending callback leaves by its reply, by
  // RemoveCallback or with its context.
  if (browser) notifiers_.RemoveBrowser(browser->GetIdentifier());
}

CefRefPtr<CefLoadHandler> ClientApp::GetLoadHandler() {
  for (auto& d : renderDelegates_) {
    // The first handler that is not null wins, and the delegates after it are not asked.
    if (CefRefPtr<CefLoadHandler> handler = d->GetLoadHandler(this)) return handler;
  }
  return nullptr;
}

bool ClientApp::OnBeforeNavigation(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefRequest> request, NavigationType navigationType,
                                   bool isRedirect) {
  for (auto& d : renderDelegates_) {
    // True cancels the navigation, so a single objecting delegate is enough.
    if (d->OnBeforeNavigation(this, browser, frame, request, navigationType, isRedirect)) return true;
  }
  return false;
}

void ClientApp::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 CefRefPtr<CefV8Context> context) {
  for (auto& d : renderDelegates_) d->OnContextCreated(this, browser, frame, context);
}

void ClientApp::OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefV8Context> context) {
  for (auto& d : renderDelegates_) d->OnContextReleased(this, browser, frame, context);
  // Runs after the loop, so the delegates still find the context's callbacks registered while they
  // handle its release.
  RemoveContextCallbacks(context);
}

void ClientApp::OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> exception,
                                    CefRefPtr<CefV8StackTrace> stackTrace) {
  for (auto& d : renderDelegates_)
    d->OnUncaughtException(this, browser, frame, context, exception, stackTrace);
}

void ClientApp::OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefDOMNode> node) {
  for (auto& d : renderDelegates_) d->OnFocusedNodeChanged(this, browser, frame, node);
}

bool ClientApp::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                                         CefRefPtr<CefProcessMessage> message) {
  for (auto& d : renderDelegates_) {
    // True claims the message and hides it from the delegates that follow. Their order is not
    // fixed, so a delegate has to answer false for a message it does not own.
    if (d->OnProcessMessageReceived(this, browser, sourceProcess, message)) return true;
  }
  return false;
}

int ClientApp::RegisterCallback(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> function,
                                int browserId, std::string stack) {
  return callbacks_.Register(PageCallback{context, function, browserId, std::move(stack)});
}

bool ClientApp::TakeCallback(int id, int browserId, CefRefPtr<CefV8Context>& context,
                             CefRefPtr<CefV8Value>& function, std::string* stack) {
  // The outputs are written only after a successful take. If id 7 was filed for browser 1 and
  // browser 2 asks for it, the call returns false, context and function keep their old values, and
  // the entry still waits for browser 1.
  PageCallback taken;
  if (!callbacks_.Take(id, browserId, taken)) return false;
  context = taken.context;
  function = taken.function;
  if (stack) *stack = std::move(taken.stack);
  return true;
}

void ClientApp::SetNotifierCallback(int browserId, const std::string& group, CefRefPtr<CefV8Context> context,
                                    CefRefPtr<CefV8Value> function) {
  // The stack stays empty: a notifier is called on the plug-in's initiative, so there is no page
  // call to trace an error back to.
  notifiers_.Set(browserId, group, PageCallback{context, function, browserId, {}});
}

bool ClientApp::GetNotifierCallback(int browserId, const std::string& group, CefRefPtr<CefV8Context>& context,
                                    CefRefPtr<CefV8Value>& function) {
  // The entry is copied, not taken, so the notifier stays registered for the next notification.
  PageCallback found;
  if (!notifiers_.Get(browserId, group, found)) return false;
  context = found.context;
  function = found.function;
  return true;
}

void ClientApp::RemoveContextCallbacks(CefRefPtr<CefV8Context> context) {
  if (!context) return;
  callbacks_.RemoveContext(context);
  notifiers_.RemoveContext(context);
}

}  // namespace zel
