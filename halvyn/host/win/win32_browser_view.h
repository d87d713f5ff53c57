// kst::cef::Win32BrowserView: the Windows form of a panel's browser view. It owns the panel window as
// the plug-in sees it (a lifted browser widget, or for an off-screen panel a hidden "Static" window
// drawn with OpenGL), subclasses it and implements the platform operations of the view: window
// handle, bounds, focus, invalidation, hit testing, screen information, cursor, visibility effects.
// The host's main thread only; references may go on any thread (the last one hands the deletion to
// the main thread).
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "browser_view.h"
#include "win/opengl_renderer.h"
#include "win/panel_drop_target.h"
#include "win/win_message_target.h"
#include "win/win_view_support.h"

namespace kst::cef {

class ClientHandler;
struct BrowserViewRequest;

class Win32BrowserView : public BrowserView, public WinMessageTarget, private DropTargetPanel {
 public:
  // A filter an owner puts before the window procedure; true when it handled the message.
  using MessageFilter = std::function<bool(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)>;
  // The panel window procedure of the input handling, run before the view's own handling; true
  // when it handled the message.
  using WindowProcedure = std::function<bool(Win32BrowserView& view, UINT message, WPARAM wParam,
                                             LPARAM lParam, LRESULT& result)>;
  static void SetWindowProcedure(WindowProcedure procedure);

  // The view on `window` (a null window is a require failure), with one reference for the caller.
  // Null when an off-screen panel's OpenGL context cannot be made (logged).
  static CefRefPtr<Win32BrowserView> Create(CefRefPtr<CefBrowser> browser,
                                            std::weak_ptr<BrowserViewOwner> owner, HWND window, int32_t kind,
                                            const std::string& url, double scale);
  // Fills the engine's window information; answers the window the view will be built on.
  static HWND SetUpWindowInfo(HWND parent, int32_t kind, const norvik::Size<double>& dip, double scale,
                              bool offscreen, CefWindowInfo& info);
  // Prepares the panel window of a new browser and makes the view on it into `view`.
  static void AdoptBrowser(CefRefPtr<Win32BrowserView>& view, CefRefPtr<CefBrowser> browser,
                           std::weak_ptr<BrowserViewOwner> owner, const std::string& url, HWND parent,
                           HWND window, int32_t kind, const norvik::Size<double>& dip, double scale);
  // The client handler's factory: the browser and its view, or null (a browser that could not be
  // adopted is closed, a window made for it destroyed).
  static CefRefPtr<BrowserView> CreateForWindow(CefRefPtr<ClientHandler> handler,
                                                const BrowserViewRequest& request);
  // Makes CreateForWindow the client handler's factory.
  static void Install();
  // The view subclassing the window, or null (also for any other kind of target).
  static Win32BrowserView* FromWindow(HWND window);

  void SetMessageFilter(MessageFilter filter) { messageFilter_ = std::move(filter); }
  HWND GetPanelWindow() const { return window_; }
  OpenGlRenderer* GetRenderer() const { return offscreen_ ? offscreen_->GetRenderer() : nullptr; }
  // Draws the last frame into the window (WM_PAINT of an off-screen panel).
  void RenderToWindow();
  bool IsDetaching() const { return detaching_; }
  bool IsReleasingCapture() const { return releasingCapture_; }
  void SetReleasingCapture(bool releasing) { releasingCapture_ = releasing; }

  // ---- reference counting ----
  void AddRef() const override;
  bool Release() const override;
  bool HasOneRef() const override;

  // ---- the platform operations ----
  void DiscardRenderedContent() override;
  void Invalidate() override;
  void WasResized() override;
  void Detach() override;
  void SynthesizeMouseDown(const norvik::Point<double>& point, uint32_t flags) override;
  bool HitTest(const norvik::Point<double>& pixels) const override;
  void RenderOffscreen(int elementType, const std::vector<CefRect>& dirtyRects, const void* pixels,
                       const norvik::Size<int>& size) override;
  norvik::Rect<int> GetWindowBounds() const override;
  bool ViewToScreen(int viewX, int viewY, int& screenX, int& screenY) override;
  void* GetWindowHandle() const override { return window_; }
  void SetFocus(int32_t how) override;
  bool HasFocus() const override;
  bool IsInWindowProcedure() const override { return inWindowProcedure_; }
  void OnTakeFocus(bool) override {}
  void OnGotFocus() override {}
  bool OnSetFocus(int) override { return false; }
  bool GetRootScreenRect(CefRect& rect) override;
  bool GetViewRect(CefRect& rect) override;
  bool GetScreenInfo(CefScreenInfo& info) override;
  void OnPopupShow(bool show) override;
  void OnPopupSize(const CefRect& rect) override;
  void OnCursorChange(void* cursor) override;
  bool StartDragging(void* dragData, int allowedOperations, int x, int y) override { return false; }
  void OnWindowCreated() override;
  void OnVisibilityChanged(bool visible) override;
  void UpdateWindow() override;

  // ---- window messages ----
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

  // The registered message the synthesised mouse down is posted with.
  static UINT SynthesizeMouseDownMessage();

 protected:
  ~Win32BrowserView() override;

 private:
  Win32BrowserView(CefRefPtr<CefBrowser> browser, std::weak_ptr<BrowserViewOwner> owner, HWND window,
                   int32_t kind, const std::string& url, double scale);
  bool SetUpOffscreenContext();
  void ReleaseOffscreenContext();
  void Draw();

  // DropTargetPanel
  HWND GetDropWindow() const override { return window_; }
  bool IsHostedInWidget() const override { return GetHostedInWidget() != 0; }
  bool HitsContent(POINT client) const override { return HitTest(norvik::Point<double>(client.x, client.y)); }

  mutable std::atomic<int32_t> refs_{0};
  HWND window_;
  bool ownsWindow_ = false;  // the off-screen host window, made for the view
  std::unique_ptr<OffscreenContext> offscreen_;
  MessageFilter messageFilter_;
  std::unique_ptr<WindowPropertyHolder> property_;
  PanelDropTarget* dropTarget_ = nullptr;  // the registration holds its reference
  bool hookAcquired_ = false;
  bool releasingCapture_ = false;
  bool inWindowProcedure_ = false;
  bool detaching_ = false;
  bool failed_ = false;
  int32_t pendingMouseDowns_ = 0;  // synthesised mouse downs posted and not yet handled
};

}  // namespace kst::cef
