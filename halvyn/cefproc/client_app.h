// zel::ClientApp: the helper's one application object. In the render process it fans CEF's callbacks out
// to its render delegates and holds the native bridge's registries. Render thread only, no locks.
#pragma once

#include <set>
#include <string>

#include "bridge_registries.h"
#include "cef_app.h"

namespace zel {

// Serves as the runtime's handler for both the browser and the render process and splits the work
// among delegates that override just the events they need. OnRenderThreadCreated fills the render
// set, and each later render callback walks that set. The object also owns the two registries that
// tie page functions to the plug-in's answers: request callbacks are found by id and browser,
// notifiers by browser and group. Delegates receive the application object with each call and
// reach the registries through it, so these share the thread and lifetime of the application
// object.
class ClientApp : public CefApp, public CefBrowserProcessHandler, public CefRenderProcessHandler {
 public:
  // Browser-process delegates; nothing in the helper implements one.
  class BrowserDelegate : public virtual CefBase {
   public:
    virtual void OnContextInitialized(CefRefPtr<ClientApp> app) {}
    virtual void OnBeforeChildProcessLaunch(CefRefPtr<ClientApp> app, CefRefPtr<CefCommandLine> commandLine) {
    }
    virtual void OnRenderProcessThreadCreated(CefRefPtr<ClientApp> app, CefRefPtr<CefListValue> extraInfo) {}
  };

  // One render-process concern. Every body does nothing and answers null or false.
  class RenderDelegate : public virtual CefBase {
   public:
    virtual void OnRenderThreadCreated(CefRefPtr<ClientApp> app, CefRefPtr<CefListValue> extraInfo) {}
    virtual void OnWebKitInitialized(CefRefPtr<ClientApp> app) {}
    virtual void OnBrowserCreated(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser) {}
    virtual void OnBrowserDestroyed(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser) {}
    // Null passes the question on to the next delegate in the set.
    virtual CefRefPtr<CefLoadHandler> GetLoadHandler(CefRefPtr<ClientApp> app) { return nullptr; }
    // True cancels the navigation and keeps the remaining delegates from being asked.
    virtual bool OnBeforeNavigation(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                    CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                                    cef_navigation_type_t navigationType, bool isRedirect) {
      return false;
    }
    virtual void OnContextCreated(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                  CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) {}
    // The context's callbacks are still registered during this call; ClientApp drops them once the
    // last delegate has returned.
    virtual void OnContextReleased(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                   CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) {}
    virtual void OnUncaughtException(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                     CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context,
                                     CefRefPtr<CefV8Exception> exception,
                                     CefRefPtr<CefV8StackTrace> stackTrace) {}
    virtual void OnFocusedNodeChanged(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                      CefRefPtr<CefFrame> frame, CefRefPtr<CefDOMNode> node) {}
    // Return true only for a message this delegate owns, because true ends the search for a
    // receiver.
    virtual bool OnProcessMessageReceived(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                          CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message) {
      return false;
    }
  };

  ClientApp() = default;

  // CefApp.
  void OnBeforeCommandLineProcessing(const CefString& processType,
                                     CefRefPtr<CefCommandLine> commandLine) override {}
  void OnRegisterCustomSchemes(CefRefPtr<CefSchemeRegistrar> registrar) override {}
  CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() override { return nullptr; }
  // One object answers for both roles; the runtime uses the interface that fits the process it is
  // running in.
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

  // CefBrowserProcessHandler: passed to the browser delegates (there are none).
  void OnContextInitialized() override;
  void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> commandLine) override;
  void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extraInfo) override;
  CefRefPtr<CefPrintHandler> GetPrintHandler() override { return nullptr; }
  void OnScheduleMessagePumpWork(int64_t delayMs) override {}

  // CefRenderProcessHandler: fanned out to the render delegates in set order.
  void OnRenderThreadCreated(CefRefPtr<CefListValue> extraInfo) override;
  void OnWebKitInitialized() override;
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
  void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override;
  CefRefPtr<CefLoadHandler> GetLoadHandler() override;
  bool OnBeforeNavigation(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefRequest> request, NavigationType navigationType,
                          bool isRedirect) override;
  void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override;
  void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override;
  void OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> exception,
                           CefRefPtr<CefV8StackTrace> stackTrace) override;
  void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefDOMNode> node) override;
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                                CefRefPtr<CefProcessMessage> message) override;

  // The native bridge's registries (see bridge_registries.h).
  int RegisterCallback(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> function, int browserId,
                       std::string stack = {});
  // Uses up an id with nothing filed under it, so a reply carrying that id finds no callback.
  int NextRequestId() { return callbacks_.NextId(); }
  // |stack|, when given, receives the stack the callback was registered with.
  bool TakeCallback(int id, int browserId, CefRefPtr<CefV8Context>& context, CefRefPtr<CefV8Value>& function,
                    std::string* stack = nullptr);
  // An unknown id is ignored, so this may follow a TakeCallback that has already removed the
  // entry.
  void RemoveCallback(int id) { callbacks_.Remove(id); }
  void SetNotifierCallback(int browserId, const std::string& group, CefRefPtr<CefV8Context> context,
                           CefRefPtr<CefV8Value> function);
  bool GetNotifierCallback(int browserId, const std::string& group, CefRefPtr<CefV8Context>& context,
                           CefRefPtr<CefV8Value>& function);
  // Erasing a group that was never set does nothing.
  void RemoveNotifierCallback(int browserId, const std::string& group) { notifiers_.Erase(browserId, group); }
  // Drops the entries of a released context from both registries.
  void RemoveContextCallbacks(CefRefPtr<CefV8Context> context);
  // Gives the live registry, not a copy: changes made through the reference are seen at once by
  // TakeCallback and the other wrappers.
  CallbackRegistry& Callbacks() { return callbacks_; }
  NotifierRegistry& Notifiers() { return notifiers_; }

  // The two delegates of a render process; OnRenderThreadCreated adds them.
  void AddClientRenderDelegate();
  // Each call inserts a new object, which the set cannot recognise as a duplicate; a second call
  // would leave two delegates receiving the same events.
  void AddMessageDelegate();
  // The delegate must not be null, since the loops call through each entry unchecked. Adding the
  // same object twice keeps one entry. A delegate added after OnRenderThreadCreated has run does
  // not get that event.
  void AddRenderDelegate(CefRefPtr<RenderDelegate> delegate) { renderDelegates_.insert(delegate); }

 private:
  // Compares raw pointers, so two references to one object count as equal while two objects of the
  // same class both stay. The resulting order follows addresses, not insertion, and can differ
  // between runs; no delegate may count on running before another.
  struct ByIdentity {
    template <typename T>
    bool operator()(const CefRefPtr<T>& a, const CefRefPtr<T>& b) const {
      return a.get() < b.get();
    }
  };
  std::set<CefRefPtr<BrowserDelegate>, ByIdentity> browserDelegates_;
  // The references held here keep the delegates alive for as long as the application object lives,
  // unless someone else holds them longer.
  std::set<CefRefPtr<RenderDelegate>, ByIdentity> renderDelegates_;
  // An entry leaves when its reply takes it, through RemoveCallback or with its context; until
  // then its id is not given out again.
  CallbackRegistry callbacks_;
  // Setting a group again replaces that browser's earlier function. Entries also go with their
  // context or their browser.
  NotifierRegistry notifiers_;

  // Supplies the reference count that CefRefPtr works on. The object deletes itself at the last
  // release, so it has to be created with new and held in a CefRefPtr.
  IMPLEMENT_REFCOUNTING(ClientApp);
};

}  // namespace zel
