// The propagation decision for one input message of the host's main thread: which action, and for
// which panel view. The message hook asks; only the host's main thread calls these.
#pragma once

#include <windows.h>

#include "browser_view.h"
#include "input_propagation.h"

namespace norvik {
class OSEvent;
}

namespace kst::cef {

struct PropagationDecision {
  PropagationAction action = kPropagationNoDecision;
  CefRefPtr<BrowserView> view;  // empty: no view concerned
};

// The application frame's panel is active, no dialog of the plug-in is open and the host is not
// modal through a dialog.
bool CanPropagateKeyboard(const BrowserView& view);
// The same, and the view is not synthesising a mouse down.
bool CanPropagatePointer(const BrowserView& view);

// Visits the open, not suspended views of the current host session (none without one).
PropagationDecision FindPointerPropagationAction(const MSG& message, const norvik::OSEvent& event);
PropagationDecision FindKeyboardPropagationAction(const MSG& message, const norvik::OSEvent& event);

// The thread is in a menu, system-menu or popup-menu mode.
bool IsThreadInMenuMode();

}  // namespace kst::cef
