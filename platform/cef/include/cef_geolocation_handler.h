// Geolocation permission requests of pages.
#pragma once

#include "cef_browser.h"

class CEF_EXPORT CefGeolocationCallback : public virtual CefBase {
 public:
  virtual void Continue(bool allow) = 0;
};

class CEF_EXPORT CefGeolocationHandler : public virtual CefBase {
 public:
  // True when the handler answers (now or later) through the callback.
  virtual bool OnRequestGeolocationPermission(CefRefPtr<CefBrowser> browser, const CefString& requesting_url,
                                              int request_id, CefRefPtr<CefGeolocationCallback> callback) {
    return false;
  }
  virtual void OnCancelGeolocationPermission(CefRefPtr<CefBrowser> browser, int request_id) {}
};
