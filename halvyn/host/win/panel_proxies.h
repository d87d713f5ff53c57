// The owners that place panels in the host on Windows: a panel embedded in a host window, a panel
// floating over a host widget, and the Windows form of the application frame's owner. Each makes its
// panel's Windows browser view, keeps the panel's bounds, places and shows the panel window, and
// parks, reopens and closes the panel. Host main thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "application_frame_proxy.h"
#include "host_session.h"
#include "win/host_event_handler.h"

namespace kst {

// A host-event handler bound to one Velt widget (whose handle is also its window handle).
class WidgetProxy : public HostEventHandler {
 public:
  // The widget's host-event target must exist (require).
  explicit WidgetProxy(VELTWidget widget);

  virtual void OnAttach() {}
  virtual int32_t OnWidgetEvent(uint32_t code, void* callContext, void* dictionary);
  virtual void OnEffectiveVisibilityChanged(bool visible) {}
  virtual double GetScaleFactor() const = 0;

  // A failed Velt call is a require failure.
  bool IsEffectivelyVisible() const;
  void SetWidget(VELTWidget widget);
  VELTWidget GetWidget() const { return widget_; }
  HWND GetWidgetWindow() const { return reinterpret_cast<HWND>(widget_); }

  // A proxy never deletes itself.
  bool OnTargetDeleted() override { return false; }
  int32_t HandleEvent(uint32_t code, VELTCallContext context, VELTDictionary dictionary) override;

 private:
  VELTWidget widget_ = nullptr;
};

// What embedded and overlay panels share: the view, the bounds in DIP relative to a reference window
// (the parent window, or the widget's window), parking and reopening.
class PanelProxy : public cef::BrowserViewOwner {
 public:
  ~PanelProxy() override;

  CefRefPtr<cef::BrowserView> GetView() const override { return view_; }
  void Close() override;
  void Reopen(const std::string& url, const norvik::Rect<double>& bounds) override;
  void Park() override;
  bool IsActive() const override { return suspendCount_ == 0; }
  norvik::Rect<double> GetBounds() const override { return bounds_; }
  // Bounds with a value that is not finite are refused (logged); negative sizes become 0.
  void SetBounds(const norvik::Rect<double>& bounds) override;
  CefRect GetWindowBounds() const override;
  void SetWindowBounds(const CefRect& bounds) override;
  void SetVisible(bool visible) override;

  virtual void OnSuspendChanged(bool suspended, bool wasSuspended);
  // Moves the panel window to the bounds when it is not there yet.
  virtual void Reposition();

  HWND GetPanelWindow() const;
  uint32_t GetSuspendCount() const { return suspendCount_; }
  // The bounds in screen pixels, and a screen rectangle back in DIP.
  norvik::Rect<int> DipToScreen(const norvik::Rect<double>& dip) const;
  norvik::Rect<double> ScreenToDip(const norvik::Rect<int>& screen) const;

 protected:
  struct AttachRequest {
    std::string url;
    HWND parent = nullptr;  // the parent window handed to the browser view
    int32_t kind = 1;
    double scale = 1.0;
    bool visible = true;
    bool offscreen = false;
    ib::json::JsonValue options{ib::json::JsonValue::Object()};
  };
  explicit PanelProxy(const norvik::Rect<double>& bounds);
  // Makes the view (runtime, client handler and view are each a require failure when missing) and
  // registers its window with the host when the host has none.
  void AttachView(const std::shared_ptr<cef::BrowserViewOwner>& self, const AttachRequest& request);
  virtual HWND ReferenceWindow() const = 0;
  virtual double Scale() const { return view_ ? view_->scale : 1.0; }
  virtual void ShowPanelWindow(bool visible) = 0;
  // After the window was moved (the overlay extends its DWM frame).
  virtual void AfterReposition() {}
  void SendBoundsNotice();

  std::weak_ptr<cef::BrowserViewOwner> self_;
  CefRefPtr<cef::BrowserView> view_;
  bool closed_ = false;
  uint32_t suspendCount_ = 0;
  norvik::Rect<double> bounds_;
};

// A panel inside a window the host names (browser window kind 1).
class EmbeddedProxy : public PanelProxy {
 public:
  static std::shared_ptr<EmbeddedProxy> Create(const std::string& url, HWND parent,
                                               const norvik::Rect<double>& bounds, double scale, bool visible,
                                               bool embeddedRendering, bool overlayRendering,
                                               const ib::json::JsonValue& options);
  explicit EmbeddedProxy(const norvik::Rect<double>& bounds) : PanelProxy(bounds) {}
  void Attach(const std::shared_ptr<EmbeddedProxy>& self, const std::string& url, HWND parent, double scale,
              bool visible, bool embeddedRendering, bool overlayRendering,
              const ib::json::JsonValue& options);
  HWND GetParentWindow() const { return parent_; }

 protected:
  HWND ReferenceWindow() const override { return parent_; }
  void ShowPanelWindow(bool visible) override;

 private:
  HWND parent_ = nullptr;
};

// A panel floating over a host widget (browser window kind 2), following the widget's moves.
class WindowOverlayProxy : public WidgetProxy, public PanelProxy {
 public:
  static std::shared_ptr<WindowOverlayProxy> Create(const std::string& url, VELTWidget widget,
                                                    const norvik::Rect<double>& bounds, double scale,
                                                    bool visible, bool overlayRendering,
                                                    const ib::json::JsonValue& options);
  WindowOverlayProxy(VELTWidget widget, const norvik::Rect<double>& bounds);

  double GetScaleFactor() const override { return PanelProxy::Scale(); }
  int32_t OnWidgetEvent(uint32_t code, void* callContext, void* dictionary) override;
  void Attach(const std::shared_ptr<WindowOverlayProxy>& self, const std::string& url, double scale,
              bool visible, bool overlayRendering, const ib::json::JsonValue& options);
  // Nothing when the rectangle is where the panel already is.
  void SetWindowBounds(const CefRect& bounds) override;

 protected:
  HWND ReferenceWindow() const override { return GetWidgetWindow(); }
  void ShowPanelWindow(bool visible) override;
  void AfterReposition() override;
};

// The Windows form of the application frame's owner: the main panel over the host's document dock.
class Win32ApplicationFrameProxy : public ApplicationFrameProxy, public WidgetProxy {
 public:
  static std::shared_ptr<Win32ApplicationFrameProxy> Create(VELTWidget window);
  explicit Win32ApplicationFrameProxy(VELTWidget window);
  ~Win32ApplicationFrameProxy() override;

  // The document dock in screen pixels; a zero rectangle without a dock.
  static CefRect GetDockBounds();

  void Attach(const std::shared_ptr<ApplicationFrameProxy>& self, VELTWidget frame) override;
  void UpdateFrame() override;
  void ShowFrame(bool visible) override;
  void GetFrameSize(double& width, double& height) override;
  CefRect GetWindowBounds() const override { return GetDockBounds(); }
  void AddFrameEvents(const uint32_t* codes, int count) override { AddEvents(codes, count); }

  int32_t OnWidgetEvent(uint32_t code, void* callContext, void* dictionary) override {
    return ApplicationFrameProxy::OnWidgetEvent(code, callContext, dictionary);
  }
  void OnEffectiveVisibilityChanged(bool visible) override {
    ApplicationFrameProxy::OnEffectiveVisibilityChanged(visible);
  }
  double GetScaleFactor() const override { return ApplicationFrameProxy::GetScaleFactor(); }

 private:
  HWND registered_ = nullptr;
};

// The owners the plug-in makes on Windows: registry kind 1 embedded, kind 0 overlay.
class Win32PanelOwnerFactory : public cef::PanelOwnerFactory {
 public:
  std::shared_ptr<cef::ApplicationFrameOwner> CreateApplicationFrame(void* hostView,
                                                                     const std::string& url) override;
  std::shared_ptr<cef::BrowserViewOwner> CreatePanel(const cef::PanelOwnerRequest& request) override;
};

// Makes the Windows owners the plug-in's panel owners.
void InstallWin32PanelOwners();

}  // namespace kst
