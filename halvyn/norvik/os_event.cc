// Operating-system events: kinds, positions, modifiers and key texts of window messages.
#include "norvik/os_event.h"

#include <array>
#include <utility>

#include "norvik/exception.h"

namespace norvik {
namespace {

// Turns a raw Windows message into an event kind once, at construction, and answers later
// questions from the stored message and that kind. The kind decides how the message is read: mouse
// kinds take a position from lParam, key kinds take a virtual key from wParam. GetGlobalPosition
// builds on GetLocalPosition and caches its answer, which assignment clears. The free functions
// below the class read the live keyboard and cursor or translate virtual keys, and the key methods
// delegate to them.
constexpr std::array<int, 29> kKeyCodes = {8,   9,   13,  27,  33,  34,  35,  45,  46,  36,
                                           37,  38,  39,  40,  91,  92,  93,  112, 113, 114,
                                           115, 116, 117, 118, 119, 120, 121, 122, 123};

// Indexed directly by OSEvent::Kind, so order and length must follow the enum: kind 5 gives
// "mouseWheel". KindToString checks its argument against eventDraw, the last entry.
constexpr const char* kKindNames[] = {"eventKind:none", "leftMouseDown", "keyDown",   "keyUp",
                                      "flagsChanged",   "mouseWheel",    "mouseMove", "rightMouseDown",
                                      "leftMouseUp",    "mouseEnter",    "mouseExit", "middleMouseDown",
                                      "middleMouseUp",  "rightMouseUp",  "eventDraw"};

// The generic codes are enough here because key messages carry VK_SHIFT, VK_CONTROL and VK_MENU
// for the left and the right key alike.
bool IsModifierKey(WPARAM key) { return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU; }

}  // namespace

OSEvent::OSEvent(HWND target, const MSG& message)
    : message_(message), target_(target), kind_(KindFromMessage(message.message, message.wParam)) {}

OSEvent::OSEvent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) : target_(hwnd) {
  message_.hwnd = hwnd;
  message_.message = message;
  message_.wParam = wParam;
  message_.lParam = lParam;
  kind_ = KindFromMessage(message, wParam);
}

OSEvent& OSEvent::operator=(const OSEvent& other) {
  message_ = other.message_;
  target_ = other.target_;
  kind_ = other.kind_;
  // The cached point belongs to the message being replaced. Dropping it makes the next
  // GetGlobalPosition compute from the new message and target.
  globalCached_ = false;
  global_ = Point<int>();
  return *this;
}

Point<int> OSEvent::GetLocalPosition() const {
  require(IsMouseEvent());
  // The macros sign-extend each 16-bit half, which matters for points left of or above the origin:
  // a low word of 0xFFF6 is -10, not 65526.
  POINT p{GET_X_LPARAM(message_.lParam), GET_Y_LPARAM(message_.lParam)};
  // Wheel messages carry screen coordinates, unlike the other mouse messages, so they are brought
  // into the message window's client space before the next step, which assumes that space.
  if (kind_ == mouseWheel) ScreenToClient(message_.hwnd, &p);
  // With the message window's client origin at screen (100,100) and the target's at (130,120), the
  // point (50,40) becomes (20,20).
  if (target_ && target_ != message_.hwnd) MapWindowPoints(message_.hwnd, target_, &p, 1);
  return Point<int>(p.x, p.y);
}

Point<int> OSEvent::GetGlobalPosition() {
  if (!globalCached_) {
    if (target_) {
      // With a target set, a kind that is not a mouse kind fails the require check in this call,
      // before anything is cached.
      Point<int> local = GetLocalPosition();
      POINT p{local.x, local.y};
      ClientToScreen(target_, &p);
      global_ = Point<int>(p.x, p.y);
    } else {
      global_ = GetPhysicalCursorPosition();
    }
    globalCached_ = true;
  }
  return global_;
}

int OSEvent::GetModifiers() const {
  if (IsMouseEvent()) {
    int m = 0;
    // For wheel messages the high word of wParam holds the rotation. The MK_ bits lie in the low
    // word, so these tests are not disturbed by it.
    if (message_.wParam & MK_SHIFT) m |= modifierShift;
    if (message_.wParam & MK_CONTROL) m |= modifierControl;
    // Mouse messages have no flag for Alt. GetKeyState gives the key's state as of the messages
    // this thread has taken from its queue, and a negative value means down.
    if (GetKeyState(VK_MENU) < 0) m |= modifierAlt;
    return m;
  }
  if (IsKeyEvent()) {
    int m = 0;
    if (message_.wParam == VK_SHIFT) m |= modifierShift;
    if (message_.wParam == VK_CONTROL) m |= modifierControl;
    if (message_.message == WM_SYSKEYDOWN) m |= modifierAlt;
    return m;
  }
  return GetAsyncModifiers();
}

int OSEvent::GetClickCount() const {
  // Tests the raw message because the kind no longer tells a double click apart: WM_LBUTTONDBLCLK
  // is leftMouseDown as a kind but counts 2 here.
  switch (message_.message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      return 1;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
      return 2;
    default:
      return 0;
  }
}

int OSEvent::GetVirtualKey() const { return IsKeyEvent() ? static_cast<int>(message_.wParam) : 0; }

int OSEvent::GetKeyCode() const {
  return IsKeyEvent() ? KeyCodeForVirtualKey(static_cast<int>(message_.wParam)) : 0;
}

std::string OSEvent::GetKeyText() const {
  return IsKeyEvent() ? KeyTextForVirtualKey(static_cast<int>(message_.wParam), 0) : std::string();
}

std::string OSEvent::GetKeyTextWithModifiers() const {
  return IsKeyEvent() ? KeyTextForVirtualKey(static_cast<int>(message_.wParam), GetModifiers())
                      : std::string();
}

std::string OSEvent::KindToString(int kind) {
  if (kind < 0 || kind > eventDraw) return "unknownEventKind";
  return kKindNames[kind];
}

int KindFromMessage(UINT message, WPARAM wParam) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      return OSEvent::leftMouseDown;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // Modifier keys report flagsChanged for press and release alike, so pressing Shift gives 4
      // while pressing A gives keyDown, 2.
      return IsModifierKey(wParam) ? OSEvent::flagsChanged : OSEvent::keyDown;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      return IsModifierKey(wParam) ? OSEvent::flagsChanged : OSEvent::keyUp;
    case WM_MOUSEWHEEL:
      return OSEvent::mouseWheel;
    case WM_MOUSEMOVE:
      return OSEvent::mouseMove;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      return OSEvent::rightMouseDown;
    case WM_LBUTTONUP:
      return OSEvent::leftMouseUp;
    case WM_MOUSELEAVE:
      return OSEvent::mouseExit;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      return OSEvent::middleMouseDown;
    case WM_MBUTTONUP:
      return OSEvent::middleMouseUp;
    case WM_RBUTTONUP:
      return OSEvent::rightMouseUp;
    default:
      return OSEvent::none;
  }
}

int GetAsyncModifiers() {
  int m = 0;
  // The high bit means the key is down now. The mask leaves out the low bit, which is about
  // earlier presses.
  if (GetAsyncKeyState(VK_SHIFT) & 0x8000) m |= modifierShift;
  if (GetAsyncKeyState(VK_CONTROL) & 0x8000) m |= modifierControl;
  if (GetAsyncKeyState(VK_MENU) & 0x8000) m |= modifierAlt;
  return m;
}

Point<int> GetPhysicalCursorPosition() {
  POINT p{0, 0};
  // Physical coordinates are not scaled for a process that is unaware of the monitor's DPI.
  GetPhysicalCursorPos(&p);
  return Point<int>(p.x, p.y);
}

int KeyCodeForVirtualKey(int virtualKey) {
  for (int k : kKeyCodes) {
    // The code equals the virtual key, so the search only decides membership: 13 gives 13, while
    // 65 (the A key) gives 0.
    if (k == virtualKey) return k;
  }
  return 0;
}

// One lookup serves both directions because codes and virtual keys are the same numbers. A number
// outside the table gives 0 here too.
int VirtualKeyForKeyCode(int keyCode) { return KeyCodeForVirtualKey(keyCode); }

std::string KeyTextForVirtualKey(int virtualKey, int modifiers) {
  UINT c = MapVirtualKeyExW(static_cast<UINT>(virtualKey), MAPVK_VK_TO_CHAR, GetKeyboardLayout(0));
  // Windows marks a dead key in the top bit; bit 15 belongs to characters from U+8000 on.
  c &= ~0x80000000u;
  // Zero means the key types no character, as with the arrow keys. The upper bound keeps the cast
  // to one UTF-16 unit from cutting off bits.
  if (c == 0 || c > 0xFFFF) return "";
  WCHAR unit = static_cast<WCHAR>(c);
  WCHAR mapped = 0;
  // Shift changes letter case only. The layout's shifted symbol is not looked up, so the 1 key
  // gives "1" with or without it.
  DWORD flags = (modifiers & modifierShift) ? LCMAP_UPPERCASE : LCMAP_LOWERCASE;
  if (LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, &unit, 1, &mapped, 1, nullptr, nullptr, 0) != 1)
    return "";
  char buffer[8];
  // The input length is 1, so no terminator is written and the string must be built from n. One
  // UTF-16 unit needs at most three UTF-8 bytes; é takes two.
  int n = WideCharToMultiByte(CP_UTF8, 0, &mapped, 1, buffer, sizeof buffer, nullptr, nullptr);
  if (n <= 0) return "";
  return std::string(buffer, static_cast<size_t>(n));
}

std::string VirtualKeyName(int virtualKey) {
  static const std::pair<int, const char*> kNames[] = {{0, "None"},
                                                       {8, "Backspace"},
                                                       {9, "vKey_Tab"},
                                                       {13, "vKey_Enter"},
                                                       {27, "vKey_Escape"},
                                                       {33, "vKey_PageUp"},
                                                       {34, "vKey_PageDown"},
                                                       {35, "vKey_End"},
                                                       {36, "vKey_Home"},
                                                       {37, "vKey_ArrowLeft"},
                                                       {38, "vKey_ArrowUp"},
                                                       {39, "vKey_ArrowRight"},
                                                       {40, "vKey_ArrowDown"},
                                                       {45, "vKey_Insert"},
                                                       {46, "vKey_Delete"},
                                                       {91, "WinLeft"},
                                                       {92, "WinRight"},
                                                       {93, "WinMenu"}};
  for (auto& [key, name] : kNames) {
    if (key == virtualKey) return name;
  }
  // VK_F1 is 112, so 116 gives "vKey_F5". Names run to F20, further than the key codes, which stop
  // at F12: 124 is "vKey_F13" but has key code 0.
  if (virtualKey >= VK_F1 && virtualKey <= VK_F20) return "vKey_F" + std::to_string(virtualKey - VK_F1 + 1);
  return "unknown vkey";
}

// The value is meaningful only together with the kind: 0x0002 stands for left button down in mouse
// input and for key up in keyboard input.
DWORD SendInputFlagsForKind(int kind) {
  switch (kind) {
    case OSEvent::leftMouseDown:
      return 0x0002;  // MOUSEEVENTF_LEFTDOWN
    case OSEvent::keyDown:
      return 0;
    case OSEvent::keyUp:
      return 0x0002;  // KEYEVENTF_KEYUP
    case OSEvent::rightMouseDown:
      return 0x0008;  // MOUSEEVENTF_RIGHTDOWN
    default:
      RequireFailed();
  }
}

}  // namespace norvik
