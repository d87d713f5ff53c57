// The process-wide tooltip service: callers say which text to show at which screen point, or that none
// is wanted; the service decides when the native tooltip appears, switches and disappears. Only the
// first Get is safe from any thread; everything else runs on the thread that made the instance (the
// host's main thread), whose message loop drives the delays.
#pragma once

#include <windows.h>

#include <string>

#include "norvik/geometry.h"

namespace norvik {

class TooltipManager {
 public:
  enum TooltipDelay { coldToHot = 0, hotToHot = 1, hotToCold = 2, autoHide = 3 };
  enum TooltipState { idle = 0, showPending = 1, shown = 2, switchPending = 3, hidePending = 4 };

  static TooltipManager& Get();

  // An empty text is Hide (false).
  virtual void ShowTooltip(const std::string& text, const Point<int>& screenPoint) = 0;
  virtual void Hide(bool immediately) = 0;
  virtual void Enable() = 0;
  // Empties both texts, goes idle and hides the native tooltip.
  virtual void Disable() = 0;
  virtual void StopTimer() = 0;
  // Hides the tooltip at once and destroys the service's windows (its delay timer's and the native
  // tooltip), for a module about to be unloaded; the next tooltip makes them again.
  virtual void ReleaseWindows() = 0;
  // Seconds; -1.0 for a kind outside TooltipDelay. A set delay counts from the next start.
  virtual double GetDelay(int kind) const = 0;
  // No range check: an autoHide of 0 or less keeps tooltips up until hidden.
  virtual void SetDelay(int kind, double seconds) = 0;
  virtual ~TooltipManager();

  virtual TooltipState GetState() const = 0;
  // The native tooltip window, null until the first tooltip was shown.
  virtual HWND GetWindow() const = 0;
};

}  // namespace norvik
