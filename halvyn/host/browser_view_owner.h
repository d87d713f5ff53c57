// kst::cef::BrowserViewOwner: what places a panel's browser view in the host (the application frame,
// an embedded widget or an overlay). The panel registry and the runtime hold owners by shared pointer.
#pragma once

#include <string>

#include "browser_view.h"
#include "norvik/geometry.h"

namespace kst::cef {

class BrowserViewOwner {
 public:
  virtual ~BrowserViewOwner() = default;
  // The owner's view; empty while it has none.
  virtual CefRefPtr<BrowserView> GetView() const = 0;
  virtual bool IsActive() const = 0;
  virtual norvik::Rect<double> GetBounds() const = 0;
  virtual void SetBounds(const norvik::Rect<double>& bounds) = 0;
  // Closes the panel for good.
  virtual void Close() = 0;
  // Suspends and hides the panel for later reuse.
  virtual void Park() = 0;
  // Shows a parked panel again with a new URL and bounds.
  virtual void Reopen(const std::string& url, const norvik::Rect<double>& bounds) = 0;
  // The panel's rectangle on the screen, in pixels; the bounds truncated unless the owner knows better.
  virtual CefRect GetWindowBounds() const {
    norvik::Rect<double> b = GetBounds();
    return CefRect(static_cast<int>(b.origin.x), static_cast<int>(b.origin.y), static_cast<int>(b.size.width),
                   static_cast<int>(b.size.height));
  }
  virtual void SetWindowBounds(const CefRect& bounds) {
    SetBounds(norvik::Rect<double>(bounds.x, bounds.y, bounds.width, bounds.height));
  }
  // Shows or hides the panel's window; the view calls it when its effective visibility changes.
  virtual void SetVisible(bool visible) {}
};

// The application frame's panel owner, which the runtime suspends and resumes with the host state.
class ApplicationFrameOwner : public BrowserViewOwner {
 public:
  virtual bool IsSuspended() const = 0;
  virtual void SetSuspended(bool suspended) = 0;
  // Puts the panel window over the host frame again.
  virtual void UpdateFrame() = 0;
};

}  // namespace kst::cef
