// The message table of the panel window procedure.
#include "panel_window_procedure.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "browser_view.h"
#include "cef_pump.h"
#include "host_glue.h"
#include "norvik/device_event_source.h"
#include "norvik/system_interfaces.h"
#include "norvik/tooltip_manager.h"
#include "plugin_state.h"
#include "propagation_decision.h"

namespace kst::cef {

namespace {

// Translates the window messages of a panel into CEF input events and notices for its page.
// PanelWindowProc takes each message, with true meaning handled and false leaving it to the
// caller; it compares registered and pointer messages first, then runs the switch, then the mouse
// button range. The helpers share state kept in the view: a pending activation from button down to
// button up, and the releasing flag that tells a wanted capture release from a lost one. The
// values below are CEF's event flag bits.
constexpr uint32_t kCapsLock = 1, kShift = 2, kControl = 4, kAlt = 8, kLeftButton = 16, kMiddleButton = 32,
                   kRightButton = 64, kNumLock = 256, kKeyPad = 512, kIsLeft = 1024, kIsRight = 2048;

// GetKeyState reports a held key in the sign bit and a toggled lock in the lowest bit.
bool KeyDown(int virtualKey) { return GetKeyState(virtualKey) < 0; }
bool Toggled(int virtualKey) { return (GetKeyState(virtualKey) & 1) != 0; }

uint32_t LockModifiers() {
  return (Toggled(VK_NUMLOCK) ? kNumLock : 0) | (Toggled(VK_CAPITAL) ? kCapsLock : 0);
}

// The words are sign-extended because a captured mouse or a monitor left of the primary one gives
// negative coordinates: 0xFFFF is -1, not 65535.
POINT SignedPoint(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

CefMouseEvent MouseEventAt(BrowserView& view, POINT client, uint32_t modifiers) {
  const norvik::Point<double> dip = view.PointToDip(norvik::Point<double>(client.x, client.y));
  CefMouseEvent event;
  event.x = static_cast<int>(std::trunc(dip.x));
  event.y = static_cast<int>(std::trunc(dip.y));
  event.modifiers = modifiers;
  return event;
}

// {"location": [x, y]}: the client point on the screen, in DIP.
CefRefPtr<CefDictionaryValue> LocationInfo(PanelWindow& panel, POINT client) {
  ClientToScreen(panel.GetPanelWindow(), &client);
  CefMouseEvent dip = MouseEventAt(panel.GetView(), client, 0);
  CefRefPtr<CefListValue> location = CefListValue::Create();
  location->SetInt(0, dip.x);
  location->SetInt(1, dip.y);
  CefRefPtr<CefDictionaryValue> info = CefDictionaryValue::Create();
  info->SetList("location", location);
  return info;
}

CefRefPtr<CefBrowserHost> HostOf(BrowserView& view) { return view.GetBrowserHost(); }

bool IsHosted(BrowserView& view) { return view.GetHostedInWidget() != 0; }

void NotifyCaptureLost(BrowserView& view) {
  view.NotifyOS("mouseCaptureLost", CefDictionaryValue::Create(), true);
}

void HandleMouseMove(PanelWindow& panel, UINT message, WPARAM wParam, LPARAM lParam) {
  BrowserView& view = panel.GetView();
  const POINT client = SignedPoint(lParam);
  if (view.IsOffscreen()) {
    // Control always travels with off-screen moves.
    view.SendMouseMove(MouseEventAt(view, client, MouseEventModifiers(wParam) | kControl), false);
  } else {
    panel.CallPreviousProcedure(message, wParam, lParam);
  }
  // A pending activation means a button went down in this panel, so the page also hears of the
  // moves of that drag, in screen coordinates.
  if (view.HasPendingActivation() && !IsHosted(view))
    view.NotifyOS("globalMouseMove", LocationInfo(panel, client), true);
}

void HandleMouseButton(PanelWindow& panel, UINT message, WPARAM wParam, LPARAM lParam) {
  BrowserView& view = panel.GetView();
  HWND window = panel.GetPanelWindow();
  const bool up = message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP;
  // Read now, because the up branch clears it and the choice to send globalMouseUp below still
  // needs it.
  const bool hadPending = view.HasPendingActivation();
  if (!up) {
    SetCapture(window);
    view.MarkPendingActivation();
  } else {
    view.ClearPendingActivation();
    // ReleaseCapture sends WM_CAPTURECHANGED to this window before it returns, and the raised flag
    // keeps that message from telling the page mouseCaptureLost.
    panel.SetReleasingCapture(true);
    if (GetCapture() == window) ReleaseCapture();
    panel.SetReleasingCapture(false);
  }
  CefBrowserHost::MouseButtonType button = MBT_LEFT;
  // Down, up and double click of one button are consecutive message numbers: WM_RBUTTONUP, 0x205,
  // lies between 0x204 and 0x206.
  if (message >= WM_RBUTTONDOWN && message <= WM_RBUTTONDBLCLK) button = MBT_RIGHT;
  if (message >= WM_MBUTTONDOWN && message <= WM_MBUTTONDBLCLK) button = MBT_MIDDLE;
  const bool dbl = message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDBLCLK;
  const POINT client = SignedPoint(lParam);
  if (CefRefPtr<CefBrowserHost> host = HostOf(view))
    host->SendMouseClickEvent(MouseEventAt(view, client, MouseEventModifiers(wParam)), button, up,
                              dbl ? 2 : 1);
  if (IsHosted(view)) return;
  if (!up) {
    view.NotifyOS("globalMouseDown", LocationInfo(panel, client), true);
  } else if (hadPending) {
    view.NotifyOS("globalMouseUp", LocationInfo(panel, client), true);
  }
}

void HandleSize(PanelWindow& panel, WPARAM wParam) {
  BrowserView& view = panel.GetView();
  CefRefPtr<CefBrowserHost> host = HostOf(view);
  if (!host || view.IsSuspended() || wParam == SIZE_MINIMIZED) return;
  const bool visible = IsWindowVisible(panel.GetPanelWindow());
  if (visible) PumpCef(1, 0);
  host->WasResized();
  // The wait lets the new frame arrive; inside a pump it could only sleep.
  if (!visible || IsHosted(view) || IsPumpingCef()) return;
  // With 10 ms sleeps this is at most about eight pumps, and whoever resized the window waits that
  // long.
  const ULONGLONG deadline = GetTickCount64() + 80;
  while (GetTickCount64() < deadline) {
    PumpCef(1, 0);
    Sleep(10);
  }
}

// The page gets its one notice from here, since the flag mutes the WM_CAPTURECHANGED that
// ReleaseCapture sends. The flag comes down in a destructor, so that happens on the early return
// and on a throw too.
void HandleCancelMode(PanelWindow& panel) {
  BrowserView& view = panel.GetView();
  panel.SetReleasingCapture(true);
  struct Lower {
    PanelWindow& panel;
    ~Lower() { panel.SetReleasingCapture(false); }
  } lower{panel};
  if (GetCapture() != panel.GetPanelWindow()) return;
  ReleaseCapture();
  NotifyCaptureLost(view);
  if (CefRefPtr<CefBrowserHost> host = HostOf(view)) host->SendCaptureLostEvent();
}

// The host's own mouse down at a point the plug-in asked for; the view's pointer routing stays off
// meanwhile and is back on whatever the host does.
void SynthesizeMouseDown(BrowserView& view, WPARAM wParam, LPARAM lParam) {
  const int32_t flags = static_cast<int32_t>(wParam & 7);
  const POINT p = SignedPoint(lParam);
  int32_t& synthesizing = view.SynthesizingMouseDown();
  // A count rather than a flag, so a nested synthesized click does not turn routing back on while
  // the outer one still runs.
  ++synthesizing;
  struct Lower {
    int32_t& count;
    ~Lower() {
      if (count > 0) --count;
    }
  } lower{synthesizing};
  const IBExternalUISuite* ui = ib::gHostExternalUISuite;
  if (ui && ui->SynthesizeMouseDown) ui->SynthesizeMouseDown(1, p.x, p.y, flags);
}

// One source serves all panels; the first pointer message of a subscribed view creates it.
std::shared_ptr<norvik::hip::DeviceEventSourceWin8>& PointerSource() {
  static std::shared_ptr<norvik::hip::DeviceEventSourceWin8> source;
  return source;
}

// Touch contacts become "touch" notices; pen and mouse pointers go on.
bool HandleTouch(PanelWindow& panel, UINT message, WPARAM wParam, LPARAM lParam) {
  BrowserView& view = panel.GetView();
  POINTER_INPUT_TYPE type = PT_POINTER;
  // A failed query leaves the type at PT_POINTER, so the message is not taken for touch. The low
  // word of wParam is the pointer id.
  if (!norvik::DynamicGetPointerType(LOWORD(wParam), &type)) type = PT_POINTER;
  std::shared_ptr<norvik::hip::DeviceEventSourceWin8>& source = PointerSource();
  if (!source) source = norvik::hip::DeviceEventSourceWin8::Create(nullptr, panel.GetPanelWindow());
  if (!source || type != PT_TOUCH) return false;
  std::shared_ptr<norvik::hip::TouchDeviceEvent> event =
      source->MakeEvent(panel.GetPanelWindow(), message, wParam, lParam);
  if (!event) return false;
  double scaleX = 1, scaleY = 1;
  std::vector<norvik::hip::TouchPoint> points =
      norvik::hip::MapTouchPoints(event->GetTouchPoints(), event->GetDeviceInfo(), scaleX, scaleY);
  CefRefPtr<CefListValue> touches = CefListValue::Create();
  touches->SetSize(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    CefRefPtr<CefDictionaryValue> position = CefDictionaryValue::Create();
    const norvik::Point<double> dip = view.PointToDip(points[i].position);
    position->SetDouble("x", dip.x);
    position->SetDouble("y", dip.y);
    CefRefPtr<CefDictionaryValue> touch = CefDictionaryValue::Create();
    touch->SetInt("touchID", points[i].id);
    touch->SetInt("phase", points[i].phase);
    touch->SetDictionary("position", position);
    touches->SetDictionary(i, touch);
  }
  CefRefPtr<CefDictionaryValue> info = CefDictionaryValue::Create();
  info->SetInt("kind", event->GetKind());
  info->SetInt("id", event->GetSequenceNumber());
  info->SetInt("phase", event->GetAction());
  info->SetDouble("time", event->GetTimestamp());
  info->SetList("touches", touches);
  info->SetDouble("xScaleFactor", scaleX);
  info->SetDouble("yScaleFactor", scaleY);
  NotifyTouch(view, "touch", info);
  return true;
}

// The two ranges take update, down and up only; WM_POINTERCAPTURECHANGED lies outside them and
// reaches the switch.
bool IsPointerMessage(UINT message) {
  return (message >= WM_NCPOINTERUPDATE && message <= WM_NCPOINTERUP) ||
         (message >= WM_POINTERUPDATE && message <= WM_POINTERUP);
}

// A shorter string stops the loop at its own terminator, which differs from the expected
// character, so nothing past its end is read. The last test refuses longer strings.
bool IsSettingText(LPARAM lParam, const char16_t* text) {
  const auto* given = reinterpret_cast<const char16_t*>(lParam);
  if (!given) return false;
  for (; *text; ++text, ++given)
    if (*given != *text) return false;
  return *given == 0;
}

}  // namespace

// Windows gives the same number to whoever registers the same string, but it is known only at run
// time and so cannot be a case label.
UINT DoWorkMessage() {
  static const UINT id = RegisterWindowMessageA("com.vantrel.kst.DoWork");
  return id;
}

UINT SynthesizeMouseDownMessage() {
  static const UINT id = RegisterWindowMessageA("com.vantrel.kst.synthesize.mousedown");
  return id;
}

// wParam carries no Alt bit, so Alt is read from the keyboard. For example, Shift with the left
// button is wParam 5 and gives 2 + 16 = 18 when Alt and the locks are off.
uint32_t MouseEventModifiers(WPARAM wParam) {
  uint32_t m = LockModifiers();
  if (KeyDown(VK_MENU)) m |= kAlt;
  if (wParam & MK_SHIFT) m |= kShift;
  if (wParam & MK_CONTROL) m |= kControl;
  if (wParam & MK_LBUTTON) m |= kLeftButton;
  if (wParam & MK_MBUTTON) m |= kMiddleButton;
  if (wParam & MK_RBUTTON) m |= kRightButton;
  return m;
}

uint32_t KeyEventModifiers(WPARAM virtualKey, LPARAM lParam) {
  uint32_t m = LockModifiers();
  if (KeyDown(VK_SHIFT)) m |= kShift;
  if (KeyDown(VK_CONTROL)) m |= kControl;
  if (KeyDown(VK_MENU)) m |= kAlt;
  // Bit 24 marks an extended key. The number pad's Enter has it and the main one does not, while
  // for the arrows and their neighbours it is the reverse: VK_LEFT without it comes from the pad
  // and gets kKeyPad.
  const bool extended = (lParam & (1 << 24)) != 0;
  // Left wins when both are held, and 0 results when neither is, as on the release of the last
  // one.
  auto leftOrRight = [&](int left, int right) {
    return KeyDown(left) ? kIsLeft : KeyDown(right) ? kIsRight : 0;
  };
  switch (virtualKey) {
    case VK_RETURN:
      if (extended) m |= kKeyPad;
      break;
    case VK_SHIFT:
      m |= leftOrRight(VK_LSHIFT, VK_RSHIFT);
      break;
    case VK_CONTROL:
      m |= leftOrRight(VK_LCONTROL, VK_RCONTROL);
      break;
    case VK_MENU:
      m |= leftOrRight(VK_LMENU, VK_RMENU);
      break;
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
      if (!extended) m |= kKeyPad;
      break;
    case VK_LWIN:
      m |= kIsLeft;
      break;
    case VK_RWIN:
      m |= kIsRight;
      break;
    case VK_CLEAR:
    case VK_MULTIPLY:
    case VK_ADD:
    case VK_SUBTRACT:
    case VK_DECIMAL:
    case VK_DIVIDE:
    case VK_NUMLOCK:
      m |= kKeyPad;
      break;
    default:
      if (virtualKey >= VK_NUMPAD0 && virtualKey <= VK_NUMPAD9) m |= kKeyPad;
      break;
  }
  return m;
}

// For a message outside these six the event is left untouched, so the caller must pass one of
// them.
void MakeCefKeyEvent(UINT message, WPARAM wParam, LPARAM lParam, CefKeyEvent& event) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      event.type = KEYEVENT_RAWKEYDOWN;
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      event.type = KEYEVENT_KEYUP;
      break;
    case WM_CHAR:
    case WM_SYSCHAR:
      event.type = KEYEVENT_CHAR;
      break;
    default:
      return;
  }
  event.windows_key_code = static_cast<int>(wParam);
  event.native_key_code = static_cast<int>(lParam);
  // A character message carries a character, not a key: 'a' is not the number pad's 1, so only the
  // held keys and the locks count.
  const bool character = event.type == KEYEVENT_CHAR;
  event.modifiers = character ? KeyEventModifiers(0, 0) : KeyEventModifiers(wParam, lParam);
  event.is_system_key = message == WM_SYSKEYDOWN || message == WM_SYSKEYUP || message == WM_SYSCHAR;
}

// WindowFromPoint skips a layered, transparent window, which makes the window below answer. The
// destructor puts the old style back after the return value is found, if the window still exists.
HWND WindowFromPointExcluding(HWND window, POINT screen) {
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
  SetWindowLongPtrW(window, GWL_EXSTYLE, style | WS_EX_LAYERED | WS_EX_TRANSPARENT);
  struct Restore {
    HWND window;
    LONG_PTR style;
    ~Restore() {
      if (IsWindow(window)) SetWindowLongPtrW(window, GWL_EXSTYLE, style);
    }
  } restore{window, style};
  return WindowFromPoint(screen);
}

bool IsForegroundWindowOnThisThread() {
  HWND foreground = GetForegroundWindow();
  return foreground && GetWindowThreadProcessId(foreground, nullptr) == GetCurrentThreadId();
}

// The mode decides first: 0 or 3 asks the view about the point, 2 claims it, and others let it
// through. A hosted view that would let it through then looks at the window below. With the panel
// in process 10 and that window in process 20, the panel claims the point if the window's root is
// in 10 and lets it through if the root is in 20.
LRESULT HitTestWindow(PanelWindow& panel, LPARAM lParam) {
  BrowserView& view = panel.GetView();
  HWND window = panel.GetPanelWindow();
  const POINT screen = SignedPoint(lParam);
  const int32_t mode = CanPropagatePointer(view) ? view.GetPointerPropagationMode() : 0;
  LRESULT hit = HTTRANSPARENT;
  if (mode == 0 || mode == 3) {
    POINT client = screen;
    ScreenToClient(window, &client);
    hit = view.HitTest(norvik::Point<double>(client.x, client.y)) ? HTCLIENT : HTTRANSPARENT;
  } else if (mode == 2) {
    hit = HTCLIENT;
  }
  if (hit != HTTRANSPARENT || !IsHosted(view)) return hit;
  HWND under = panel.WindowFromPointExcluding(screen);
  if (!under) return HTTRANSPARENT;
  if (under == window) return HTCLIENT;
  DWORD panelProcess = 0, underProcess = 0, rootProcess = 0;
  GetWindowThreadProcessId(window, &panelProcess);
  GetWindowThreadProcessId(under, &underProcess);
  if (underProcess == panelProcess) return HTTRANSPARENT;
  HWND root = GetAncestor(under, GA_ROOT);
  if (root) GetWindowThreadProcessId(root, &rootProcess);
  return root && rootProcess == panelProcess ? HTCLIENT : HTTRANSPARENT;
}

// Only some branches write result; the others leave the caller's value in it. Without a browser
// host, mouse input is left to the caller, while key messages are still taken.
bool PanelWindowProc(PanelWindow& panel, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  const UINT doWork = DoWorkMessage();
  const UINT synthesize = SynthesizeMouseDownMessage();
  BrowserView& view = panel.GetView();
  HWND window = panel.GetPanelWindow();
  CefRefPtr<CefBrowserHost> host = HostOf(view);

  if (message == doWork) {
    // Any process can post it: the work runs only through the guarded pump, never inside one.
    if (!IsPumpingCef()) PumpCef(1, 0);
    return true;
  }
  if (message == synthesize) {
    SynthesizeMouseDown(view, wParam, lParam);
    return true;
  }
  if (IsPointerMessage(message))
    return view.IsTouchSubscribed() && HandleTouch(panel, message, wParam, lParam);

  switch (message) {
    case WM_NCHITTEST:
      result = HitTestWindow(panel, lParam);
      return true;
    case WM_ERASEBKGND:
    case WM_ENABLE:
      // Nonzero tells Windows that the background is dealt with; the view draws in WM_PAINT.
      result = 1;
      return true;
    case WM_SIZE:
      HandleSize(panel, wParam);
      return true;
    case WM_SETFOCUS:
      if (!panel.IsDetaching()) view.SetFocused(true);
      return false;
    case WM_KILLFOCUS:
      // wParam is the window that gains the focus; if that is this panel, nothing was lost.
      if (reinterpret_cast<HWND>(wParam) != window) view.SetFocused(false);
      return false;
    case WM_PAINT:
      panel.PaintWindow();
      result = 0;
      return true;
    case WM_SETTINGCHANGE: {
      if (!IsSettingText(lParam, u"ConvertibleSlateMode")) return false;
      CefRefPtr<CefDictionaryValue> info = CefDictionaryValue::Create();
      // The metric is 0 in slate mode, so the page gets true for a tablet posture.
      info->SetBool("convertibleSlateMode", GetSystemMetrics(SM_CONVERTIBLESLATEMODE) == 0);
      view.NotifyOS("convertibleSlateModeChanged", info, true);
      return true;
    }
    case WM_ACTIVATEAPP:
      if (wParam == 1) {
        norvik::TooltipManager::Get().Enable();
      } else {
        norvik::TooltipManager::Get().Disable();
      }
      view.NotifyActivation(wParam == 1);
      return false;
    case WM_CANCELMODE:
      if (!panel.IsReleasingCapture()) HandleCancelMode(panel);
      return false;
    case WM_MOUSEACTIVATE:
      if (!IsHosted(view)) return false;
      // MA_NOACTIVATE lets the click through without activating the panel; MA_ACTIVATEANDEAT
      // activates it and drops the click.
      result = panel.IsForegroundOnThisThread() ? MA_NOACTIVATE : MA_ACTIVATEANDEAT;
      return true;
    case WM_DISPLAYCHANGE:
      view.RefreshScreenInfo();
      view.NotifyOS("displayConfigurationChanged", CefDictionaryValue::Create(), true);
      return false;
    case WM_MOUSEWHEEL: {
      if (!host) return false;
      POINT client = SignedPoint(lParam);
      // Wheel messages carry screen coordinates, unlike the move and button messages. The delta is
      // the high word of wParam, which the modifier tests do not touch; one notch is 120.
      ScreenToClient(window, &client);
      host->SendMouseWheelEvent(MouseEventAt(view, client, MouseEventModifiers(wParam)), 0,
                                GET_WHEEL_DELTA_WPARAM(wParam));
      return true;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      if (host) {
        CefKeyEvent event;
        MakeCefKeyEvent(message, wParam, lParam, event);
        host->SendKeyEvent(event);
      }
      result = 0;
      return true;
    case WM_CHAR:
      if (host) {
        CefKeyEvent event;
        event.type = KEYEVENT_CHAR;
        // Alt comes from bit 29 of lParam, the context code of this message, and the locks are not
        // included.
        event.modifiers = (KeyDown(VK_SHIFT) ? kShift : 0) | (KeyDown(VK_CONTROL) ? kControl : 0) |
                          ((lParam & (1 << 29)) ? kAlt : 0);
        event.windows_key_code = static_cast<int>(wParam);
        event.native_key_code = static_cast<int>(lParam);
        event.is_system_key = 0;
        host->SendKeyEvent(event);
      }
      result = 0;
      return true;
    case WM_MOUSEMOVE:
      if (!host) return false;
      HandleMouseMove(panel, message, wParam, lParam);
      return true;
    case WM_CAPTURECHANGED:
      // lParam is the new capture window. Any other than this one ends the press, so a later
      // button up sends no globalMouseUp.
      if (reinterpret_cast<HWND>(lParam) == window) return false;
      view.ClearPendingActivation();
      if (!panel.IsReleasingCapture()) NotifyCaptureLost(view);
      if (host) host->SendCaptureLostEvent();
      return false;
    case WM_POINTERCAPTURECHANGED:
      if (view.IsTouchSubscribed()) {
        CefRefPtr<CefDictionaryValue> info = CefDictionaryValue::Create();
        // An empty touch list with the canceled phase ends whatever touches the page was
        // following.
        info->SetInt("phase", norvik::hip::phaseCanceled);
        info->SetDouble("time", norvik::hip::SystemTimeSeconds());
        info->SetList("touches", CefListValue::Create());
        NotifyTouch(view, "touch", info);
      }
      return false;
    default:
      break;
  }
  // The range runs from 0x201 to 0x209; WM_MOUSEMOVE at 0x200 and WM_MOUSEWHEEL at 0x20A lie just
  // outside it.
  if (message >= WM_LBUTTONDOWN && message <= WM_MBUTTONDBLCLK) {
    if (!host) return false;
    HandleMouseButton(panel, message, wParam, lParam);
    return true;
  }
  return false;
}

}  // namespace kst::cef
