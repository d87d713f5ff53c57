// Request contexts: the stand-in has one, the global one; browsers created with null use it.
#pragma once

#include "cef_base.h"
#include "cef_cookie.h"

class CEF_EXPORT CefRequestContext : public virtual CefBase {
 public:
  static CefRefPtr<CefRequestContext> GetGlobalContext();
  virtual bool IsGlobal() = 0;
  // The context's cookie store; |callback| (may be null) runs on the UI thread once it is ready.
  virtual CefRefPtr<CefCookieManager> GetDefaultCookieManager(CefRefPtr<CefCompletionCallback> callback) = 0;
};
