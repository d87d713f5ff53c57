// Embedded, overlay and application frame panel owners on Windows.
#include "win/panel_proxies.h"

#include <dwmapi.h>

#include <cmath>

#include "cef_runtime.h"
#include "client_handler.h"
#include "norvik/exception.h"
#include "norvik/system_interfaces.h"
#include "plugin_log.h"
#include "settings.h"
#include "velt_ui.h"
#include "visibility_manager.h"
#include "win/panel_window_registry.h"
#include "win/win32_browser_view.h"

namespace kst {
namespace {

// Places panels in host windows, converting between stored DIP bounds and the screen pixels Win32
// works in. The factory picks an owner, whose Create builds it and then calls Attach, because
// making the browser view needs a shared pointer to a finished owner. New bounds are stored first
// and then applied by Reposition, which moves the window only if it is elsewhere. The application
// frame stores no bounds of its own and reads the host's document dock whenever it is placed.
// Closing takes the window off the live list before the view is detached.
constexpr UINT kPlaceFlags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;  // 0x214
// In DIP: a gap up to this size counts as no move, which absorbs floating-point error from
// dividing pixels by the scale.
constexpr double kSamePlace = 1e-4;

void ExtendFrame(HWND window) {
  // Margins of -1 make DWM extend the frame over the whole client area rather than along its
  // edges.
  const MARGINS all{-1, -1, -1, -1};
  DwmExtendFrameIntoClientArea(window, &all);
}

// NaN and infinities become 0, and large values are clamped before the cast, since converting an
// out-of-range double to int is undefined. Halves round away from zero: 2.5 gives 3 and -2.5 gives
// -3.
int RoundToInt(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::clamp(std::round(value), -2147483648.0, 2147483647.0));
}

// Maps points between a window's client area and the screen; a handle that is no window (a host
// widget without one) stands for the screen itself.
void MapPoints(HWND from, HWND to, POINT* points, UINT count) {
  if (from && !IsWindow(from)) from = nullptr;
  if (to && !IsWindow(to)) to = nullptr;
  // Checked after dead handles became null, so two handles that are not windows both mean the
  // screen and the points stay as they are.
  if (from == to) return;
  MapWindowPoints(from, to, points, count);
}

// Null for a missing view or one of another kind, so callers must test the result.
cef::Win32BrowserView* AsWindowsView(const CefRefPtr<cef::BrowserView>& view) {
  return dynamic_cast<cef::Win32BrowserView*>(view.get());
}

// Kind 1 is the embedded panel; the other kinds count as popups when they have a window to draw
// in, and only those get the extended DWM frame.
bool IsWindowedPopup(const cef::BrowserView& view) { return !view.IsOffscreen() && view.GetKind() != 1; }

}  // namespace

// ---- WidgetProxy ----

WidgetProxy::WidgetProxy(VELTWidget widget)
    : HostEventHandler(GetWidgetHostEventTarget(widget)), widget_(widget) {}

bool WidgetProxy::IsEffectivelyVisible() const {
  bool visible = false;
  // The null test comes first, so a deleted widget fails the require without a Velt call being
  // made on it.
  norvik::require(widget_ != nullptr && VELTWidgetGetEffectiveVisibility(widget_, &visible) == 0);
  return visible;
}

// Moves the event subscription target along with the handle; the same widget again leaves the
// target untouched.
void WidgetProxy::SetWidget(VELTWidget widget) {
  if (widget == widget_) return;
  widget_ = widget;
  SetTarget(GetWidgetHostEventTarget(widget));
}

int32_t WidgetProxy::OnWidgetEvent(uint32_t, void*, void*) { return kVELTEventNotHandled; }

int32_t WidgetProxy::HandleEvent(uint32_t code, VELTCallContext context, VELTDictionary dictionary) {
  // Cleared before anything else, so the visibility query below and OnWidgetEvent see no widget
  // once its target is deleted. The event is still passed on.
  if (code == kTargetDeleted) widget_ = nullptr;
  if (code == ApplicationFrameProxy::kWidgetVisibilityChanged && widget_)
    OnEffectiveVisibilityChanged(IsEffectivelyVisible());
  return OnWidgetEvent(code, context, dictionary);
}

// ---- PanelProxy ----

PanelProxy::PanelProxy(const norvik::Rect<double>& bounds) : bounds_(bounds) {
  // Values that are not finite give an empty rectangle instead of a failure, so bounds_ starts out
  // finite and without negative sizes.
  if (!SanitizeBounds(bounds_)) bounds_ = norvik::Rect<double>();
}

PanelProxy::~PanelProxy() {
  // Close does nothing if it already ran. An exception leaving a destructor would end the process,
  // so it is swallowed here.
  try {
    Close();
  } catch (...) {
  }
  view_ = nullptr;
  self_.reset();
}

HWND PanelProxy::GetPanelWindow() const {
  cef::Win32BrowserView* view = AsWindowsView(view_);
  return view ? view->GetPanelWindow() : nullptr;
}

void PanelProxy::AttachView(const std::shared_ptr<cef::BrowserViewOwner>& self,
                            const AttachRequest& request) {
  // Held weakly, so the owner does not keep itself alive through its own member.
  self_ = self;
  norvik::require(cef::EnsureRuntime() != nullptr);
  CefRefPtr<cef::ClientHandler> handler = cef::GetClientHandler();
  norvik::require(handler != nullptr);
  const PluginSettings& settings = GetSettings();
  cef::BrowserViewRequest view;
  view.owner = self;
  view.url = request.url;
  view.parent = request.parent;
  // The view is given only the size. Bounds of (40, 30, 300, 200) go in as (0, 0, 300, 200), and
  // Reposition applies the origin afterwards.
  view.bounds = norvik::Rect<double>(0, 0, bounds_.size.width, bounds_.size.height);
  view.kind = request.kind;
  view.scale = request.scale;
  view.visible = request.visible;
  view.offscreen = request.offscreen;
  view.windowlessFrameRate = settings.osrFrameRate;
  view.copyFrameRate = settings.copyCompositorFrameRate;
  view_ = handler->CreateBrowserView(view);
  norvik::require(view_ != nullptr);
  // Options of another JSON kind are ignored, leaving the view's flags as they were.
  if (request.options.GetKind() == ib::json::JsonKind::Object)
    view_->SetFeatureFlags(request.options.GetObject());
  view_->SetHostedInWidget(1);
  // A view without a panel window passes null here, which the registry ignores.
  AddLivePanelWindow(GetPanelWindow());
}

void PanelProxy::Close() {
  if (closed_) return;
  // Set before the work, so a second or nested Close returns at once.
  closed_ = true;
  // The host must not keep a window that is about to go while other panels live.
  RemoveLivePanelWindow(GetPanelWindow());
  // The local reference keeps the view alive until Detach returns, even if view_ is cleared
  // meanwhile.
  if (CefRefPtr<cef::BrowserView> view = view_) view->Detach();
}

// Works only on a parked panel that has a view; an active one keeps its page and bounds. The new
// bounds are stored but the window is not moved here.
void PanelProxy::Reopen(const std::string& url, const norvik::Rect<double>& bounds) {
  if (!view_ || suspendCount_ == 0) return;
  view_->LoadUrl(url.empty() ? GetDefaultPageUrl() : url);
  norvik::Rect<double> checked = bounds;
  if (SanitizeBounds(checked)) {
    bounds_ = checked;
  } else {
    LogLine("a reopened panel was given bounds that are not finite; it keeps its old ones");
  }
  // The panel wakes last, after the page load was requested and the bounds were settled.
  if (--suspendCount_ == 0) OnSuspendChanged(false, true);
}

// Parking a parked panel does nothing, so the count does not build up and a single Reopen undoes
// it.
void PanelProxy::Park() {
  if (suspendCount_ != 0) return;
  suspendCount_ = 1;
  OnSuspendChanged(true, false);
}

void PanelProxy::OnSuspendChanged(bool suspended, bool) {
  if (view_) view_->Suspend(suspended);
}

void PanelProxy::SendBoundsNotice() {
  if (view_) view_->SendBoundsUpdate();
}

void PanelProxy::SetBounds(const norvik::Rect<double>& bounds) {
  norvik::Rect<double> checked = bounds;
  if (!SanitizeBounds(checked)) {
    LogLine("panel bounds that are not finite were refused");
    return;
  }
  bounds_ = checked;
  // Sent here too because Reposition returns without a notice when the window already fits.
  SendBoundsNotice();
  Reposition();
}

norvik::Rect<int> PanelProxy::DipToScreen(const norvik::Rect<double>& dip) const {
  const double scale = Scale();
  // Both corners are rounded and the size is their difference, so panels that share an edge in DIP
  // share it in pixels. At scale 1.5, x 1 and width 1 give edges 2 and 3, a width of 1, where
  // rounding 1.5 by itself would give 2.
  POINT corners[2] = {{RoundToInt(dip.origin.x * scale), RoundToInt(dip.origin.y * scale)},
                      {RoundToInt((dip.origin.x + dip.size.width) * scale),
                       RoundToInt((dip.origin.y + dip.size.height) * scale)}};
  MapPoints(ReferenceWindow(), nullptr, corners, 2);
  return norvik::Rect<int>(corners[0].x, corners[0].y, corners[1].x - corners[0].x,
                           corners[1].y - corners[0].y);
}

// The reverse of DipToScreen, mapping in pixels first and dividing by the scale last. Fractions
// lost to rounding do not come back: at scale 1.5, DIP 1 becomes pixel 2, which returns as about
// 1.33.
norvik::Rect<double> PanelProxy::ScreenToDip(const norvik::Rect<int>& screen) const {
  POINT corners[2] = {{screen.origin.x, screen.origin.y},
                      {screen.origin.x + screen.size.width, screen.origin.y + screen.size.height}};
  MapPoints(nullptr, ReferenceWindow(), corners, 2);
  const double scale = Scale();
  return norvik::Rect<double>(corners[0].x / scale, corners[0].y / scale,
                              (corners[1].x - corners[0].x) / scale, (corners[1].y - corners[0].y) / scale);
}

CefRect PanelProxy::GetWindowBounds() const {
  const norvik::Rect<int> r = DipToScreen(bounds_);
  return CefRect(r.origin.x, r.origin.y, r.size.width, r.size.height);
}

void PanelProxy::SetWindowBounds(const CefRect& bounds) {
  // Stored relative to the reference window, so a later Reposition places the panel against
  // wherever that window then is.
  bounds_ = ScreenToDip(norvik::Rect<int>(bounds.x, bounds.y, bounds.width, bounds.height));
  SanitizeBounds(bounds_);
  SendBoundsNotice();
  Reposition();
}

void PanelProxy::Reposition() {
  HWND window = GetPanelWindow();
  if (window && IsWindow(window)) {
    RECT placed{};
    GetWindowRect(window, &placed);
    // The window's real place is compared, not a remembered one, so a move made by someone else is
    // noticed and corrected.
    const norvik::Rect<double> current = ScreenToDip(norvik::RectFromRECT(placed));
    auto same = [](double a, double b) { return std::fabs(a - b) <= kSamePlace; };
    const bool sameOrigin =
        same(current.origin.x, bounds_.origin.x) && same(current.origin.y, bounds_.origin.y);
    const bool sameSize =
        same(current.size.width, bounds_.size.width) && same(current.size.height, bounds_.size.height);
    if (sameOrigin && sameSize) return;
    const norvik::Rect<int> target = DipToScreen(bounds_);
    // Only the origin depends on the coordinate space; the size is in pixels either way. With a
    // parent's client area at screen (400, 250), a target of (500, 300) becomes (100, 50).
    POINT origin{target.origin.x, target.origin.y};
    // A child window is placed in its parent's client area, a popup on the screen.
    if (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) MapPoints(nullptr, GetParent(window), &origin, 1);
    // The flags keep the stacking order and the focus as they are. An unchanged origin or size is
    // masked out, so a plain move does not also resize the window.
    UINT flags = kPlaceFlags;
    if (sameOrigin) flags |= SWP_NOMOVE;
    if (sameSize) flags |= SWP_NOSIZE;
    SetWindowPos(window, nullptr, origin.x, origin.y, target.size.width, target.size.height, flags);
    // Runs only after a real move, never when the window was already in place.
    AfterReposition();
  } else if (view_) {
    // Without a living window there is nothing to place, so the view is only told that its size
    // may have changed.
    view_->WasResized();
  }
  SendBoundsNotice();
}

void PanelProxy::SetVisible(bool visible) {
  // Placed before it is shown, so the panel does not appear at its old position first. This also
  // catches up on moves skipped while it was hidden.
  if (visible) Reposition();
  HWND window = GetPanelWindow();
  if (!window) return;
  // The BOOL is turned into a bool before comparing, and a window already in the wanted state is
  // left alone.
  if ((IsWindowVisible(window) != FALSE) != visible) ShowPanelWindow(visible);
}

// ---- EmbeddedProxy ----

std::shared_ptr<EmbeddedProxy> EmbeddedProxy::Create(const std::string& url, HWND parent,
                                                     const norvik::Rect<double>& bounds, double scale,
                                                     bool visible, bool embeddedRendering,
                                                     bool overlayRendering,
                                                     const ib::json::JsonValue& options) {
  auto proxy = std::make_shared<EmbeddedProxy>(bounds);
  proxy->Attach(proxy, url, parent, scale, visible, embeddedRendering, overlayRendering, options);
  return proxy;
}

void EmbeddedProxy::Attach(const std::shared_ptr<EmbeddedProxy>& self, const std::string& url, HWND parent,
                           double scale, bool visible, bool, bool overlayRendering,
                           const ib::json::JsonValue& options) {
  // Set before the view is made because ReferenceWindow returns it, and every conversion between
  // DIP and screen depends on that window.
  parent_ = parent;
  AttachRequest request;
  request.url = url;
  request.parent = parent;
  request.kind = 1;
  request.scale = scale;
  request.visible = visible;
  request.offscreen = overlayRendering;
  request.options = options;
  AttachView(self, request);
  // A panel created hidden is not placed here; SetVisible places it when it is first shown.
  if (visible) {
    Reposition();
    SetVisible(true);
  }
}

void EmbeddedProxy::ShowPanelWindow(bool visible) {
  // SW_SHOWNA shows the window without activating it, so the host keeps the focus.
  ShowWindow(GetPanelWindow(), visible ? SW_SHOWNA : SW_HIDE);
}

// ---- WindowOverlayProxy ----

WindowOverlayProxy::WindowOverlayProxy(VELTWidget widget, const norvik::Rect<double>& bounds)
    : WidgetProxy(widget), PanelProxy(bounds) {}

std::shared_ptr<WindowOverlayProxy> WindowOverlayProxy::Create(const std::string& url, VELTWidget widget,
                                                               const norvik::Rect<double>& bounds,
                                                               double scale, bool visible,
                                                               bool overlayRendering,
                                                               const ib::json::JsonValue& options) {
  auto proxy = std::make_shared<WindowOverlayProxy>(widget, bounds);
  proxy->Attach(proxy, url, scale, visible, overlayRendering, options);
  return proxy;
}

void WindowOverlayProxy::Attach(const std::shared_ptr<WindowOverlayProxy>& self, const std::string& url,
                                double scale, bool visible, bool overlayRendering,
                                const ib::json::JsonValue& options) {
  // The hook runs before the view exists, so an override cannot rely on GetView or the panel
  // window.
  OnAttach();
  AttachRequest request;
  request.url = url;
  request.parent = GetWidgetWindow();
  request.kind = 2;
  request.scale = scale;
  request.visible = visible;
  request.offscreen = overlayRendering;
  request.options = options;
  AttachView(std::static_pointer_cast<cef::BrowserViewOwner>(self), request);
  const uint32_t events[] = {ApplicationFrameProxy::kWidgetVisibilityChanged,
                             ApplicationFrameProxy::kWidgetLayoutChanged};
  // Subscribed after the view is made, so a layout event finds a panel to move.
  AddEvents(events, 2);
  if (visible) SetVisible(true);
}

int32_t WindowOverlayProxy::OnWidgetEvent(uint32_t code, void*, void*) {
  // The widget test must come before IsEffectivelyVisible, which fails its require on a null
  // widget. Parked panels and hidden widgets are skipped, and the event is reported as not handled
  // even after a move.
  if (code == ApplicationFrameProxy::kWidgetLayoutChanged && GetWidget() && IsActive() &&
      IsEffectivelyVisible())
    Reposition();
  return kVELTEventNotHandled;
}

void WindowOverlayProxy::SetWindowBounds(const CefRect& bounds) {
  // Compared in pixels, so handing back the panel's own rectangle leaves the exact DIP bounds
  // alone instead of replacing them with values rounded on the way through pixels.
  if (bounds == GetWindowBounds()) return;
  PanelProxy::SetWindowBounds(bounds);
}

void WindowOverlayProxy::ShowPanelWindow(bool visible) {
  // Overlays are shown and hidden through the shared manager rather than by ShowWindow, unlike
  // embedded panels; a hide passes the view along with its window.
  auto& manager = cef::VisibilityManager::Instance();
  if (visible) {
    manager.ShowNow(GetPanelWindow());
  } else {
    manager.HideSoftly(GetPanelWindow(), view_.get());
  }
}

void WindowOverlayProxy::AfterReposition() {
  if (view_ && view_->IsEffectivelyVisible() && IsWindowedPopup(*view_)) ExtendFrame(GetPanelWindow());
}

// ---- Win32ApplicationFrameProxy ----

Win32ApplicationFrameProxy::Win32ApplicationFrameProxy(VELTWidget window)
    : ApplicationFrameProxy(window), WidgetProxy(window) {}

std::shared_ptr<Win32ApplicationFrameProxy> Win32ApplicationFrameProxy::Create(VELTWidget window) {
  auto proxy = std::make_shared<Win32ApplicationFrameProxy>(window);
  proxy->Attach(proxy, window);
  return proxy;
}

Win32ApplicationFrameProxy::~Win32ApplicationFrameProxy() {
  try {
    // Uses the handle saved in Attach, so the right window is taken off the list whatever the view
    // reports by now.
    RemoveLivePanelWindow(registered_);
  } catch (...) {
  }
  if (cef::Win32BrowserView* view = AsWindowsView(GetView())) view->SetMessageFilter(nullptr);
}

void Win32ApplicationFrameProxy::Attach(const std::shared_ptr<ApplicationFrameProxy>& self,
                                        VELTWidget frame) {
  // The base class must attach first: the view required on the next line, the filter and the
  // registered window all depend on it.
  ApplicationFrameProxy::Attach(self, frame);
  norvik::require(GetView() != nullptr);
  if (cef::Win32BrowserView* view = AsWindowsView(GetView())) {
    // Every message goes on to the panel's own handling.
    view->SetMessageFilter([](UINT, WPARAM, LPARAM, LRESULT&) { return false; });
    registered_ = view->GetPanelWindow();
    AddLivePanelWindow(registered_);
  }
}

// Any failing host call is a require failure, but a missing dock is an ordinary case and gives an
// empty rectangle. The dock's four numbers are read as x, y, width and height.
CefRect Win32ApplicationFrameProxy::GetDockBounds() {
  VELTApplicationContainer container = GetApplicationContainer();
  VELTDock dock = nullptr;
  norvik::require(VELTApplicationContainerGetDocumentDock(container, &dock) == 0);
  if (!dock) return CefRect();
  VELTRect global{};
  norvik::require(VELTApplicationContainerGetGlobalBounds(container, &global) == 0);
  int32_t bounds[4] = {};
  norvik::require(VELTDockGetGlobalBounds(dock, bounds) == 0);
  return CefRect(bounds[0], bounds[1], bounds[2], bounds[3]);
}

void Win32ApplicationFrameProxy::GetFrameSize(double& width, double& height) {
  // Pixels, not DIP, and both are 0 without a dock.
  const CefRect dock = GetDockBounds();
  width = dock.width;
  height = dock.height;
}

void Win32ApplicationFrameProxy::UpdateFrame() {
  cef::Win32BrowserView* view = AsWindowsView(GetView());
  if (!view || !view->GetPanelWindow()) return;
  const CefRect dock = GetDockBounds();
  // The dock rectangle is already in screen pixels and is used as it is, with no mapping to a
  // parent. Without a dock the window shrinks to nothing at the screen's origin.
  SetWindowPos(view->GetPanelWindow(), nullptr, dock.x, dock.y, dock.width, dock.height, kPlaceFlags);
  if (view->IsEffectivelyVisible() && IsWindowedPopup(*view)) ExtendFrame(view->GetPanelWindow());
}

void Win32ApplicationFrameProxy::ShowFrame(bool visible) {
  CefRefPtr<cef::BrowserView> view = GetView();
  if (!view) return;
  // The dock may have moved while the frame was hidden, so the window is placed again before the
  // view shows it.
  if (visible) UpdateFrame();
  view->SetVisible(visible);
}

// ---- factory ----

std::shared_ptr<cef::ApplicationFrameOwner> Win32PanelOwnerFactory::CreateApplicationFrame(
    void* hostView, const std::string&) {
  return Win32ApplicationFrameProxy::Create(static_cast<VELTWidget>(hostView));
}

std::shared_ptr<cef::BrowserViewOwner> Win32PanelOwnerFactory::CreatePanel(
    const cef::PanelOwnerRequest& request) {
  // The kind also tells what parent points to: a window for 1, a Velt widget for 0. These numbers
  // are not the view's kinds, as request kind 0 makes a view of kind 2.
  if (request.kind == 1) {
    return EmbeddedProxy::Create(request.url, static_cast<HWND>(request.parent), request.bounds,
                                 request.scale, request.visible, request.embeddedRendering,
                                 request.overlayRendering, request.options);
  }
  if (request.kind == 0) {
    return WindowOverlayProxy::Create(request.url, static_cast<VELTWidget>(request.parent), request.bounds,
                                      request.scale, request.visible, request.overlayRendering,
                                      request.options);
  }
  // Any other kind makes no owner, and the caller gets null.
  return nullptr;
}

void InstallWin32PanelOwners() { cef::SetPanelOwnerFactory(std::make_shared<Win32PanelOwnerFactory>()); }

}  // namespace kst
