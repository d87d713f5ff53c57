// The application frame proxy's platform-independent side.
#include "application_frame_proxy.h"

#include <windows.h>

#include "cef_runtime.h"
#include "client_handler.h"
#include "host_session.h"
#include "norvik/exception.h"
#include "plugin_log.h"
#include "plugin_state.h"
#include "settings.h"
#include "velt_ui.h"

namespace kst {

// Ties the main panel's browser view to the host's application frame. Attach creates the view,
// subscribes to frame events and applies the first visibility. After that, widget events and
// suspension both feed IsFrameVisible, which combines the suspend count with the widget's state.
// The view's own suspension follows the frame's, and Close or the destructor detaches it.
ApplicationFrameProxy::ApplicationFrameProxy(VELTWidget frame) : frame_(frame) {}

// Destructors must not let an exception out, so a failing Detach is swallowed.
ApplicationFrameProxy::~ApplicationFrameProxy() {
  if (view_) {
    try {
      view_->Detach();
    } catch (...) {
    }
  }
  view_ = nullptr;
}

bool ApplicationFrameProxy::IsWidgetEffectivelyVisible() const {
  bool visible = false;
  norvik::require(frame_ != nullptr && VELTWidgetGetEffectiveVisibility(frame_, &visible) == 0);
  return visible;
}

double ApplicationFrameProxy::GetScaleFactor() const { return view_ ? view_->scale : 1.0; }

void ApplicationFrameProxy::Attach(const std::shared_ptr<ApplicationFrameProxy>& self, VELTWidget frame) {
  std::shared_ptr<cef::HostSession> session = cef::EnsureRuntime();
  norvik::require(session != nullptr);
  CefRefPtr<cef::ClientHandler> handler = cef::GetClientHandler();
  norvik::require(handler != nullptr);
  self_ = self;
  frame_ = frame;
  double scale = GetWidgetScaleFactor(frame);
  double width = 1.0, height = 1.0;
  GetFrameSize(width, height);
  AppManifest manifest = LoadManifest();
  const PluginSettings& settings = GetSettings();
  bool visible = IsWindowVisible(static_cast<HWND>(GetFrameWindow())) == 1;

  cef::BrowserViewRequest request;
  // The aliasing constructor shares ownership with self but points at this object as an owner, so
  // self must be the pointer that owns this proxy.
  request.owner = std::shared_ptr<cef::BrowserViewOwner>(self, static_cast<cef::BrowserViewOwner*>(this));
  request.url = manifest.startUrl;
  request.bounds = norvik::Rect<double>(0, 0, width, height);
  request.parent = GetFrameWindow();
  request.kind = 0;
  request.scale = scale;
  request.visible = visible;
  request.offscreen = settings.useOsr;
  request.windowlessFrameRate = settings.osrFrameRate;
  request.copyFrameRate = settings.copyCompositorFrameRate;
  CefRefPtr<cef::BrowserView> view = handler->CreateBrowserView(request);
  norvik::require(view != nullptr);
  view_ = view;
  if (manifest.featureFlags.GetKind() == ib::json::JsonKind::Object)
    view_->SetFeatureFlags(manifest.featureFlags.GetObject());
  // Zero marks the main panel; the window commands and the cloaking functions test for it.
  view_->SetHostedInWidget(0);
  const uint32_t events[] = {kWidgetVisibilityChanged, kWidgetLayoutChanged};
  AddFrameEvents(events, 2);
  // Events report later changes only, so a frame that is already visible is shown by hand.
  if (visible) OnEffectiveVisibilityChanged(true);
}

// The argument is ignored because a visible widget may still be suspended.
void ApplicationFrameProxy::OnEffectiveVisibilityChanged(bool) { ShowFrame(IsFrameVisible()); }

bool ApplicationFrameProxy::IsFrameVisible() const {
  return suspendCount_ == 0 && IsWidgetEffectivelyVisible();
}

void ApplicationFrameProxy::SetSuspended(bool suspended) {
  uint32_t before = suspendCount_;
  if (suspended) {
    ++suspendCount_;
  } else if (suspendCount_ > 0) {
    --suspendCount_;
  } else {
    // Unbalanced: an unsigned count would wrap and suspend the frame for good.
    LogLine("the main panel was resumed more often than it was suspended; ignored");
  }
  // Only the steps between 0 and 1 count: two suspensions need two resumptions before the panel
  // returns.
  if ((before > 0) != (suspendCount_ > 0)) OnSuspendChanged(suspendCount_ > 0, before > 0);
}

void ApplicationFrameProxy::OnSuspendChanged(bool suspended, bool) {
  // On resume the view wakes before the frame is shown; on suspend the frame is hidden first, so
  // the view's change to the default page is not seen.
  if (!suspended && view_) view_->Suspend(false);
  ShowFrame(IsFrameVisible());
  if (suspended && view_) view_->Suspend(true);
}

int32_t ApplicationFrameProxy::OnWidgetEvent(uint32_t code, void*, void*) {
  if (code != kWidgetLayoutChanged || !view_) return kPassEventOn;
  if (IsFrameVisible()) {
    // The window is placed before the page hears its bounds and before the view is shown.
    UpdateFrame();
    view_->SendBoundsUpdate();
    view_->SetVisible(true);
    if (!GetModalDialogFlag()) view_->RefreshScreenInfo();
  } else {
    view_->SetVisible(false);
  }
  return kPassEventOn;
}

void ApplicationFrameProxy::Close() {
  if (view_) view_->Detach();
}

norvik::Rect<double> ApplicationFrameProxy::GetBounds() const { norvik::RequireFailed(); }

void ApplicationFrameProxy::SetBounds(const norvik::Rect<double>&) { norvik::require(false); }

void ApplicationFrameProxy::SetWindowBounds(const CefRect&) { norvik::require(false); }

}  // namespace kst
