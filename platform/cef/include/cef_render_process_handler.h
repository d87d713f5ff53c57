// The application's render-process callbacks, on the render process's main thread, in this order:
// OnRenderThreadCreated, OnWebKitInitialized, then per browser OnBrowserCreated, per document
// OnContextCreated (before the page's scripts) and OnContextReleased, OnBrowserDestroyed.
#pragma once

#include "cef_base.h"
#include "cef_browser.h"
#include "cef_dom.h"
#include "cef_load_handler.h"
#include "cef_process_message.h"
#include "cef_request.h"
#include "cef_v8.h"
#include "cef_values.h"

class CEF_EXPORT CefRenderProcessHandler : public virtual CefBase {
 public:
  typedef cef_navigation_type_t NavigationType;

  // |extra_info| is what the browser process filled in OnRenderProcessThreadCreated (read-only).
  virtual void OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) {}
  // Register extensions here.
  virtual void OnWebKitInitialized() {}
  virtual void OnBrowserCreated(CefRefPtr<CefBrowser> browser) {}
  virtual void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) {}
  virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
  // True cancels the navigation.
  virtual bool OnBeforeNavigation(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefRequest> request, NavigationType navigation_type,
                                  bool is_redirect) {
    return false;
  }
  virtual void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefV8Context> context) {}
  virtual void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 CefRefPtr<CefV8Context> context) {}
  // Only when the runtime's uncaught_exception_stack_size is above 0.
  virtual void OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> exception,
                                   CefRefPtr<CefV8StackTrace> stackTrace) {}
  // |node| is null when no element has the focus any more.
  virtual void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefDOMNode> node) {}
  virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                        CefRefPtr<CefProcessMessage> message) {
    return false;
  }
};
