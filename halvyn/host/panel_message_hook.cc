// Routing of the main thread's mouse and keyboard messages by the propagation decision.
#include "panel_message_hook.h"

#include "host_glue.h"
#include "host_session.h"
#include "norvik/os_event.h"
#include "norvik/tooltip_manager.h"
#include "plugin_state.h"
#include "propagation_decision.h"
#include "velt_ui.h"
#include "win/win_view_support.h"

namespace kst::cef {

namespace {

// Hands the message to the host (External UI entry 15); what it does with it is its own.
void HandToHost(const MSG& message) {
  const IBExternalUISuite* ui = ib::gHostExternalUISuite;
  if (!ui || !ui->HandleMessage) return;
  int32_t handled = 0;
  // The handled result is not read: the routing functions blank the message after this call
  // whether or not the host used it.
  ui->HandleMessage(&message, &handled);
}

HWND WindowOf(const BrowserView& view) { return static_cast<HWND>(view.GetWindowHandle()); }

// The view may have closed while the runtime ran (notices pump it).
bool IsDeliverable(const BrowserView& view) {
  HWND window = WindowOf(view);
  return !view.IsClosed() && window && IsWindow(window);
}

template <typename Visitor>
void ForEachOpenView(Visitor&& visit) {
  std::shared_ptr<HostSession> session = GetCurrentSession();
  if (!session || !session->IsActive()) return;
  // The views are collected first and visited after the session's walk has ended, so a notice that
  // closes a view does not disturb that walk.
  std::vector<CefRefPtr<BrowserView>> views;
  session->ForEachBrowserView([&](BrowserView& view) {
    if (!view.IsClosed() && !view.IsSuspended()) views.push_back(&view);
    return true;
  });
  // Notices pump the runtime, which may close views: each is visited with a reference held.
  for (const CefRefPtr<BrowserView>& view : views)
    if (!view->IsClosed()) visit(*view);
}

void MapIntoView(MSG& message, HWND viewWindow) {
  // These macros keep the sign, which matters for points left of or above the window's client
  // area.
  POINT p{GET_X_LPARAM(message.lParam), GET_Y_LPARAM(message.lParam)};
  // Maps from the window the message still names, so this has to run before the caller replaces
  // message.hwnd.
  MapWindowPoints(message.hwnd, viewWindow, &p, 1);
  // The WORD casts keep the low 16 bits of a negative coordinate: -5 becomes 0xFFFB, which
  // GET_X_LPARAM reads back as -5.
  message.lParam = MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
}

}  // namespace

void NotifyExternalMouseEventFromContainer(BrowserView& view, const norvik::OSEvent& event,
                                           bool overContainer, int32_t part) {
  CefRefPtr<CefDictionaryValue> information = CefDictionaryValue::Create();
  if (overContainer) {
    CefRefPtr<CefDictionaryValue> target = CefDictionaryValue::Create();
    target->SetString("widgetType", "applicationContainer");
    // Part 2, which NotifyOutsideMouseEvent also uses for menu mode, reaches the page as "none",
    // just like part 0.
    target->SetString("partCode", part == 1 ? "windowDragArea" : "none");
    information->SetDictionary("target", target);
  }
  // Read against the panel window: the location is in its client pixels.
  norvik::OSEvent local(WindowOf(view), event.GetMsg());
  norvik::Point<int> at = local.GetLocalPosition();
  view.NotifyExternalMouseEvent(event.GetKind(), static_cast<uint32_t>(norvik::GetAsyncModifiers()),
                                norvik::Point<double>(at.x, at.y), event.GetClickCount(), information);
}

namespace {

void TellAllOfMouseEvent(norvik::OSEvent& event) {
  NotifyExternalMouseEventToAll(event.GetKind(), static_cast<uint32_t>(norvik::GetAsyncModifiers()),
                                event.GetGlobalPosition(), event.GetClickCount());
}

void TellAllOfKeyEvent(const norvik::OSEvent& event) {
  const int kind = event.GetKind();
  const bool stroke = kind == norvik::OSEvent::keyDown || kind == norvik::OSEvent::keyUp;
  const int32_t keyCode = stroke ? event.GetKeyCode() : 0;
  // The text is sent only when there is no key code. A flags-changed event carries neither, just
  // its kind and the modifiers.
  const std::string keyText = stroke && keyCode == 0 ? event.GetKeyText() : std::string();
  NotifyExternalKeyEventToAll(kind, static_cast<uint32_t>(norvik::GetAsyncModifiers()), keyCode, keyText);
}

}  // namespace

void NotifyOutsideMouseEvent(HWND window, norvik::OSEvent& event) {
  std::shared_ptr<HostSession> session = GetCurrentSession();
  if (!session || !session->IsActive()) return;
  VELTApplicationContainer container = GetApplicationContainer();
  // The message may name a child window, so its top-level ancestor is what gets compared with the
  // container.
  HWND root = window ? GetAncestor(window, GA_ROOT) : nullptr;
  const bool isContainer = root && reinterpret_cast<void*>(root) == reinterpret_cast<void*>(container);
  int32_t part = 0;
  if (isContainer) {
    // In menu mode the part is 2 without asking the container. Otherwise a failed query or a part
    // other than 1 and 2 leaves 0.
    if (IsThreadInMenuMode()) {
      part = 2;
    } else {
      norvik::Point<int> at = event.GetGlobalPosition();
      int32_t found = 0;
      if (VELTApplicationContainerGetPartForGlobalPoint(container, at.x, at.y, &found) == 0 &&
          (found == 1 || found == 2))
        part = found;
    }
  }
  ForEachOpenView([&](BrowserView& view) {
    // The view whose own window got the event is left out, since for it the event is not an
    // outside one.
    if (WindowOf(view) != window) NotifyExternalMouseEventFromContainer(view, event, isContainer, part);
  });
}

void RouteHookedMouseMessage(bool removed, MSG& message) {
  norvik::OSEvent event(message.hwnd, message);
  if (!HasActiveMainFramePanel()) {
    // Without an active main-frame panel nothing is rerouted. Notices go out only for messages
    // being removed from the queue, because a peeked message can come through again and would be
    // reported twice.
    if (removed && (event.IsMouseDown() || event.IsMouseMove())) NotifyOutsideMouseEvent(message.hwnd, event);
    return;
  }
  PropagationDecision decision = FindPointerPropagationAction(message, event);
  if (!decision.view || !WindowOf(*decision.view)) return;
  BrowserView& view = *decision.view;
  HWND viewWindow = WindowOf(view);
  bool forOther = message.hwnd != viewWindow;
  PropagationAction action = decision.action;

  if (message.message == WM_MOUSEWHEEL) {
    // WM_MOUSEWHEEL carries screen coordinates and goes to the focus window, so the pointer's
    // place over the panel has to be tested here.
    POINT p{GET_X_LPARAM(message.lParam), GET_Y_LPARAM(message.lParam)};
    if (ScreenToClient(viewWindow, &p) && view.HitTest(norvik::Point<double>(p.x, p.y))) {
      // Over the panel the wheel belongs to the view even if the decision was host or browser.
      // With forOther false and the action now 3 or 4, the host branch below is passed over and
      // the second branch is taken.
      if (action != kPropagateByAlphaNotify) action = kPropagateByAlpha;
      message.hwnd = viewWindow;
      forOther = false;
    }
  }

  if (action == kPropagateToHost && !forOther) {
    // The host gets the message once, on removal, while a peek is blanked as well. Writing WM_NULL
    // into the caller's MSG keeps the panel window from receiving the input too.
    if (removed) HandToHost(message);
    message.message = WM_NULL;
  } else if (action == kPropagateToBrowser || !forOther) {
    if (!removed) {
      message.message = WM_NULL;
    } else if (forOther && IsDeliverable(view)) {
      // A wheel message keeps its lParam, as its position is relative to the screen and not to a
      // window.
      if (message.message != WM_MOUSEWHEEL) MapIntoView(message, viewWindow);
      message.hwnd = viewWindow;
    }
  } else if (action == kPropagateByAlphaNotify && removed && GetCapture() != message.hwnd &&
             !event.IsMouseDown()) {
    // Reached only for a message to another window, which then goes on unchanged. Presses and
    // input to the window holding the capture are not reported here.
    TellAllOfMouseEvent(event);
  }
}

void RouteHookedKeyMessage(bool removed, MSG& message) {
  if (!HasActiveMainFramePanel()) return;
  norvik::OSEvent event(nullptr, message);
  PropagationDecision decision = FindKeyboardPropagationAction(message, event);
  if (!decision.view || !WindowOf(*decision.view)) return;
  BrowserView& view = *decision.view;
  HWND viewWindow = WindowOf(view);
  const bool forOther = message.hwnd != viewWindow;
  if (decision.action == kPropagateToHost && !forOther) {
    if (removed) HandToHost(message);
    message.message = WM_NULL;
  } else if (decision.action == kPropagateToBrowser || !forOther) {
    if (!removed) {
      message.message = WM_NULL;
      // Returning on a peek keeps the notice below to one per removed message.
      return;
    }
    // The notices come first and may close the view, so IsDeliverable has to be asked after them.
    // Key messages hold no position, so changing the window is enough to redirect them.
    TellAllOfKeyEvent(event);
    if (IsDeliverable(view)) message.hwnd = viewWindow;
  }
}

void RoutePanelHookMessage(int code, WPARAM removeFlag, MSG* message) {
  try {
    if (code != HC_ACTION || !message) return;
    const bool removed = (removeFlag & PM_REMOVE) != 0;
    const UINT id = message->message;
    // Non-client mouse messages lie outside this range and pass through unrouted.
    if (id >= WM_MOUSEFIRST && id <= WM_MOUSELAST) {
      if (id == WM_LBUTTONDOWN || id == WM_RBUTTONDOWN || id == WM_MBUTTONDOWN)
        norvik::TooltipManager::Get().Hide(true);
      RouteHookedMouseMessage(removed, *message);
    } else if (id >= WM_KEYFIRST && id <= WM_KEYLAST) {
      RouteHookedKeyMessage(removed, *message);
    }
  } catch (...) {
    // Routing never keeps the message from the next hook.
  }
}

LRESULT CALLBACK PanelMessageHook(int code, WPARAM removeFlag, LPARAM message) {
  RoutePanelHookMessage(code, removeFlag, reinterpret_cast<MSG*>(message));
  try {
    // Called after routing, so later hooks see the message as rewritten, with its new window or as
    // WM_NULL.
    return CallNextHookEx(GetPanelMessageHook(), code, removeFlag, message);
  } catch (...) {
    return 0;
  }
}

}  // namespace kst::cef
