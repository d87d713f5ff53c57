// The windowless panel view and its owners.
#include "panel_view.h"

#include <cmath>

#include "cef_request_context.h"
#include "cef_runtime.h"
#include "norvik/exception.h"

namespace kst::cef {

PanelView::PanelView(void* parent, const norvik::Rect<double>& bounds, double scale)
    : parent_(parent), bounds_(bounds), scale_(scale > 0 && std::isfinite(scale) ? scale : 1.0) {}

CefRefPtr<PanelView> PanelView::Create(CefRefPtr<ClientHandler> handler, const BrowserViewRequest& request) {
  CefRefPtr<PanelView> view = new PanelView(request.parent, request.bounds, request.scale);
  CefWindowInfo info;
  info.SetAsWindowless(static_cast<CefWindowHandle>(request.parent), true);
  CefBrowserSettings settings;
  view->BrowserView::LoadUrl(request.url);
  view->BrowserView::SetVisible(request.visible);
  view->browser_ = CefBrowserHost::CreateBrowserSync(info, handler.get(), request.url, settings, nullptr);
  if (!view->browser_) return nullptr;
  if (!request.visible) view->browser_->GetHost()->WasHidden(true);
  return view;
}

bool PanelView::SendProcessMessage(CefRefPtr<CefProcessMessage> message) {
  return browser_ && !closing_ && browser_->SendProcessMessage(PID_RENDERER, message);
}

void PanelView::LoadUrl(const std::string& url) {
  BrowserView::LoadUrl(url);
  if (browser_ && !closing_) browser_->GetMainFrame()->LoadURL(url);
}

void PanelView::WasResized() {
  if (browser_ && !closing_) browser_->GetHost()->WasResized();
}

void PanelView::SetVisible(bool visible) {
  BrowserView::SetVisible(visible);
  if (browser_ && !closing_) browser_->GetHost()->WasHidden(!visible);
}

void PanelView::SetBounds(const norvik::Rect<double>& bounds) {
  bounds_ = bounds;
  WasResized();
}

bool PanelView::GetViewRect(CefRect& rect) {
  rect = CefRect(0, 0, static_cast<int>(bounds_.GetWidth()), static_cast<int>(bounds_.GetHeight()));
  return true;
}

bool PanelView::GetScreenInfo(CefScreenInfo& info) {
  info.device_scale_factor = static_cast<float>(scale_);
  info.depth = 32;
  info.depth_per_component = 8;
  info.rect = CefRect(0, 0, static_cast<int>(bounds_.GetWidth()), static_cast<int>(bounds_.GetHeight()));
  info.available_rect = info.rect;
  return true;
}

void PanelView::OnPaint(int, const std::vector<CefRect>&, const void*, int, int) { ++paints_; }

void PanelView::OnLoadingStateChange(bool loading, bool, bool) {
  loadEvents_.push_back(loading ? "loading" : "loaded");
}

void PanelView::OnLoadStart(CefRefPtr<CefFrame> frame) {
  if (frame && frame->IsMain()) loadEvents_.push_back("start");
}

void PanelView::OnLoadEnd(CefRefPtr<CefFrame> frame, int) {
  if (frame && frame->IsMain()) loadEvents_.push_back("end");
}

void PanelView::Detach() {
  CancelPendingContexts();
  CloseBrowser();
}

void PanelView::CloseBrowser() {
  if (!browser_ || closing_) return;
  closing_ = true;
  browser_->GetHost()->CloseBrowser(true);
}

namespace {

class EnginePanelOwner : public ApplicationFrameOwner {
 public:
  EnginePanelOwner(const BrowserViewRequest& request) : bounds_(request.bounds) {
    CefRefPtr<ClientHandler> handler = RequireEngine();
    CefRefPtr<BrowserView> view = handler->CreateBrowserView(request);
    norvik::require(view != nullptr);
    view_ = static_cast<PanelView*>(view.get());
  }
  CefRefPtr<BrowserView> GetView() const override { return view_.get(); }
  bool IsActive() const override { return active_; }
  norvik::Rect<double> GetBounds() const override { return bounds_; }
  void SetBounds(const norvik::Rect<double>& bounds) override {
    bounds_ = bounds;
    if (view_) view_->SetBounds(bounds);
  }
  void Close() override {
    active_ = false;
    if (CefRefPtr<PanelView> view = std::move(view_)) view->Detach();
    view_ = nullptr;
  }
  void Park() override {
    active_ = false;
    SetSuspended(true);
  }
  void Reopen(const std::string& url, const norvik::Rect<double>& bounds) override {
    active_ = true;
    SetSuspended(false);
    SetBounds(bounds);
    if (view_) view_->LoadUrl(url);
  }
  bool IsSuspended() const override { return suspended_; }
  void SetSuspended(bool suspended) override {
    if (suspended == suspended_ || !view_) return;
    suspended_ = suspended;
    view_->Suspend(suspended);
    view_->SetVisible(!suspended);
  }
  void UpdateFrame() override {}

 private:
  CefRefPtr<PanelView> view_;
  norvik::Rect<double> bounds_;
  bool active_ = true;
  bool suspended_ = false;
};

}  // namespace

std::shared_ptr<ApplicationFrameOwner> EnginePanelOwnerFactory::CreateApplicationFrame(
    void* hostView, const std::string& url) {
  BrowserViewRequest request;
  request.url = url;
  request.parent = hostView;
  request.bounds = norvik::Rect<double>(0, 0, 800, 600);
  request.kind = 1;
  return std::make_shared<EnginePanelOwner>(request);
}

std::shared_ptr<BrowserViewOwner> EnginePanelOwnerFactory::CreatePanel(const PanelOwnerRequest& request) {
  if (request.kind != 0 && request.kind != 1) return nullptr;
  BrowserViewRequest view;
  view.url = request.url;
  view.parent = request.parent;
  view.bounds = request.bounds;
  view.kind = request.kind == 1 ? 1 : 2;
  view.scale = request.scale;
  view.visible = request.visible;
  return std::make_shared<EnginePanelOwner>(view);
}

}  // namespace kst::cef
