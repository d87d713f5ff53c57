// kst::ApplicationFrameProxy: the owner of the main panel that lies over the host's application frame.
// This is its platform-independent side; the platform's form adds the widget proxy and host-event
// handler (it overrides OnWidgetEvent, OnEffectiveVisibilityChanged and GetScaleFactor with the
// widget proxy's, and implements UpdateFrame, ShowFrame, GetFrameSize, GetWindowBounds and
// AddFrameEvents). Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "browser_view_owner.h"
#include "velt/velt.h"

namespace kst {

class ApplicationFrameProxy : public cef::ApplicationFrameOwner {
 public:
  static constexpr uint32_t kWidgetVisibilityChanged = 0x77657663;  // 'wevc'
  static constexpr uint32_t kWidgetLayoutChanged = 0x77696C6F;      // 'wilo'
  // What a handled widget event answers, so the event goes on to the next handler.
  static constexpr int32_t kPassEventOn = -9874;

  explicit ApplicationFrameProxy(VELTWidget frame);
  ~ApplicationFrameProxy() override;

  // ---- widget proxy side ----
  virtual int32_t OnWidgetEvent(uint32_t code, void* callContext, void* dictionary);
  virtual void OnEffectiveVisibilityChanged(bool visible);
  virtual double GetScaleFactor() const;
  // Puts the panel window over the frame.
  void UpdateFrame() override = 0;
  // Creates the frame's view; a missing runtime, client handler or view is a require failure that
  // leaves the proxy as it was.
  virtual void Attach(const std::shared_ptr<ApplicationFrameProxy>& self, VELTWidget frame);
  virtual void OnSuspendChanged(bool suspended, bool wasSuspended);
  virtual void ShowFrame(bool visible) = 0;
  virtual void GetFrameSize(double& width, double& height) = 0;
  // The frame widget is shown, all its ancestors too.
  virtual bool IsWidgetEffectivelyVisible() const;
  // Subscribes the frame widget's events (the platform's host-event handler).
  virtual void AddFrameEvents(const uint32_t* codes, int count) {}

  // ---- owner ----
  CefRefPtr<cef::BrowserView> GetView() const override { return view_; }
  void Close() override;
  // The main panel is never parked.
  void Reopen(const std::string&, const norvik::Rect<double>&) override {}
  void Park() override {}
  bool IsActive() const override { return true; }
  // Bounds belong to the host's frame: asking for them is a require failure.
  norvik::Rect<double> GetBounds() const override;
  void SetBounds(const norvik::Rect<double>& bounds) override;
  void SetWindowBounds(const CefRect& bounds) override;
  CefRect GetWindowBounds() const override = 0;
  void SetVisible(bool) override {}

  // ---- suspension (clamped at 0) ----
  bool IsSuspended() const override { return suspendCount_ > 0; }
  void SetSuspended(bool suspended) override;
  uint32_t GetSuspendCount() const { return suspendCount_; }
  bool IsFrameVisible() const;
  VELTWidget GetFrameWidget() const { return frame_; }
  void* GetFrameWindow() const { return frame_; }

 protected:
  void SetView(CefRefPtr<cef::BrowserView> view) { view_ = std::move(view); }

 private:
  VELTWidget frame_;
  std::weak_ptr<ApplicationFrameProxy> self_;
  CefRefPtr<cef::BrowserView> view_;
  uint32_t suspendCount_ = 0;
};

}  // namespace kst
