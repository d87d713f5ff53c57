// Focus moving into and out of a browser. UI thread.
#pragma once

#include "cef_browser.h"

class CEF_EXPORT CefFocusHandler : public virtual CefBase {
 public:
  typedef cef_focus_source_t FocusSource;

  virtual void OnTakeFocus(CefRefPtr<CefBrowser> browser, bool next) {}
  // True keeps the browser from taking the focus.
  virtual bool OnSetFocus(CefRefPtr<CefBrowser> browser, FocusSource source) { return false; }
  virtual void OnGotFocus(CefRefPtr<CefBrowser> browser) {}
};
