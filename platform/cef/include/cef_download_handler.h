// Downloads. The stand-in never starts one; the interfaces exist for handlers that implement them.
#pragma once

#include "cef_browser.h"

// A view of one download's state; it has no controls, which come separately through
// CefDownloadItemCallback.
class CEF_EXPORT CefDownloadItem : public virtual CefBase {
 public:
  virtual bool IsValid() = 0;
  virtual bool IsInProgress() = 0;
  virtual bool IsComplete() = 0;
  virtual bool IsCanceled() = 0;
  // 64 bits wide, so sizes beyond the 2 GiB limit of a 32-bit int fit.
  virtual int64_t GetTotalBytes() = 0;
  virtual CefString GetURL() = 0;
  virtual CefString GetFullPath() = 0;
};

class CEF_EXPORT CefBeforeDownloadCallback : public virtual CefBase {
 public:
  virtual void Continue(const CefString& download_path, bool show_dialog) = 0;
};

// Being reference-counted, it can be kept by the handler to control the download after
// OnDownloadUpdated returns.
class CEF_EXPORT CefDownloadItemCallback : public virtual CefBase {
 public:
  virtual void Cancel() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
};

class CEF_EXPORT CefDownloadHandler : public virtual CefBase {
 public:
  // Pure virtual, unlike OnDownloadUpdated: every concrete handler has to decide here where the
  // file goes, and gives its answer through the callback's Continue.
  virtual void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                const CefString& suggested_name,
                                CefRefPtr<CefBeforeDownloadCallback> callback) = 0;
  virtual void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                 CefRefPtr<CefDownloadItemCallback> callback) {}
};
