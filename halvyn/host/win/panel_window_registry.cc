// Live panel windows in the order they came.
#include "win/panel_window_registry.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host_glue.h"
#include "plugin_state.h"

namespace kst {
namespace {

// Keeps panel windows in order of arrival, without duplicates, and sees that the host holds one of
// them. Adding a window offers it only if the host has none; removing the one the host holds
// passes on the oldest remaining window that still exists, or null.
struct LiveTag;
std::vector<HWND>& Live() { return PerPluginLife<LiveTag, std::vector<HWND>>(); }

}  // namespace

void AddLivePanelWindow(HWND window) {
  if (!window) return;
  auto& live = Live();
  if (std::find(live.begin(), live.end(), window) == live.end()) live.push_back(window);
  if (!ib::ExternalUIGetSlot17Pointer()) ib::ExternalUICallSlot16(window);
}

void RemoveLivePanelWindow(HWND window) {
  auto& live = Live();
  // Erased before a successor is sought, so the window cannot be chosen to follow itself.
  live.erase(std::remove(live.begin(), live.end(), window), live.end());
  if (ib::ExternalUIGetSlot17Pointer() != window) return;
  HWND next = nullptr;
  for (HWND candidate : live) {
    // Dead handles are passed over but stay listed until they are removed.
    if (IsWindow(candidate)) {
      next = candidate;
      break;
    }
  }
  ib::ExternalUICallSlot16(next);
}

size_t LivePanelWindowCount() { return Live().size(); }

bool SanitizeBounds(norvik::Rect<double>& bounds) {
  // All four values are tested before any is changed, so a refused rectangle stays as it was.
  // Negative origins are kept; a width of -5 becomes 0.
  for (double v : {bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height}) {
    if (!std::isfinite(v)) return false;
  }
  bounds.size.width = std::max(bounds.size.width, 0.0);
  bounds.size.height = std::max(bounds.size.height, 0.0);
  return true;
}

}  // namespace kst
