// Navigation and resource requests of a browser, certificate and quota decisions, and render-process
// ends. UI thread.
#pragma once

#include <vector>

#include "cef_browser.h"
#include "cef_callback.h"
#include "cef_request.h"

// Gives the application a say in what a browser navigates to and loads, and in how login, quota
// and certificate questions are answered. The small callback interfaces carry answers that may
// come after a hook has returned; CefRequestHandler holds the hooks that receive them. A resource
// passes OnBeforeResourceLoad, then GetResourceHandler, then the redirect or response hooks, and
// finishes in OnResourceLoadComplete. The handler's default bodies return false, null or
// RV_CONTINUE or do nothing, and what a true return means differs from hook to hook.
class CEF_EXPORT CefAuthCallback : public virtual CefBase {
 public:
  virtual void Continue(const CefString& username, const CefString& password) = 0;
  virtual void Cancel() = 0;
};

class CEF_EXPORT CefSSLInfo : public virtual CefBase {
 public:
  virtual int GetCertStatus() = 0;
};

class CEF_EXPORT CefX509Certificate : public virtual CefBase {
 public:
  virtual CefString GetSerialNumber() = 0;
};

class CEF_EXPORT CefSelectClientCertificateCallback : public virtual CefBase {
 public:
  virtual void Select(CefRefPtr<CefX509Certificate> cert) = 0;
};

class CEF_EXPORT CefResourceHandler : public virtual CefBase {
 public:
  virtual void Cancel() = 0;
};

class CEF_EXPORT CefResponseFilter : public virtual CefBase {
 public:
  virtual bool InitFilter() = 0;
};

class CEF_EXPORT CefRequestHandler : public virtual CefBase {
 public:
  typedef cef_return_value_t ReturnValue;
  typedef cef_termination_status_t TerminationStatus;
  typedef cef_urlrequest_status_t URLRequestStatus;
  typedef cef_window_open_disposition_t WindowOpenDisposition;
  // The elements are counted references, so a copied list keeps its certificates alive for a
  // choice made after the hook returns.
  typedef std::vector<CefRefPtr<CefX509Certificate>> X509CertificateList;

  // True cancels the navigation.
  virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefRequest> request, bool is_redirect) {
    return false;
  }
  // As in OnBeforeBrowse, true cancels the navigation; with false it goes ahead in the source
  // browser's tab.
  virtual bool OnOpenURLFromTab(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                const CefString& target_url, WindowOpenDisposition target_disposition,
                                bool user_gesture) {
    return false;
  }
  // Every resource (the document and its scripts). The request is writable: a changed URL is the one
  // loaded. RV_CONTINUE_ASYNC waits for the callback.
  virtual ReturnValue OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                           CefRefPtr<CefRequest> request,
                                           CefRefPtr<CefRequestCallback> callback) {
    // The request goes on at once and the callback stays unused; an override that returns
    // RV_CONTINUE_ASYNC must keep the callback and answer it, or the load stays pending.
    return RV_CONTINUE;
  }
  // Null lets the resource load the normal way; a returned handler supplies the response instead.
  virtual CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> browser,
                                                           CefRefPtr<CefFrame> frame,
                                                           CefRefPtr<CefRequest> request) {
    return nullptr;
  }
  // There is no return value: an override steers the redirect by assigning new_url, and leaving it
  // alone follows the redirect as received.
  virtual void OnResourceRedirect(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefRequest> request, CefRefPtr<CefResponse> response,
                                  CefString& new_url) {}
  // True restarts the load with the request as the override changed it, so it should be returned
  // for a changed request only; returning it every time would repeat the load. False accepts the
  // response.
  virtual bool OnResourceResponse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefRequest> request, CefRefPtr<CefResponse> response) {
    return false;
  }
  virtual CefRefPtr<CefResponseFilter> GetResourceResponseFilter(CefRefPtr<CefBrowser> browser,
                                                                 CefRefPtr<CefFrame> frame,
                                                                 CefRefPtr<CefRequest> request,
                                                                 CefRefPtr<CefResponse> response) {
    return nullptr;
  }
  virtual void OnResourceLoadComplete(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefRequest> request, CefRefPtr<CefResponse> response,
                                      URLRequestStatus status, int64_t received_content_length) {}
  // Here false gives up: the request is cancelled without credentials. An override that returns
  // true must keep the callback and later call Continue or Cancel.
  virtual bool GetAuthCredentials(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, bool isProxy,
                                  const CefString& host, int port, const CefString& realm,
                                  const CefString& scheme, CefRefPtr<CefAuthCallback> callback) {
    return false;
  }
  // True when the handler answers through the callback.
  virtual bool OnQuotaRequest(CefRefPtr<CefBrowser> browser, const CefString& origin_url, int64_t new_size,
                              CefRefPtr<CefRequestCallback> callback) {
    return false;
  }
  // The decision is the reference parameter, so this empty body keeps the value the caller passed
  // in.
  virtual void OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url,
                                   bool& allow_os_execution) {}
  // False rejects the certificate and cancels the request. True means the answer comes through the
  // callback, where Continue(true) goes on despite the error.
  virtual bool OnCertificateError(CefRefPtr<CefBrowser> browser, cef_errorcode_t cert_error,
                                  const CefString& request_url, CefRefPtr<CefSSLInfo> ssl_info,
                                  CefRefPtr<CefRequestCallback> callback) {
    return false;
  }
  // False leaves the choice to the runtime; true promises a later Select with an entry of the
  // certificates list.
  virtual bool OnSelectClientCertificate(CefRefPtr<CefBrowser> browser, bool isProxy, const CefString& host,
                                         int port, const X509CertificateList& certificates,
                                         CefRefPtr<CefSelectClientCertificateCallback> callback) {
    return false;
  }
  virtual void OnPluginCrashed(CefRefPtr<CefBrowser> browser, const CefString& plugin_path) {}
  virtual void OnRenderViewReady(CefRefPtr<CefBrowser> browser) {}
  // The browser's render process ended (died, was killed, or was cut off for malformed messages).
  virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) {}
};
