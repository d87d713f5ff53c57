// Propagation modes, rule matching and the host-shortcut query.
#include "input_propagation.h"

#include <windows.h>

#include <cstring>

#include "host_glue.h"
#include "norvik/menu.h"
#include "norvik/os_event.h"
#include "norvik/strings.h"

namespace kst::cef {

namespace {

// Kinds other than key down and key up pair with themselves, so for a flags-changed rule the
// second kind test in the keyboard FindAction accepts nothing more than the first.
int32_t PairedKind(int32_t kind) {
  if (kind == norvik::OSEvent::keyDown) return norvik::OSEvent::keyUp;
  if (kind == norvik::OSEvent::keyUp) return norvik::OSEvent::keyDown;
  return kind;
}

template <typename Rule>
void SwapCapped(std::vector<Rule>& mine, std::vector<Rule>& theirs) {
  // The swap comes before the cut, so the caller gets the old list whole. The cut takes the tail
  // because FindAction tries rules from the front: of 300 rules the first 256 stay, in their
  // order.
  mine.swap(theirs);
  if (mine.size() > kMaxPropagationRules) mine.erase(mine.begin() + kMaxPropagationRules, mine.end());
}

// Gives 0 for empty text, and the first UTF-16 unit alone when the text has several.
uint16_t FirstUnit(const std::string& text) {
  if (text.empty()) return 0;
  norvik::Utf16Buffer units = norvik::Utf8ToUtf16(text);
  return static_cast<uint16_t>(units.empty() ? 0 : units[0]);
}

}  // namespace

KeyboardPolicyRule::KeyboardPolicyRule(int32_t eventKind, bool matchModifiers, int32_t modifiers,
                                       const norvik::KeyboardValue& key, PropagationAction action)
    : eventKind(eventKind),
      pairedKind(PairedKind(eventKind)),
      modifiers(modifiers),
      matchModifiers(matchModifiers),
      key(key),
      action(action) {
  // The constructor parameter has the same name as the member, so this-> is needed to reach the
  // stored copy rather than the const argument.
  if (this->key.GetKind() == norvik::KeyboardValue::utf8) {
    this->key.GetLowercaseUtf8();
    this->key.GetUppercaseUtf8();
  }
}

PropagationAction PointerEventPropagationPolicy::FindAction(const norvik::OSEvent& event,
                                                            const norvik::Point<double>& pointInDip) const {
  const int kind = event.GetKind();
  if (kind == norvik::OSEvent::none) return kPropagationNoDecision;
  // Order carries meaning: a rule with action 0 also ends the search. Placed ahead of a wider
  // rule, it exempts its own area from that rule and leaves the choice to the next source.
  for (const PointerPolicyRule& rule : rules) {
    if (rule.eventKind != kind) continue;
    // The modifiers must be equal, not merely included: a rule with 2 (control) does not match an
    // event with 3 (shift and control). With matchModifiers set, 0 asks for no modifier at all.
    if (rule.matchModifiers && event.GetModifiers() != rule.modifiers) continue;
    if (rule.hasArea && !rule.area.Contains(pointInDip)) continue;
    return rule.action;
  }
  return kPropagationNoDecision;
}

PropagationAction KeyboardEventPropagationPolicy::FindAction(const norvik::OSEvent& event) const {
  const int kind = event.GetKind();
  if (kind == norvik::OSEvent::none || rules.empty()) return kPropagationNoDecision;
  norvik::KeyboardValue byCode;
  norvik::KeyboardValue byText;
  if (kind == norvik::OSEvent::keyDown || kind == norvik::OSEvent::keyUp) {
    // At most one of the two keys is filled, and the text is asked for only when the key code is
    // 0. For flags changed both stay empty.
    if (int code = event.GetKeyCode(); code != 0) {
      byCode = norvik::KeyboardValue(norvik::VirtualKeyForKeyCode(code));
    } else if (std::string text = event.GetKeyText(); !text.empty()) {
      byText = norvik::KeyboardValue(text);
    }
  }
  const int modifiers = event.GetModifiers();
  for (const KeyboardPolicyRule& rule : rules) {
    if (rule.eventKind != kind && rule.pairedKind != kind) continue;
    if (rule.matchModifiers && modifiers != rule.modifiers) continue;
    // A rule without a key must be skipped before the comparison, since it could equal whichever
    // of byCode and byText was left empty and so match unrelated keys.
    if (rule.key.GetKind() == norvik::KeyboardValue::none) continue;
    if (rule.key != byCode && rule.key != byText) continue;
    return rule.action;
  }
  return kPropagationNoDecision;
}

void InputPropagation::SetPointerPropagationMode(int32_t mode) {
  static constexpr PropagationAction kDefaults[] = {kPropagateByAlpha, kPropagateToHost, kPropagateToBrowser,
                                                    kPropagateByAlphaNotify};
  pointerMode_ = mode;
  // The range test also guards the table index. An unknown mode leaves the earlier default in
  // force: mode 1 followed by mode 7 reports mode 7 but still has action 1.
  if (mode >= 0 && mode < 4) pointer_.defaultAction = kDefaults[mode];
}

void InputPropagation::SetKeyboardPropagationMode(int32_t mode) {
  keyboardMode_ = mode;
  // Unlike the pointer setter, an unknown mode does replace the default: mode 2 followed by mode 9
  // ends with action 3.
  keyboard_.defaultAction = mode == 1   ? kPropagateToHost
                            : mode == 2 ? kPropagateToBrowser
                                        : kPropagateByAlpha;
}

void InputPropagation::SetPointerEventPropagationPolicy(std::vector<PointerPolicyRule>& rules) {
  SwapCapped(pointer_.rules, rules);
}

void InputPropagation::SetKeyboardEventPropagationPolicy(std::vector<KeyboardPolicyRule>& rules) {
  SwapCapped(keyboard_.rules, rules);
}

// These are the values that both setters give for mode 0 and that a new object starts with, so
// keep the three in step.
void InputPropagation::ResetForNewPage() {
  pointerMode_ = 0;
  keyboardMode_ = 0;
  pointer_.rules.clear();
  keyboard_.rules.clear();
  pointer_.defaultAction = kPropagateByAlpha;
  keyboard_.defaultAction = kPropagateByAlpha;
}

bool IsKeyEventKind(int kind) {
  return kind == norvik::OSEvent::keyDown || kind == norvik::OSEvent::keyUp ||
         kind == norvik::OSEvent::flagsChanged;
}

bool IsPointerEventKind(int kind) {
  switch (kind) {
    case norvik::OSEvent::leftMouseDown:
    case norvik::OSEvent::mouseWheel:
    case norvik::OSEvent::mouseMove:
    case norvik::OSEvent::rightMouseDown:
    case norvik::OSEvent::leftMouseUp:
    case norvik::OSEvent::middleMouseDown:
    case norvik::OSEvent::middleMouseUp:
    case norvik::OSEvent::rightMouseUp:
      return true;
    default:
      return false;
  }
}

bool IsSynthesizedKeyEvent(const norvik::OSEvent& event) {
  // GetMessageExtraInfo belongs to the message the calling thread retrieved last, so ask while
  // that message is still being handled, on the same thread.
  return IsKeyEventKind(event.GetKind()) && GetMessageExtraInfo() == kSynthesizedInputMarker;
}

bool IsSynthesizedPointerEvent(const norvik::OSEvent& event) {
  return IsPointerEventKind(event.GetKind()) && GetMessageExtraInfo() == kSynthesizedInputMarker;
}

bool IsHostShortcut(const norvik::MenuShortcut& shortcut) {
  // Shift is 1, control 2 and alt 4, so 0 and 1 stop here and the host is not asked.
  if (shortcut.modifiers <= norvik::modifierShift) return false;
  const norvik::KeyboardValue& key = shortcut.key;
  if (key.GetKind() == norvik::KeyboardValue::none) return false;
  // lower, upper, virtual key (16 bits each), two bytes of padding, modifiers (32 bits)
  uint8_t record[12] = {};
  uint16_t lower = 0, upper = 0, virtualKey = 0;
  if (key.GetKind() == norvik::KeyboardValue::utf8) {
    // A text key fills both case forms and leaves virtualKey 0: "a" gives 0x61 and 0x41. Any other
    // key fills virtualKey alone.
    lower = FirstUnit(norvik::ToLowerUtf8(key.GetUtf8()));
    upper = FirstUnit(norvik::ToUpperUtf8(key.GetUtf8()));
  } else {
    virtualKey = static_cast<uint16_t>(key.GetVirtualKey());
  }
  const int32_t modifiers =
      shortcut.modifiers & (norvik::modifierShift | norvik::modifierControl | norvik::modifierAlt);
  std::memcpy(record, &lower, 2);
  std::memcpy(record + 2, &upper, 2);
  std::memcpy(record + 4, &virtualKey, 2);
  // Starts at offset 8, not 6: the two bytes between keep the zeros the record was initialised
  // with.
  std::memcpy(record + 8, &modifiers, 4);
  const IBExternalUISuite* ui = ib::gHostExternalUISuite;
  if (!ui || !ui->IsHostShortcut) return false;
  int32_t answer = 0;
  // The host's yes needs both a zero return code and a non-zero answer. A failed call counts as
  // no.
  return ui->IsHostShortcut(record, 1, &answer) == 0 && answer != 0;
}

}  // namespace kst::cef
