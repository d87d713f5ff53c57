// The thread message hook of the host's main thread: every mouse and keyboard message is routed
// between the host and the panels before it is dispatched. Host main thread only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "cef_values.h"

namespace norvik {
class OSEvent;
}

namespace kst::cef {

class BrowserView;

// The WH_GETMESSAGE procedure: routes the message, then always passes it on to the next hook.
LRESULT CALLBACK PanelMessageHook(int code, WPARAM removeFlag, LPARAM message);

// The WH_GETMESSAGE procedure's routing of one message: mouse and keyboard messages of HC_ACTION,
// a button down hiding the tooltip first. Never throws; the procedure passes the message on after it.
void RoutePanelHookMessage(int code, WPARAM removeFlag, MSG* message);

// The hook's routing of one message it sees; `removed` is false for a peek. Acts on the host and the
// pages once per message, when it is removed; a peek only learns what the removal will do.
void RouteHookedMouseMessage(bool removed, MSG& message);
void RouteHookedKeyMessage(bool removed, MSG& message);

// Pointer input outside every panel while the application frame's panel is not active: the pages
// of the other views hear of it, with the host container's part under the point.
void NotifyOutsideMouseEvent(HWND window, norvik::OSEvent& event);

// The view's page hears of pointer input outside it; over the host's application container the part
// under the point comes with it.
void NotifyExternalMouseEventFromContainer(BrowserView& view, const norvik::OSEvent& event,
                                           bool overContainer, int32_t part);

}  // namespace kst::cef
