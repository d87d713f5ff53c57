// The panel window the host knows (the External UI suite's panel window): the first live panel
// window registers, and when it goes the next live one takes over, so the host never keeps a window
// that is gone while panels remain. Also the check of bounds the host hands in. Main thread only.
#pragma once

#include <windows.h>

#include "norvik/geometry.h"

namespace kst {

// A panel window comes: registered with the host when the host has none.
void AddLivePanelWindow(HWND window);
// A panel window goes: when it is the host's, the next live one (or none) is registered instead.
void RemoveLivePanelWindow(HWND window);
size_t LivePanelWindowCount();

// Bounds from the host: false for any value that is not finite; negative sizes become 0 (empty
// bounds stay valid).
bool SanitizeBounds(norvik::Rect<double>& bounds);

}  // namespace kst
