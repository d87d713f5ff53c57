// The cookie store. The stand-in keeps no cookies; flushing completes at once (on the UI thread).
#pragma once

#include "cef_base.h"
#include "cef_callback.h"

class CEF_EXPORT CefCookieManager : public virtual CefBase {
 public:
  static CefRefPtr<CefCookieManager> GetGlobalManager(CefRefPtr<CefCompletionCallback> callback);

  virtual bool SetStoragePath(const CefString& path, bool persist_session_cookies,
                              CefRefPtr<CefCompletionCallback> callback) = 0;
  virtual bool FlushStore(CefRefPtr<CefCompletionCallback> callback) = 0;
};
