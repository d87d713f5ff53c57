// How a panel's page routes input between its browser and the host: propagation modes, the page's
// rule lists and the actions they give. Host main thread only; nothing here locks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "norvik/geometry.h"
#include "norvik/keyboard_value.h"

namespace norvik {
class OSEvent;
class Submenu;
struct MenuShortcut;
}  // namespace norvik

namespace kst::cef {

// What happens to one input message. Rule actions of pages are 0, 1 and 2 and keep their values.
using PropagationAction = int32_t;
inline constexpr PropagationAction kPropagationNoDecision = 0;   // the next source decides
inline constexpr PropagationAction kPropagateToHost = 1;         // the host gets the event
inline constexpr PropagationAction kPropagateToBrowser = 2;      // the panel's browser gets it
inline constexpr PropagationAction kPropagateByAlpha = 3;        // pointer: by alpha; keyboard: by focus
inline constexpr PropagationAction kPropagateByAlphaNotify = 4;  // by alpha, outside events reported

// The most rules one list of a view may hold: the hook tries them for every message of the thread,
// so the policy commands refuse longer lists (code 1050) and the setters never keep more.
inline constexpr size_t kMaxPropagationRules = 256;

// The extra information of input the plug-in synthesised ('kst ').
inline constexpr intptr_t kSynthesizedInputMarker = 0x6B737420;

struct PointerPolicyRule {
  PointerPolicyRule(int32_t eventKind, bool matchModifiers, int32_t modifiers, bool hasArea,
                    const norvik::Rect<double>& area, PropagationAction action)
      : eventKind(eventKind),
        modifiers(modifiers),
        matchModifiers(matchModifiers),
        area(area),
        hasArea(hasArea),
        action(action) {}

  int32_t eventKind;  // norvik::OSEvent kind
  int32_t modifiers;  // shift 1, control 2, alt 4
  bool matchModifiers;
  norvik::Rect<double> area;  // DIP, relative to the panel
  bool hasArea;
  PropagationAction action;
};

struct KeyboardPolicyRule {
  // Key down and key up pair with each other, so both halves of a stroke take the same way; a text
  // key's case forms are made here once, not per message.
  KeyboardPolicyRule(int32_t eventKind, bool matchModifiers, int32_t modifiers,
                     const norvik::KeyboardValue& key, PropagationAction action);

  int32_t eventKind;
  int32_t pairedKind;
  int32_t modifiers;
  bool matchModifiers;
  norvik::KeyboardValue key;
  PropagationAction action;
};

class PointerEventPropagationPolicy {
 public:
  // The first matching rule's action (which may be 0); 0 without a match or for an event of kind 0.
  PropagationAction FindAction(const norvik::OSEvent& event, const norvik::Point<double>& pointInDip) const;

  std::vector<PointerPolicyRule> rules;
  PropagationAction defaultAction = kPropagateByAlpha;
};

class KeyboardEventPropagationPolicy {
 public:
  // Special keys match by key code, character keys by their text.
  PropagationAction FindAction(const norvik::OSEvent& event) const;

  std::vector<KeyboardPolicyRule> rules;
  PropagationAction defaultAction = kPropagateByAlpha;
};

// One view's propagation settings: the modes the page set last and the two policies.
class InputPropagation {
 public:
  // Modes 0 to 3 give the default actions 3, 1, 2, 4; any other mode is stored but keeps the action.
  void SetPointerPropagationMode(int32_t mode);
  // Mode 1 gives default action 1, mode 2 action 2, any other mode action 3.
  void SetKeyboardPropagationMode(int32_t mode);
  int32_t GetPointerPropagationMode() const { return pointerMode_; }
  int32_t GetKeyboardPropagationMode() const { return keyboardMode_; }
  // Swaps: the caller's vector receives the old rules. Beyond kMaxPropagationRules the list is cut.
  void SetPointerEventPropagationPolicy(std::vector<PointerPolicyRule>& rules);
  void SetKeyboardEventPropagationPolicy(std::vector<KeyboardPolicyRule>& rules);
  // A new main-frame page: both modes 0, both rule lists empty and both default actions 3.
  void ResetForNewPage();

  const PointerEventPropagationPolicy& GetPointerPolicy() const { return pointer_; }
  const KeyboardEventPropagationPolicy& GetKeyboardPolicy() const { return keyboard_; }

 private:
  int32_t pointerMode_ = 0;
  int32_t keyboardMode_ = 0;
  PointerEventPropagationPolicy pointer_;
  KeyboardEventPropagationPolicy keyboard_;
};

bool IsKeyEventKind(int kind);      // key down, key up, flags changed
bool IsPointerEventKind(int kind);  // the mouse kinds except enter and exit
// The kind test, and the thread's current message carries the marker.
bool IsSynthesizedKeyEvent(const norvik::OSEvent& event);
bool IsSynthesizedPointerEvent(const norvik::OSEvent& event);

// Asks the host's shortcut query (External UI suite); shortcuts without control or alt never
// belong to the host.
bool IsHostShortcut(const norvik::MenuShortcut& shortcut);

}  // namespace kst::cef
