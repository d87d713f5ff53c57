// CefBrowser (one page view, in both processes) and CefBrowserHost (its browser-process side: creation,
// closing, windowless input and paints, developer tools, dialogs).
#pragma once

#include <vector>

#include "cef_base.h"
#include "cef_frame.h"
#include "cef_process_message.h"
#include "cef_request_context.h"
#include "internal/cef_types_wrappers.h"

class CefBrowserHost;
class CefClient;

class CEF_EXPORT CefBrowser : public virtual CefBase {
 public:
  // Browser process only; null in a render process.
  virtual CefRefPtr<CefBrowserHost> GetHost() = 0;
  virtual bool CanGoBack() = 0;
  virtual void GoBack() = 0;
  virtual bool CanGoForward() = 0;
  virtual void GoForward() = 0;
  virtual bool IsLoading() = 0;
  virtual void Reload() = 0;
  virtual void ReloadIgnoreCache() = 0;
  virtual void StopLoad() = 0;
  // Unique in the browser process and the same for the browser's counterpart in its render process.
  virtual int GetIdentifier() = 0;
  virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
  virtual bool IsPopup() = 0;
  virtual bool HasDocument() = 0;
  virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
  virtual CefRefPtr<CefFrame> GetFocusedFrame() = 0;
  virtual CefRefPtr<CefFrame> GetFrame(int64_t identifier) = 0;
  virtual CefRefPtr<CefFrame> GetFrame(const CefString& name) = 0;
  virtual size_t GetFrameCount() = 0;
  virtual void GetFrameIdentifiers(std::vector<int64_t>& identifiers) = 0;
  virtual void GetFrameNames(std::vector<CefString>& names) = 0;
  // Sends |message| to the other process: PID_RENDERER from the browser process, PID_BROWSER from a
  // render process. False for the wrong target, an invalid message, or a browser without a process.
  virtual bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) = 0;
};

class CEF_EXPORT CefRunFileDialogCallback : public virtual CefBase {
 public:
  // Empty |file_paths| when the dialog was cancelled.
  virtual void OnFileDialogDismissed(int selected_accept_filter,
                                     const std::vector<CefString>& file_paths) = 0;
};

class CEF_EXPORT CefBrowserHost : public virtual CefBase {
 public:
  typedef cef_file_dialog_mode_t FileDialogMode;
  typedef cef_paint_element_type_t PaintElementType;
  typedef cef_mouse_button_type_t MouseButtonType;
  typedef cef_drag_operations_mask_t DragOperationsMask;

  // UI thread. Starts a browser whose creation completes over later message-loop passes (OnAfterCreated).
  static bool CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                            const CefString& url, const CefBrowserSettings& settings,
                            CefRefPtr<CefRequestContext> request_context);
  // UI thread. The browser, with OnAfterCreated already called; the page loads over later passes.
  // Windowless information makes a windowless browser whatever the runtime settings say. Null when the
  // runtime is not started or its render process cannot be launched.
  static CefRefPtr<CefBrowser> CreateBrowserSync(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                                 const CefString& url, const CefBrowserSettings& settings,
                                                 CefRefPtr<CefRequestContext> request_context);

  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  // Asks the life-span handler (DoClose) unless forced; OnBeforeClose follows on a later pass.
  virtual void CloseBrowser(bool force_close) = 0;
  virtual bool TryCloseBrowser() = 0;
  virtual void SetFocus(bool focus) = 0;
  virtual void SetWindowVisibility(bool visible) = 0;
  // The browser's own window; for a windowless browser the parent given at creation.
  virtual CefWindowHandle GetWindowHandle() = 0;
  virtual CefWindowHandle GetOpenerWindowHandle() = 0;
  virtual bool HasView() = 0;
  virtual CefRefPtr<CefClient> GetClient() = 0;
  virtual CefRefPtr<CefRequestContext> GetRequestContext() = 0;
  virtual double GetZoomLevel() = 0;
  virtual void SetZoomLevel(double zoomLevel) = 0;
  // The application's dialog; the stand-in answers through the testing hook, else as cancelled.
  virtual void RunFileDialog(FileDialogMode mode, const CefString& title, const CefString& default_file_path,
                             const std::vector<CefString>& accept_filters, int selected_accept_filter,
                             CefRefPtr<CefRunFileDialogCallback> callback) = 0;
  virtual void StartDownload(const CefString& url) = 0;
  virtual void Print() = 0;
  // Opens (or focuses) the developer tools of this browser as a browser of their own; OnAfterCreated of
  // that browser runs before this returns.
  virtual void ShowDevTools(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                            const CefBrowserSettings& settings, const CefPoint& inspect_element_at) = 0;
  virtual void CloseDevTools() = 0;
  virtual bool HasDevTools() = 0;
  virtual void SetMouseCursorChangeDisabled(bool disabled) = 0;
  virtual bool IsMouseCursorChangeDisabled() = 0;
  virtual bool IsWindowRenderingDisabled() = 0;
  // Windowless: the view rectangle is asked for again and the page repainted.
  virtual void WasResized() = 0;
  // Windowless: a hidden browser paints nothing until shown again.
  virtual void WasHidden(bool hidden) = 0;
  virtual void NotifyScreenInfoChanged() = 0;
  // Windowless: the whole element is painted again on a later pass.
  virtual void Invalidate(PaintElementType type) = 0;
  virtual void SendKeyEvent(const CefKeyEvent& event) = 0;
  virtual void SendMouseClickEvent(const CefMouseEvent& event, MouseButtonType type, bool mouseUp,
                                   int clickCount) = 0;
  virtual void SendMouseMoveEvent(const CefMouseEvent& event, bool mouseLeave) = 0;
  virtual void SendMouseWheelEvent(const CefMouseEvent& event, int deltaX, int deltaY) = 0;
  virtual void SendFocusEvent(bool setFocus) = 0;
  virtual void SendCaptureLostEvent() = 0;
  virtual void NotifyMoveOrResizeStarted() = 0;
  virtual int GetWindowlessFrameRate() = 0;
  virtual void SetWindowlessFrameRate(int frame_rate) = 0;
  // The rate at which the compositor's frames are copied out for the shared-surface paint; an
  // addition of the build the plug-in is made with, so hosts without it keep the defaults.
  virtual void SetCopyFrameRate(int frame_rate) {}
  virtual int GetCopyFrameRate() { return 0; }
  virtual void DragSourceEndedAt(int x, int y, DragOperationsMask op) = 0;
  virtual void DragSourceSystemDragEnded() = 0;
};
