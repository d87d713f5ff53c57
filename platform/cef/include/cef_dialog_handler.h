// File dialogs a page opens; without a handler the runtime's own dialog runs.
#pragma once

#include <vector>

#include "cef_browser.h"

// Abstract, and passed as a counted reference, so a handler can keep it and answer after
// OnFileDialog has returned.
class CEF_EXPORT CefFileDialogCallback : public virtual CefBase {
 public:
  virtual void Continue(int selected_accept_filter, const std::vector<CefString>& file_paths) = 0;
  virtual void Cancel() = 0;
};

class CEF_EXPORT CefDialogHandler : public virtual CefBase {
 public:
  typedef cef_file_dialog_mode_t FileDialogMode;

  // The default declines with false and leaves the callback unused; an override that returns true
  // takes over the dialog and has to answer through the callback.
  virtual bool OnFileDialog(CefRefPtr<CefBrowser> browser, FileDialogMode mode, const CefString& title,
                            const CefString& default_file_path, const std::vector<CefString>& accept_filters,
                            int selected_accept_filter, CefRefPtr<CefFileDialogCallback> callback) {
    return false;
  }
};
