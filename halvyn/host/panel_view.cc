// The windowless panel view and its owners.
#include "panel_view.h"

#include <cmath>

#include "cef_request_context.h"
#include "cef_runtime.h"
#include "norvik/exception.h"
#include "plugin_log.h"
#include "settings.h"

namespace kst::cef {

// Gives panels a windowless CEF browser and the owner objects that the registry holds. The factory
// turns a request into an EnginePanelOwner, whose Attach asks the client handler for a view, and
// PanelView answers CEF's questions about size and scale from its stored bounds. Parking and
// suspending share one count in the owner, and the view is told only when that count leaves or
// reaches zero. A scale that is not positive and finite becomes 1.
PanelView::PanelView(const BrowserViewRequest& request)
    : BrowserView(nullptr, request.owner, request.kind, request.url,
                  request.scale > 0 && std::isfinite(request.scale) ? request.scale : 1.0),
      bounds_(request.bounds) {}

// AdoptBrowser comes after CreateBrowserSync returns, so what CEF calls during creation runs
// before the view is given its browser.
CefRefPtr<PanelView> PanelView::Create(CefRefPtr<ClientHandler> handler, const BrowserViewRequest& request) {
  CefRefPtr<PanelView> view = new PanelView(request);
  CefWindowInfo info;
  info.SetAsWindowless(static_cast<CefWindowHandle>(request.parent), true);
  CefBrowserSettings settings;
  CefRefPtr<CefBrowser> browser =
      CefBrowserHost::CreateBrowserSync(info, handler.get(), request.url, settings, nullptr);
  if (!browser) return nullptr;
  view->AdoptBrowser(browser);
  view->SetVisible(request.visible);
  if (!request.visible) browser->GetHost()->WasHidden(true);
  return view;
}

// The bounds are stored first because GetViewRect reads them when CEF asks for the new size.
void PanelView::SetBounds(const norvik::Rect<double>& bounds) {
  bounds_ = bounds;
  WasResized();
}

norvik::Rect<int> PanelView::GetWindowBounds() const {
  norvik::Point<double> origin = PointToPixels(bounds_.origin);
  norvik::Point<double> size = PointToPixels(norvik::Point<double>(bounds_.size.width, bounds_.size.height));
  return norvik::Rect<int>(ToIntPoint(origin), norvik::Size<int>(ToIntPoint(size).x, ToIntPoint(size).y));
}

// The origin is 0, 0 wherever the panel lies, and the casts drop fractions: 300.7 by 200.2 gives
// 300 by 200.
bool PanelView::GetViewRect(CefRect& rect) {
  rect = CefRect(0, 0, static_cast<int>(bounds_.GetWidth()), static_cast<int>(bounds_.GetHeight()));
  return true;
}

// CEF paints the view's size times this factor, so 400 by 300 at 1.5 arrives in OnPaint as 600 by
// 450. The panel itself is reported as the screen and as its available area.
bool PanelView::GetScreenInfo(CefScreenInfo& info) {
  info.device_scale_factor = static_cast<float>(scale);
  info.depth = 32;
  info.depth_per_component = 8;
  info.rect = CefRect(0, 0, static_cast<int>(bounds_.GetWidth()), static_cast<int>(bounds_.GetHeight()));
  info.available_rect = info.rect;
  return true;
}

void PanelView::OnPaint(int elementType, const std::vector<CefRect>& dirtyRects, const void* buffer,
                        int width, int height) {
  ++paints_;
  BrowserView::OnPaint(elementType, dirtyRects, buffer, width, height);
}

// Loading state belongs to the whole browser, so there is no frame to filter by as in OnLoadStart
// and OnLoadEnd.
void PanelView::OnLoadingStateChange(bool loading, bool canGoBack, bool canGoForward) {
  loadEvents_.push_back(loading ? "loading" : "loaded");
  BrowserView::OnLoadingStateChange(loading, canGoBack, canGoForward);
}

void PanelView::OnLoadStart(CefRefPtr<CefFrame> frame) {
  if (frame && frame->IsMain()) loadEvents_.push_back("start");
  BrowserView::OnLoadStart(frame);
}

void PanelView::OnLoadEnd(CefRefPtr<CefFrame> frame, int) {
  if (frame && frame->IsMain()) loadEvents_.push_back("end");
}

void PanelView::OnVisibilityChanged(bool visible) {
  if (CefRefPtr<CefBrowserHost> host = GetBrowserHost()) host->WasHidden(!visible);
  BrowserView::OnVisibilityChanged(visible);
}

namespace {

// A panel owner over a windowless view: parking suspends the view (its page gives way to the default
// page), reopening resumes it with the new URL.
class EnginePanelOwner : public ApplicationFrameOwner, public std::enable_shared_from_this<EnginePanelOwner> {
 public:
  explicit EnginePanelOwner(const BrowserViewRequest& request) : request_(request), bounds_(request.bounds) {}
  // Separate from the constructor because shared_from_this works only once a shared_ptr holds the
  // object; MakeOwner calls it right after make_shared.
  void Attach() {
    CefRefPtr<ClientHandler> handler = RequireEngine();
    request_.owner = std::static_pointer_cast<BrowserViewOwner>(shared_from_this());
    CefRefPtr<BrowserView> view = handler->CreateBrowserView(request_);
    norvik::require(view != nullptr);
    view_ = view;
    if (request_.kind == 0) view_->SetHostedInWidget(0);
  }
  CefRefPtr<BrowserView> GetView() const override { return view_; }
  bool IsActive() const override { return suspendCount_ == 0; }
  norvik::Rect<double> GetBounds() const override { return bounds_; }
  void SetBounds(const norvik::Rect<double>& bounds) override {
    bounds_ = bounds;
    if (!view_) return;
    // The view may be the Windows form, which reads its size from its window.
    if (auto* panel = dynamic_cast<PanelView*>(view_.get())) {
      panel->SetBounds(bounds);
    } else {
      view_->WasResized();
    }
    view_->SendBoundsUpdate();
  }
  // The flag is set before Detach, so a nested Close returns at once. The local reference keeps
  // the view alive through the call.
  void Close() override {
    if (closed_) return;
    closed_ = true;
    if (CefRefPtr<BrowserView> view = view_) view->Detach();
  }
  void Park() override {
    if (suspendCount_ != 0 || !view_) return;
    suspendCount_ = 1;
    view_->Suspend(true);
  }
  // Page and bounds are set while the view is still suspended, then the count goes straight to 0,
  // even from 3, with one Suspend(false).
  void Reopen(const std::string& url, const norvik::Rect<double>& bounds) override {
    if (!view_ || suspendCount_ == 0) return;
    view_->LoadUrl(url.empty() ? GetDefaultPageUrl() : url);
    SetBounds(bounds);
    suspendCount_ = 0;
    view_->Suspend(false);
  }
  bool IsSuspended() const override { return suspendCount_ > 0; }
  // Calls nest: true, true, false leaves the count at 1 and the view has heard one Suspend(true);
  // the next false resumes it. A false at 0 changes nothing.
  void SetSuspended(bool suspended) override {
    if (!view_) return;
    uint32_t before = suspendCount_;
    if (suspended) {
      ++suspendCount_;
    } else if (suspendCount_ > 0) {
      --suspendCount_;
    }
    if ((before > 0) != (suspendCount_ > 0)) view_->Suspend(suspendCount_ > 0);
  }
  void UpdateFrame() override {}

 private:
  BrowserViewRequest request_;
  CefRefPtr<BrowserView> view_;
  norvik::Rect<double> bounds_;
  uint32_t suspendCount_ = 0;
  bool closed_ = false;
};

std::shared_ptr<EnginePanelOwner> MakeOwner(const BrowserViewRequest& request) {
  auto owner = std::make_shared<EnginePanelOwner>(request);
  owner->Attach();
  return owner;
}

}  // namespace

std::shared_ptr<ApplicationFrameOwner> EnginePanelOwnerFactory::CreateApplicationFrame(
    void* hostView, const std::string& url) {
  BrowserViewRequest request;
  request.url = url;
  request.parent = hostView;
  request.bounds = norvik::Rect<double>(0, 0, 800, 600);
  request.kind = 0;
  return MakeOwner(request);
}

// Request kind 1 stays 1 and kind 0 becomes 2, which leaves 0 to the application frame, the one
// kind that Attach marks as not hosted.
std::shared_ptr<BrowserViewOwner> EnginePanelOwnerFactory::CreatePanel(const PanelOwnerRequest& request) {
  if (request.kind != 0 && request.kind != 1) return nullptr;
  BrowserViewRequest view;
  view.url = request.url;
  view.parent = request.parent;
  view.bounds = request.bounds;
  view.kind = request.kind == 1 ? 1 : 2;
  view.scale = request.scale;
  view.visible = request.visible;
  return MakeOwner(view);
}

}  // namespace kst::cef
