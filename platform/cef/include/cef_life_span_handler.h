// Creation and end of browsers, popups included. UI thread.
#pragma once

#include "cef_browser.h"

class CefClient;

class CEF_EXPORT CefLifeSpanHandler : public virtual CefBase {
 public:
  typedef cef_window_open_disposition_t WindowOpenDisposition;

  // A page asks for a popup (window.open). False lets it open with the (changeable) window information,
  // client and settings; true cancels it.
  virtual bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             const CefString& target_url, const CefString& target_frame_name,
                             WindowOpenDisposition target_disposition, bool user_gesture,
                             const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                             CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                             bool* no_javascript_access) {
    return false;
  }
  virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser) {}
  // A close that was not forced asks here first; false lets the runtime close the browser.
  virtual bool DoClose(CefRefPtr<CefBrowser> browser) { return false; }
  // The last callback of a browser; its objects must not be used afterwards.
  virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) {}
};
