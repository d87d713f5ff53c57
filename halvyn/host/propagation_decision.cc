// The decision per message: every open view of the session is asked in turn until one decides.
#include "propagation_decision.h"

#include "host_session.h"
#include "installed_menu.h"
#include "norvik/menu.h"
#include "norvik/os_event.h"
#include "plugin_state.h"

namespace kst::cef {

namespace {

// Finds the propagation action for one pointer or keyboard message. ForEachRoutableView hands the
// session's views to a PolicyActionFinderT, which remembers the view it last asked and stops at
// the first real action. General conditions, such as an open dialog, menu mode or a synthesized
// event, are settled before a view's own policy is consulted. When no view decides, the default of
// the last one asked applies, and presses and moves have a further fallback.
constexpr DWORD kMenuModes = GUI_INMENUMODE | GUI_SYSTEMMENUMODE | GUI_POPUPMENUMODE;

bool CanPropagate() { return HasActiveMainFramePanel() && !IsPluginDialogOpen() && !IsHostModalByDialog(); }

// Visits the open, not suspended views of the current host session.
template <typename Visitor>
void ForEachRoutableView(Visitor&& visit) {
  std::shared_ptr<HostSession> session = GetCurrentSession();
  if (!session || !session->IsActive()) return;
  session->ForEachBrowserView([&](BrowserView& view) {
    // True passes over this view and goes on to the next; false from the visitor ends the visit.
    if (view.IsClosed() || view.IsSuspended()) return true;
    return visit(view);
  });
}

// {native message, event, action, view}, applied to each view in turn until the action is set.
template <bool kPointer>
class PolicyActionFinderT {
 public:
  PolicyActionFinderT(const MSG& message, const norvik::OSEvent& event) : message_(message), event_(event) {}

  bool operator()(BrowserView& view) {
    // Views hosted in a widget are not asked and do not become decision.view.
    if (view.GetHostedInWidget() != 0) return true;
    decision.view = &view;
    decision.action = kPointer ? ForPointer(view) : ForKeyboard(view);
    return decision.action == kPropagationNoDecision;
  }

  PropagationDecision decision;

 private:
  PropagationAction ForPointer(BrowserView& view) const {
    // kPropagateByAlpha is itself a decision, so the visit ends here and later views are not
    // asked.
    if (!IsPointerEventKind(event_.GetKind()) || !CanPropagatePointer(view)) return kPropagateByAlpha;
    if (IsSynthesizedPointerEvent(event_)) return kPropagateToHost;
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    // Thread id 0 means the foreground thread; the call fails unless cbSize was set first.
    if (!GetGUIThreadInfo(0, &info)) return kPropagationNoDecision;
    if (info.flags & kMenuModes) return kPropagateToHost;
    HWND window = static_cast<HWND>(view.GetWindowHandle());
    // The position is read relative to this view's window and converted to screen coordinates for
    // the bounds test. A view that is not under the pointer gives no decision, which lets the next
    // one be asked.
    norvik::OSEvent local(window, message_);
    norvik::Point<int> client = local.GetLocalPosition();
    int screenX = 0, screenY = 0;
    if (!view.ViewToScreen(client.x, client.y, screenX, screenY)) return kPropagationNoDecision;
    if (!view.GetWindowBounds().Contains(norvik::Point<int>(screenX, screenY))) return kPropagationNoDecision;
    const norvik::Point<double> dip = view.PointToDip(norvik::Point<double>(client.x, client.y));
    return view.GetInputPropagation().GetPointerPolicy().FindAction(local, dip);
  }

  PropagationAction ForKeyboard(BrowserView& view) const {
    if (!IsKeyEventKind(event_.GetKind()) || !CanPropagateKeyboard(view)) return kPropagateByAlpha;
    if (IsSynthesizedKeyEvent(event_)) return kPropagateToHost;
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(0, &info)) return kPropagationNoDecision;
    if (info.flags & kMenuModes) return kPropagateToHost;
    if (const std::shared_ptr<norvik::Submenu>& menu = GetInstalledMenuContext()) {
      norvik::MenuShortcut shortcut;
      if (event_.GetShortcut(shortcut)) {
        if (norvik::MenuItem* item = menu->FindByShortcut(shortcut)) {
          const int id = item->GetCommandKind();
          // Command kinds 1 to 7 go by alpha, others to the host: 7 gives kPropagateByAlpha, 8
          // gives kPropagateToHost.
          return id >= 1 && id <= 7 ? kPropagateByAlpha : kPropagateToHost;
        }
        if (IsHostShortcut(shortcut)) return kPropagateToHost;
      }
    }
    return view.GetInputPropagation().GetKeyboardPolicy().FindAction(event_);
  }

  // Held by reference, so a finder must not outlive the call that made it.
  const MSG& message_;
  const norvik::OSEvent& event_;
};

CefRefPtr<BrowserView> FirstWidgetHostedView() {
  CefRefPtr<BrowserView> found;
  ForEachRoutableView([&](BrowserView& view) {
    if (view.GetHostedInWidget() == 0) return true;
    found = &view;
    return false;
  });
  return found;
}

}  // namespace

bool CanPropagateKeyboard(const BrowserView&) { return CanPropagate(); }

bool CanPropagatePointer(const BrowserView& view) {
  return CanPropagate() && view.GetSynthesizingMouseDown() == 0;
}

bool IsThreadInMenuMode() {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  return GetGUIThreadInfo(0, &info) && (info.flags & kMenuModes) != 0;
}

PropagationDecision FindPointerPropagationAction(const MSG& message, const norvik::OSEvent& event) {
  PolicyActionFinderT<true> finder(message, event);
  // Passed as an lvalue so that the visit works on this very object; a copy would take the
  // decision with it.
  ForEachRoutableView(finder);
  PropagationDecision& d = finder.decision;
  if (d.action == kPropagationNoDecision && d.view)
    d.action = d.view->GetInputPropagation().GetPointerPolicy().defaultAction;
  if (d.action == kPropagationNoDecision && (event.IsMouseDown() || event.IsMouseMove())) {
    // The view is empty here if no view outside a widget was asked, and it stays empty if there is
    // no hosted one either.
    if (!d.view) d.view = FirstWidgetHostedView();
    d.action = kPropagateByAlphaNotify;
  }
  return d;
}

// Unlike the pointer version this has no last fallback, so the result can remain
// kPropagationNoDecision.
PropagationDecision FindKeyboardPropagationAction(const MSG& message, const norvik::OSEvent& event) {
  PolicyActionFinderT<false> finder(message, event);
  ForEachRoutableView(finder);
  PropagationDecision& d = finder.decision;
  if (d.action == kPropagationNoDecision && d.view)
    d.action = d.view->GetInputPropagation().GetKeyboardPolicy().defaultAction;
  return d;
}

}  // namespace kst::cef
