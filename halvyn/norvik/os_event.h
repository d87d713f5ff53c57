// One Windows input message (mouse, wheel, key) with the window whose client coordinates the receiver
// wants, and the questions input routing asks of it. Use on the thread that received the message.
#pragma once

#include <windows.h>

#include <string>

#include "norvik/geometry.h"
#include "norvik/keyboard_value.h"

namespace norvik {

struct MenuShortcut;

class OSEvent {
 public:
  enum Kind {
    none = 0,
    leftMouseDown = 1,
    keyDown = 2,
    keyUp = 3,
    flagsChanged = 4,
    mouseWheel = 5,
    mouseMove = 6,
    rightMouseDown = 7,
    leftMouseUp = 8,
    mouseEnter = 9,
    mouseExit = 10,
    middleMouseDown = 11,
    middleMouseUp = 12,
    rightMouseUp = 13,
    eventDraw = 14,
  };

  OSEvent() = default;
  OSEvent(HWND target, const MSG& message);
  // The window is also the target; time and point are zero.
  OSEvent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // Copies start with an empty position cache.
  OSEvent(const OSEvent& other) : message_(other.message_), target_(other.target_), kind_(other.kind_) {}
  OSEvent& operator=(const OSEvent& other);

  int GetKind() const { return kind_; }
  const MSG& GetMsg() const { return message_; }
  HWND GetTarget() const { return target_; }

  // Mouse kinds only (else a require failure): the position in the target's client coordinates.
  Point<int> GetLocalPosition() const;
  // Screen coordinates: of the local position with a target, else the physical cursor. Cached.
  Point<int> GetGlobalPosition();
  int GetModifiers() const;
  int GetClickCount() const;
  int GetVirtualKey() const;
  int GetKeyCode() const;
  std::string GetKeyText() const;
  std::string GetKeyTextWithModifiers() const;
  bool IsMouseEvent() const {
    return kind_ == leftMouseDown || (kind_ >= mouseWheel && kind_ <= rightMouseUp);
  }
  bool IsMouseDown() const {
    return kind_ == leftMouseDown || kind_ == rightMouseDown || kind_ == middleMouseDown;
  }
  bool IsMouseMove() const { return kind_ == mouseMove; }
  bool IsKeyEvent() const { return kind_ >= keyDown && kind_ <= flagsChanged; }
  // Key down and up only: the event's key (its key code, else its text) with the modifiers held now.
  bool GetShortcut(MenuShortcut& shortcut) const;

  // The kind's name, or "unknownEventKind".
  static std::string KindToString(int kind);

 private:
  MSG message_{};
  HWND target_ = nullptr;
  int kind_ = none;
  bool globalCached_ = false;
  Point<int> global_;
};

int KindFromMessage(UINT message, WPARAM wParam);
// Shift, control and alt as the physical keyboard has them now.
int GetAsyncModifiers();
Point<int> GetPhysicalCursorPosition();
// The key codes of the 29 keys that have one (the virtual key's own number), else 0; and back.
int KeyCodeForVirtualKey(int virtualKey);
int VirtualKeyForKeyCode(int keyCode);
// The character the key types in the thread's layout, upper case with the shift bit, else lower case.
std::string KeyTextForVirtualKey(int virtualKey, int modifiers);
// "vKey_F5", "Backspace", ...; "unknown vkey" for keys without a name.
std::string VirtualKeyName(int virtualKey);
// The SendInput flags of leftMouseDown, keyDown, keyUp and rightMouseDown; others fail a require check.
DWORD SendInputFlagsForKind(int kind);

}  // namespace norvik
