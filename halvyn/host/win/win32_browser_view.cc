// The Windows browser view: creation on the engine's browser, the panel window's preparation, the
// platform operations and the view's own window message handling.
#include "win/win32_browser_view.h"

#include <dwmapi.h>
#include <wingdi.h>

#include <cmath>

#include "cef_pump.h"
#include "client_handler.h"
#include "host_glue.h"
#include "norvik/exception.h"
#include "norvik/system_interfaces.h"
#include "panel_window_procedure.h"
#include "plugin_log.h"
#include "visibility_manager.h"
#include "win/main_thread_release.h"

namespace kst::cef {
namespace {

HWND FocusedWindow() { return ::GetFocus(); }
void GiveFocus(HWND window) { ::SetFocus(window); }

constexpr char kPanelPropertyName[] = "IB.ExternalUI.HWND";
constexpr char kPanelPropertyValue[] = "com.vantrel.imbrast.plugins.halvyn";
constexpr DWORD kLiftedStyle = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;  // 0x86000000

// The function-local static is built on first use, so the setter works whatever the order in which
// other statics are initialised. It stays empty until SetWindowProcedure runs, which is why
// HandleMessage tests it before each call.
Win32BrowserView::WindowProcedure& Procedure() {
  static Win32BrowserView::WindowProcedure procedure;
  return procedure;
}

// Converting a double outside the int range is undefined behaviour, so the value is clamped first,
// and NaN or an infinity becomes 0. For example 799.9 gives 799, -0.5 gives 0 and 1e12 gives
// 2147483647.
int Truncate(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::clamp(value, -2147483648.0, 2147483647.0));
}

void ExtendFrame(HWND window) {
  // Margins of -1 make the DWM treat the whole client area as frame, rather than a border of some
  // width.
  const MARGINS all{-1, -1, -1, -1};
  DwmExtendFrameIntoClientArea(window, &all);
}

// EnumChildWindows callback. `lParam` points to the caller's HWND, which is written only on a
// match, so the caller must start it at null to recognise "none found". Returning FALSE ends the
// enumeration at the first match.
BOOL CALLBACK FindChromeWidget(HWND hwnd, LPARAM lParam) {
  // The prefix has 17 characters, so 18 bytes hold it with its terminator. GetClassNameA cuts
  // longer names to fit: "Chrome_WidgetWin_1" arrives as "Chrome_WidgetWin_", which still matches.
  char name[18] = {};
  GetClassNameA(hwnd, name, sizeof(name));
  if (std::string(name).rfind("Chrome_WidgetWin_", 0) != 0) return TRUE;
  *reinterpret_cast<HWND*>(lParam) = hwnd;
  return FALSE;
}

// The window that had the keyboard focus gets it back after the browser was made.
CefRefPtr<CefBrowser> CreateBrowserKeepingFocus(const CefWindowInfo& info, CefRefPtr<ClientHandler> handler,
                                                const std::string& url, const CefBrowserSettings& settings) {
  // The focus has to be read before the synchronous creation, which can move it.
  HWND focused = FocusedWindow();
  CefRefPtr<CefBrowser> browser =
      CefBrowserHost::CreateBrowserSync(info, handler.get(), url, settings, nullptr);
  try {
    // The creation may have run window code in the meantime, so the remembered window is checked
    // again: it may be destroyed, hidden or disabled by now.
    if (focused && IsWindow(focused) && IsWindowVisible(focused) && IsWindowEnabled(focused))
      GiveFocus(focused);
  } catch (...) {
  }
  return browser;
}

// Windowed panels need the host's GPU surface (bit 8 of its 'GPUF' property); a failed query counts
// as none.
bool HostOffersGpuSurface() {
  const IBPropertySuite* properties = ib::gHostPropertySuite;
  if (!properties) return false;
  int64_t value = 0;
  if (properties->GetProperty(IB_FOURCC('M', 'B', 'R', 'S'), IB_FOURCC('G', 'P', 'U', 'F'), 0, &value,
                              nullptr) != 0)
    return false;
  // Only this bit counts: 0x300 passes, while 0x0FF does not.
  return (value & 0x100) != 0;
}

}  // namespace

void Win32BrowserView::SetWindowProcedure(WindowProcedure procedure) { Procedure() = std::move(procedure); }

UINT Win32BrowserView::SynthesizeMouseDownMessage() { return kst::cef::SynthesizeMouseDownMessage(); }

// The window goes both to the message target and into `window_`. The count starts at 0, so the
// first CefRefPtr that takes the object brings it to 1.
Win32BrowserView::Win32BrowserView(CefRefPtr<CefBrowser> browser, std::weak_ptr<BrowserViewOwner> owner,
                                   HWND window, int32_t kind, const std::string& url, double scale)
    : BrowserView(browser, std::move(owner), kind, url, scale), WinMessageTarget(window), window_(window) {}

CefRefPtr<Win32BrowserView> Win32BrowserView::Create(CefRefPtr<CefBrowser> browser,
                                                     std::weak_ptr<BrowserViewOwner> owner, HWND window,
                                                     int32_t kind, const std::string& url, double scale) {
  norvik::require(window != nullptr);
  MainThreadRelease::Prepare();
  CefRefPtr<Win32BrowserView> view =
      new Win32BrowserView(browser, std::move(owner), window, kind, url, scale);
  view->OnWindowCreated();
  // OnWindowCreated returns nothing and reports failure through `failed_`. Returning null drops
  // the reference held here. `ownsWindow_` is still false at this point, so the window survives
  // and remains the caller's to destroy.
  if (view->failed_) return nullptr;
  return view;
}

// Covers three cases: a host window for windowless rendering, a popup for kind 2, and otherwise a
// child of `parent`. Only the off-screen case makes a window here, and the caller must destroy it
// if no view takes it over. In the other cases the answer is just the parent handle, which
// AdoptBrowser replaces with the engine's window.
HWND Win32BrowserView::SetUpWindowInfo(HWND parent, int32_t kind, const norvik::Size<double>& dip,
                                       double scale, bool offscreen, CefWindowInfo& info) {
  info = CefWindowInfo();
  if (offscreen) {
    HWND host = CreateOffscreenHostWindow(parent, kind, ScaleSizeToPixels(dip, scale), nullptr);
    info.windowless_rendering_enabled = 1;
    info.transparent_painting_enabled = 1;
    info.parent_window = host;
  } else if (kind == 2) {
    info.SetAsPopup(parent, "Halvyn External GPU Surface");
    // Has to follow SetAsPopup, which fills in a style of its own.
    info.style = kLiftedStyle;
    info.transparent_painting_enabled = 1;
  } else {
    info.style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP;
    info.parent_window = parent;
  }
  // Also replaces the default position and size that SetAsPopup leaves. The size given to the
  // engine is in DIPs and cut to whole numbers: 300.7 by 200 becomes 300 by 200 at any scale,
  // whereas the off-screen host window above is sized in pixels.
  info.x = info.y = 0;
  info.width = Truncate(dip.width);
  info.height = Truncate(dip.height);
  return info.parent_window;
}

// `view` is left as it was when the browser or its host is missing, and becomes null when Create
// fails, so the caller only needs to test it. A windowless browser uses `window` as its panel. For
// a windowed one the panel is the Chrome widget lifted out of the browser's window, or that window
// itself when no widget is found.
void Win32BrowserView::AdoptBrowser(CefRefPtr<Win32BrowserView>& view, CefRefPtr<CefBrowser> browser,
                                    std::weak_ptr<BrowserViewOwner> owner, const std::string& url,
                                    HWND parent, HWND window, int32_t kind, const norvik::Size<double>& dip,
                                    double scale) {
  if (!browser) return;
  CefRefPtr<CefBrowserHost> host = browser->GetHost();
  if (!host) return;
  HWND panel = window;
  if (!host->IsWindowRenderingDisabled()) {
    HWND w = host->GetWindowHandle();
    // Hidden first, so that the restyling and moving below do not show on screen.
    ShowWindow(w, SW_HIDE);
    HWND widget = nullptr;
    EnumChildWindows(w, FindChromeWidget, reinterpret_cast<LPARAM>(&widget));
    panel = w;
    if (widget) {
      // This replaces the whole style instead of adding to it, so neither WS_CHILD nor WS_VISIBLE
      // stays set.
      SetWindowLongPtrW(widget, GWL_STYLE, static_cast<LONG_PTR>(kLiftedStyle));
      ::SetParent(widget, nullptr);
      // For a top-level window this sets the owner, not the parent. An owned window stays above
      // its owner and is destroyed with it.
      SetWindowLongPtrW(widget, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(parent));
      ExtendFrame(widget);
      norvik::ChangeWindowExStyle(widget, WS_EX_LAYERED, 0);
      // A layered window does not appear until its attributes are set. Alpha 255 keeps it fully
      // opaque.
      SetLayeredWindowAttributes(widget, 0, 255, LWA_ALPHA);
      // Windows sends double-click messages only to windows whose class has CS_DBLCLKS. The style
      // belongs to the class, so other windows of that class get it too.
      SetClassLongPtrW(widget, GCL_STYLE,
                       static_cast<LONG_PTR>(GetClassLongPtrW(widget, GCL_STYLE) | CS_DBLCLKS));
      RECT r{};
      GetWindowRect(w, &r);
      const norvik::Size<double> pixels = ScaleSizeToPixels(dip, scale);
      // Once lifted, the widget is positioned in screen coordinates, so it takes the screen origin
      // of the browser's window and a size in pixels.
      SetWindowPos(widget, nullptr, r.left, r.top, Truncate(pixels.width), Truncate(pixels.height),
                   SWP_NOACTIVATE | SWP_NOZORDER);
      panel = widget;
    }
  }
  view = Create(browser, std::move(owner), panel, kind, url, scale);
  // Ownership of the off-screen window passes to the view only here, once the view exists. Until
  // then CreateForWindow is the one to destroy it.
  if (view && host->IsWindowRenderingDisabled()) view->ownsWindow_ = true;
}

CefRefPtr<BrowserView> Win32BrowserView::CreateForWindow(CefRefPtr<ClientHandler> handler,
                                                         const BrowserViewRequest& request) {
  // Zero, a negative number, NaN and infinity all fall back to 1.0. NaN fails the `> 0`
  // comparison.
  const double scale = request.scale > 0 && std::isfinite(request.scale) ? request.scale : 1.0;
  // A panel that asked for a window is still made off-screen when the host offers no GPU surface,
  // so the code below must test `offscreen` and not `request.offscreen`.
  const bool offscreen = request.offscreen || !HostOffersGpuSurface();
  HWND parent = static_cast<HWND>(request.parent);
  CefWindowInfo info;
  HWND window = SetUpWindowInfo(parent, request.kind, request.bounds.size, scale, offscreen, info);
  if (offscreen && !window) {
    LogLine("an off-screen panel of window kind " + std::to_string(request.kind) +
            " has no window to draw into");
    return nullptr;
  }
  CefBrowserSettings settings;
  // Zero and negative rates become 1.
  settings.windowless_frame_rate = request.windowlessFrameRate >= 1 ? request.windowlessFrameRate : 1;
  settings.universal_access_from_file_urls = STATE_ENABLED;
  settings.file_access_from_file_urls = STATE_ENABLED;
  settings.local_storage = STATE_ENABLED;
  // The colour is ARGB: kind 1 gets opaque white, the other kinds a fully transparent background.
  settings.background_color = request.kind == 1 ? 0xFFFFFFFF : 0;
  CefRefPtr<CefBrowser> browser = CreateBrowserKeepingFocus(info, handler, request.url, settings);
  CefRefPtr<Win32BrowserView> view;
  if (browser) {
    AdoptBrowser(view, browser, request.owner, request.url, parent, window, request.kind, request.bounds.size,
                 scale);
  }
  if (!view) {
    // A browser nobody adopted would live on unseen.
    if (browser && browser->GetHost()) browser->GetHost()->CloseBrowser(true);
    // No view has taken the window over on this path, so it has to be destroyed here. A windowed
    // panel's `window` is the parent and must be left alone.
    if (offscreen && window) ::DestroyWindow(window);
    return nullptr;
  }
  CefRefPtr<CefBrowserHost> host = view->GetBrowserHost();
  if (host && request.copyFrameRate > 0) host->SetCopyFrameRate(request.copyFrameRate);
  // An off-screen browser that starts hidden is told so at once. OnVisibilityChanged(true) later
  // reverses this with WasHidden(false).
  if (host && !request.visible && offscreen) host->WasHidden(true);
  return view;
}

void Win32BrowserView::Install() { SetBrowserViewMaker(&Win32BrowserView::CreateForWindow); }

Win32BrowserView* Win32BrowserView::FromWindow(HWND window) {
  return dynamic_cast<Win32BrowserView*>(WinMessageTarget::FromWindow(window));
}

Win32BrowserView::~Win32BrowserView() {
  if (dropTarget_) {
    // The COM object can outlive the view if someone else holds a reference, so it must forget the
    // panel first. Revoking then drops the registration's reference, after which `dropTarget_` may
    // no longer be valid and is cleared.
    dropTarget_->ForgetPanel();
    RevokeDragDrop(window_);
    dropTarget_ = nullptr;
  }
  // Goes before the window does, because the context draws through that window's device context.
  ReleaseOffscreenContext();
  // The flag pairs the release with the acquisition in OnWindowCreated. A view whose off-screen
  // set-up failed never acquired the hook and must not release it.
  if (hookAcquired_) ReleasePanelMessageHook();
  // Cancelling a soft hide restyles the window, which sends it messages: that must happen while the
  // view still handles them, and the view leaves the window before its members go.
  BrowserView::VisibilityManager::Instance().CancelOwner(this);
  BrowserView::VisibilityManager::Instance().CancelHide(window_);
  if (ownsWindow_) {
    // Cleared before the window is destroyed, so that methods which test `window_` find none from
    // here on. The base class received the handle separately in the constructor.
    window_ = nullptr;
    WinMessageTarget::DestroyWindow();
  } else {
    WinMessageTarget::Detach();
  }
  property_.reset();
  messageFilter_ = nullptr;
}

void Win32BrowserView::AddRef() const { ++refs_; }

// The decrement is atomic, so exactly one caller sees zero and starts the deletion. After true is
// returned the caller must not touch the view again.
bool Win32BrowserView::Release() const {
  if (--refs_ != 0) return false;
  auto* self = const_cast<Win32BrowserView*>(this);
  MainThreadRelease::Run([self] { delete self; });
  return true;
}

bool Win32BrowserView::HasOneRef() const { return refs_.load() == 1; }

// Second stage of construction, called by Create once a reference is held. The off-screen context
// comes before the hook and the drop target, so a failure leaves neither of those to undo.
void Win32BrowserView::OnWindowCreated() {
  BrowserView::OnWindowCreated();
  property_ = std::make_unique<WindowPropertyHolder>(window_, kPanelPropertyName, kPanelPropertyValue);
  if (IsOffscreen() && !SetUpOffscreenContext()) {
    failed_ = true;
    return;
  }
  if (!hookAcquired_) {
    AcquirePanelMessageHook();
    hookAcquired_ = true;
  }
  if (!dropTarget_) {
    auto* target = new PanelDropTarget(this);
    // A successful registration takes its own reference. On failure `dropTarget_` stays null, so
    // the destructor does not revoke anything, and the Release below frees the target.
    if (RegisterDragDrop(window_, target) == S_OK) dropTarget_ = target;
    target->Release();  // the registration keeps it, or it goes now
  }
  // A window that already has the focus gets no new focus message when it is subclassed, so the
  // state is picked up here.
  if (FocusedWindow() == window_) SetFocused(true);
}

bool Win32BrowserView::SetUpOffscreenContext() {
  std::string error;
  offscreen_ = OffscreenContext::Create(window_, &error);
  if (offscreen_) return true;
  LogLine("panel " + GetUrl() + ": no OpenGL context for the off-screen window (" + error + " failed)");
  return false;
}

void Win32BrowserView::ReleaseOffscreenContext() { offscreen_.reset(); }

void Win32BrowserView::DiscardRenderedContent() {
  if (OpenGlRenderer* r = GetRenderer()) r->ClearContent();
}

// Marks the whole client area without erasing it. The WM_PAINT that follows brings an off-screen
// panel to RenderToWindow.
void Win32BrowserView::Invalidate() { InvalidateRect(window_, nullptr, FALSE); }

void Win32BrowserView::WasResized() {
  CefRefPtr<CefBrowserHost> host = GetBrowserHost();
  if (!host) return;
  host->WasResized();
  // The application frame's panel gives the engine a moment to paint at the new size, but not from
  // inside a pump, which refuses to pump again.
  if (!IsWindowVisible(window_) || GetHostedInWidget() != 0 || IsPumpingCef()) return;
  // Pumps and sleeps in turn for about 80 ms, holding up the main thread meanwhile. A round still
  // starts at exactly 80 ms elapsed but not at 81, and a clock that went backwards ends the loop,
  // since the unsigned difference would otherwise be huge.
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now < start || now - start > 80) break;
    PumpCef(1, 0);
    Sleep(10);
  }
}

void Win32BrowserView::Detach() {
  // Set before anything else, so that code run by the pumps and window messages below can see
  // IsDetaching.
  detaching_ = true;
  HWND cefWindow = nullptr;
  if (!IsOffscreen()) {
    if (CefRefPtr<CefBrowserHost> host = GetBrowserHost()) {
      HWND q = host->GetWindowHandle();
      if (q && IsWindow(q)) {
        // True for a widget that AdoptBrowser lifted out: it is its own root and differs from the
        // browser's window. It goes back under that window as a child, so that destroying the
        // browser's window takes it along.
        if (IsWindow(window_) && GetAncestor(window_, GA_ROOT) == window_ && window_ != q) {
          norvik::ChangeWindowStyle(window_, WS_CHILD, WS_POPUP);
          ::SetParent(window_, q);
          PumpCef(10, 0);
        }
        cefWindow = q;
      }
    }
  }
  // The browser's window handle was saved above, so it can still be destroyed after the base class
  // has detached.
  BrowserView::Detach();
  if (cefWindow) {
    try {
      ::DestroyWindow(cefWindow);
      PumpCef(10, 0);
    } catch (...) {
    }
  }
}

void Win32BrowserView::SynthesizeMouseDown(const norvik::Point<double>& point, uint32_t flags) {
  const norvik::Rect<int> bounds = GetWindowBounds();
  const POINT screen = PanelDipToScreen(point, scale, POINT{bounds.origin.x, bounds.origin.y});
  // Packs the screen position as two 16-bit halves, x low and y high. The masks keep a negative x
  // from spilling into y: x = -10 and y = 200 give 0x00C8FFF6. A receiver has to sign-extend each
  // half to get -10 back.
  const LPARAM packed = static_cast<LPARAM>((static_cast<uint32_t>(screen.x) & 0xFFFF) |
                                            ((static_cast<uint32_t>(screen.y) & 0xFFFF) << 16));
  // Counted only when the post succeeds. HandleMessage takes one off for each message it lets
  // through, so the count matches the messages still queued.
  if (PostMessageW(window_, SynthesizeMouseDownMessage(), flags, packed)) ++pendingMouseDowns_;
}

bool Win32BrowserView::HitTest(const norvik::Point<double>& pixels) const {
  OpenGlRenderer* renderer = GetRenderer();
  if (!renderer) return BrowserView::HitTest(pixels);
  // The renderer needs the panel's context to be current for the test, even though the method is
  // const.
  ScopedGLContext current(offscreen_->GetDC(), offscreen_->GetContext());
  if (!current.IsCurrent()) return true;  // cannot read the frame: count it as content
  return renderer->HitTest(pixels);
}

void Win32BrowserView::RenderOffscreen(int elementType, const std::vector<CefRect>& dirtyRects,
                                       const void* pixels, const norvik::Size<int>& size) {
  OpenGlRenderer* renderer = GetRenderer();
  if (!renderer) return;
  const norvik::Size<double> paintSize(size.width, size.height);
  // A paint that arrives during the InvalidateBrowser(PET_POPUP) call below lands here. It runs
  // inside the outer call, whose context is still current, and only hands the pixels to the
  // renderer. The outer call does the drawing, so view and popup are presented together.
  if (IsPaintingPopup()) {
    renderer->OnPaint(elementType, dirtyRects, pixels, paintSize, scale);
    return;
  }
  ScopedGLContext current(offscreen_->GetDC(), offscreen_->GetContext());
  if (!current.IsCurrent()) return;
  renderer->OnPaint(elementType, dirtyRects, pixels, paintSize, scale);
  if (elementType == PET_VIEW && !renderer->GetPopupRect().IsEmpty()) {
    // The flag must enclose the request exactly: it sends the nested paint to the branch above,
    // and if it stayed set, later view paints would never be drawn.
    SetPaintingPopup(true);
    InvalidateBrowser(PET_POPUP);
    SetPaintingPopup(false);
  }
  Draw();
}

// Needs a renderer and a current context, neither of which it checks. RenderOffscreen and
// RenderToWindow make sure of both before they call it.
void Win32BrowserView::Draw() {
  RECT client{};
  GetClientRect(window_, &client);
  GetRenderer()->Render(norvik::Size<double>(client.right - client.left, client.bottom - client.top), true,
                        GetActiveCloakingRects(), GetCloakingDebug());
  SwapBuffers(offscreen_->GetDC());
}

void Win32BrowserView::RenderToWindow() {
  if (!GetRenderer()) return;
  ScopedGLContext current(offscreen_->GetDC(), offscreen_->GetContext());
  if (!current.IsCurrent()) return;
  // The system asks for the whole window: what its buffers still hold is not taken for granted.
  GetRenderer()->InvalidateFrame();
  Draw();
}

norvik::Rect<int> Win32BrowserView::GetWindowBounds() const {
  RECT r{};
  norvik::require(GetWindowRect(window_, &r) != FALSE);
  return norvik::RectFromRECT(r);
}

// The outputs are written only on success. On false they keep the caller's values.
bool Win32BrowserView::ViewToScreen(int viewX, int viewY, int& screenX, int& screenY) {
  if (!window_ || !IsWindow(window_)) return false;
  POINT p{viewX, viewY};
  if (!ClientToScreen(window_, &p)) return false;
  screenX = p.x;
  screenY = p.y;
  return true;
}

void Win32BrowserView::SetFocus(int32_t) {
  if (FocusedWindow() == window_) return;
  // A hidden or disabled panel does not get the focus, and the request is dropped, not kept for
  // later.
  if (IsWindowVisible(window_) && IsWindowEnabled(window_)) GiveFocus(window_);
}

bool Win32BrowserView::HasFocus() const { return window_ && FocusedWindow() == window_; }

bool Win32BrowserView::GetRootScreenRect(CefRect& rect) {
  if (!window_) return false;
  RECT r{};
  if (!GetWindowRect(GetAncestor(window_, GA_ROOT), &r)) return false;
  // The edges are widened to double before the subtraction, so width and height cannot overflow an
  // int.
  const norvik::Rect<double> dip = ScaleRectToDip(
      norvik::Rect<double>(r.left, r.top, double(r.right) - r.left, double(r.bottom) - r.top), scale);
  rect = CefRect(Truncate(dip.origin.x), Truncate(dip.origin.y), Truncate(dip.size.width),
                 Truncate(dip.size.height));
  return true;
}

bool Win32BrowserView::GetViewRect(CefRect& rect) {
  return window_ && GetViewRectForWindow(window_, rect, scale);
}

bool Win32BrowserView::GetScreenInfo(CefScreenInfo& info) {
  return window_ && GetScreenInfoForWindow(window_, scale, info);
}

void Win32BrowserView::OnPopupShow(bool show) {
  OpenGlRenderer* renderer = GetRenderer();
  if (!renderer) return;
  // Hiding drops the popup's pixels and asks for a new view paint to fill the area it covered. The
  // renderer is told of the change in both cases.
  if (!show) {
    renderer->ClearPopup();
    InvalidateBrowser(PET_VIEW);
  }
  renderer->OnPopupShow(show);
}

void Win32BrowserView::OnPopupSize(const CefRect& rect) {
  if (OpenGlRenderer* renderer = GetRenderer()) renderer->SetPopupRect(rect);
}

void Win32BrowserView::OnCursorChange(void* cursor) {
  if (!window_ || !IsWindow(window_)) return;
  // The class cursor is what default WM_SETCURSOR handling restores when the mouse moves, so
  // SetCursor alone would not last. SetCursor is still needed to change the pointer at once.
  SetClassLongPtrW(window_, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
  SetCursor(static_cast<HCURSOR>(cursor));
}

// The two directions run in opposite order: the engine is woken before the window is shown, and
// told to stop only after the hide has been started. Without a browser host nothing happens, not
// even the base class call.
void Win32BrowserView::OnVisibilityChanged(bool visible) {
  CefRefPtr<CefBrowserHost> host = GetBrowserHost();
  if (!host) return;
  auto& manager = BrowserView::VisibilityManager::Instance();
  if (visible) {
    if (!IsOffscreen() && GetKind() != 1) ExtendFrame(window_);
    if (IsOffscreen()) host->WasHidden(false);
    manager.ShowNow(window_);
  } else {
    manager.HideSoftly(window_, this);
    if (IsOffscreen()) host->WasHidden(true);
  }
  BrowserView::OnVisibilityChanged(visible);
}

void Win32BrowserView::UpdateWindow() {
  // Sends a pending WM_PAINT straight away instead of waiting for the message queue.
  if (IsEffectivelyVisible()) ::UpdateWindow(window_);
}

// The order is the owner's filter, the check on synthesised mouse downs, the input handling's
// procedure, the view's own cases and finally the previous window procedure. Each path returns
// true with `result` set by whichever step answered.
bool Win32BrowserView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // A handler may drop the last other reference; none is taken while the view is being destroyed.
  CefRefPtr<Win32BrowserView> keep(refs_.load() > 0 ? this : nullptr);
  const bool wasInProcedure = inWindowProcedure_;
  inWindowProcedure_ = true;
  // Messages nest, so the earlier value is put back instead of false: when an inner message ends,
  // the outer one still counts as in the procedure. `restore` is declared after `keep` and so
  // destroyed before it, which means the flag is written while the view is still alive.
  struct Restore {
    bool& flag;
    bool value;
    ~Restore() { flag = value; }
  } restore{inWindowProcedure_, wasInProcedure};
  // A new size gives the window new buffers, whatever handles the message.
  if (message == WM_SIZE) {
    if (OpenGlRenderer* r = GetRenderer()) r->InvalidateFrame();
  }
  if (messageFilter_ && messageFilter_(message, wParam, lParam, result)) return true;
  if (message == SynthesizeMouseDownMessage()) {
    // Any process can post a registered message: only the plug-in's own requests are honoured.
    if (pendingMouseDowns_ <= 0) {
      result = 0;
      return true;
    }
    // The request is used up here, and the message then goes on to the procedure below.
    --pendingMouseDowns_;
  }
  if (Procedure() && Procedure()(*this, message, wParam, lParam, result)) return true;
  switch (message) {
    case WM_PAINT:
      if (GetRenderer()) {
        PAINTSTRUCT paint;
        // BeginPaint validates the update region. Without it Windows would keep sending WM_PAINT.
        // A windowed panel has no renderer and leaves painting to the previous procedure.
        BeginPaint(GetWindow(), &paint);
        RenderToWindow();
        EndPaint(GetWindow(), &paint);
        result = 0;
        return true;
      }
      break;
    case WM_SIZE:
      // Only an off-screen browser has to be told of its new size here. The message still goes on
      // to the previous procedure.
      if (IsOffscreen()) WasResized();
      break;
    case WM_DESTROY:
      BrowserView::VisibilityManager::Instance().OnWindowDestroyed(window_);
      break;
    default:
      break;
  }
  result = CallPrevious(message, wParam, lParam);
  return true;
}

}  // namespace kst::cef
