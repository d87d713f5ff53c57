// The renderer side of the message router: gives every V8 context the functions
//   window.cefQuery({request: string, persistent: bool, onSuccess(response), onFailure(code, message)})
//     -> query id, and window.cefQueryCancel(id),
// and carries the queries to the browser process as process messages:
//   "<query function>Msg"  [context id, query id, request, persistent]      renderer -> browser
//   "<cancel function>Msg" [context id, query id]                            renderer -> browser
//   "<query function>Msg"  [context id, query id, success, response | error code, error message]
//                                                                           browser -> renderer
// A query ends with its failure, or with its success unless persistent. Render thread only.
#pragma once

#include "cef_browser.h"
#include "cef_frame.h"
#include "cef_process_message.h"
#include "cef_v8.h"

struct CefMessageRouterConfig {
  CefString js_query_function = "cefQuery";
  CefString js_cancel_function = "cefQueryCancel";
};

class CEF_EXPORT CefMessageRouterRendererSide : public virtual CefBase {
 public:
  static CefRefPtr<CefMessageRouterRendererSide> Create(const CefMessageRouterConfig& config);

  // Pending queries of a browser, or of one of its contexts (all of the browser's with a null context).
  virtual int GetPendingCount(CefRefPtr<CefBrowser> browser, CefRefPtr<CefV8Context> context) = 0;
  // Adds the two functions to the context's global object.
  virtual void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefV8Context> context) = 0;
  // Forgets the context's queries and tells the browser process they are cancelled.
  virtual void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 CefRefPtr<CefV8Context> context) = 0;
  // True only for the router's own reply messages.
  virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                        CefRefPtr<CefProcessMessage> message) = 0;
};
