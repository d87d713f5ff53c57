// alert, confirm, prompt and before-unload dialogs of pages.
#pragma once

#include "cef_browser.h"

// Lets an application show a page's script dialogs itself: a hook receives the dialog's text and a
// callback, and the user's answer goes back through Continue, possibly after the hook has
// returned. The default bodies return false or do nothing, so a subclass overrides just what it
// handles.
class CEF_EXPORT CefJSDialogCallback : public virtual CefBase {
 public:
  virtual void Continue(bool success, const CefString& user_input) = 0;
};

class CEF_EXPORT CefJSDialogHandler : public virtual CefBase {
 public:
  typedef cef_jsdialog_type_t JSDialogType;

  // The return value and suppress_message are separate answers; this default leaves
  // suppress_message as the caller set it.
  virtual bool OnJSDialog(CefRefPtr<CefBrowser> browser, const CefString& origin_url,
                          JSDialogType dialog_type, const CefString& message_text,
                          const CefString& default_prompt_text, CefRefPtr<CefJSDialogCallback> callback,
                          bool& suppress_message) {
    return false;
  }
  virtual bool OnBeforeUnloadDialog(CefRefPtr<CefBrowser> browser, const CefString& message_text,
                                    bool is_reload, CefRefPtr<CefJSDialogCallback> callback) {
    return false;
  }
  virtual void OnResetDialogState(CefRefPtr<CefBrowser> browser) {}
  virtual void OnDialogClosed(CefRefPtr<CefBrowser> browser) {}
};
