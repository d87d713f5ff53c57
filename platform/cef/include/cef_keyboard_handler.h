// Keyboard events before and after the page sees them. UI thread.
#pragma once

#include "cef_browser.h"

class CEF_EXPORT CefKeyboardHandler : public virtual CefBase {
 public:
  // True consumes the event.
  virtual bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event,
                             bool* is_keyboard_shortcut) {
    return false;
  }
  virtual bool OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event) {
    return false;
  }
};
