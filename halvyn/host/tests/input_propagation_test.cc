// Propagation modes, rule matching and the host-shortcut record.
#include "input_propagation.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "host_glue.h"
#include "imbrast/ib_sim.h"
#include "norvik/menu.h"
#include "norvik/os_event.h"

namespace kst::cef {
namespace {

using norvik::OSEvent;
using Rect = norvik::Rect<double>;

LPARAM Point(int x, int y) { return MAKELPARAM(x, y); }

// One object goes through the whole table, so the order of the cases matters. Mode 9 follows mode
// 2 and leaves the pointer action at 2, and -1 follows 4 and leaves it at 4, while the keyboard
// action falls back to 3 for both. The getters return the number as it was set, even an unknown
// one.
TEST(InputPropagation, ModesSetDefaultActions) {
  struct Case {
    int32_t mode;
    PropagationAction pointer;
    PropagationAction keyboard;
  };
  // Unknown pointer modes keep the previous default action.
  const Case cases[] = {{0, 3, 3}, {1, 1, 1}, {2, 2, 2}, {9, 2, 3}, {3, 4, 3}, {4, 4, 3}, {-1, 4, 3}};
  InputPropagation p;
  EXPECT_EQ(p.GetPointerPolicy().defaultAction, 3);
  EXPECT_EQ(p.GetKeyboardPolicy().defaultAction, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    p.SetPointerPropagationMode(c.mode);
    p.SetKeyboardPropagationMode(c.mode);
    EXPECT_EQ(p.GetPointerPropagationMode(), c.mode);
    EXPECT_EQ(p.GetKeyboardPropagationMode(), c.mode);
    EXPECT_EQ(p.GetPointerPolicy().defaultAction, c.pointer);
    EXPECT_EQ(p.GetKeyboardPolicy().defaultAction, c.keyboard);
  }
}

TEST(InputPropagation, PolicySettersSwapAndCap) {
  InputPropagation p;
  // The setter exchanges lists with its argument. The first call therefore hands back the policy's
  // initial empty list, and the second hands back these three rules.
  std::vector<PointerPolicyRule> rules(3,
                                       PointerPolicyRule(OSEvent::leftMouseDown, false, 0, false, Rect(), 1));
  p.SetPointerEventPropagationPolicy(rules);
  EXPECT_EQ(p.GetPointerPolicy().rules.size(), 3u);
  EXPECT_TRUE(rules.empty());
  std::vector<PointerPolicyRule> more(kMaxPropagationRules + 5,
                                      PointerPolicyRule(OSEvent::mouseWheel, false, 0, false, Rect(), 2));
  p.SetPointerEventPropagationPolicy(more);
  // Five rules over the limit are dropped from the policy's list without an error.
  EXPECT_EQ(p.GetPointerPolicy().rules.size(), kMaxPropagationRules);
  EXPECT_EQ(more.size(), 3u);

  std::vector<KeyboardPolicyRule> keys{
      KeyboardPolicyRule(OSEvent::keyDown, false, 0, norvik::KeyboardValue("a"), 1)};
  p.SetKeyboardEventPropagationPolicy(keys);
  // A mode other than 0 is set first so that the reset has something to undo: the default action
  // goes from 2 back to 3.
  p.SetPointerPropagationMode(2);
  p.ResetForNewPage();
  EXPECT_TRUE(p.GetPointerPolicy().rules.empty());
  EXPECT_TRUE(p.GetKeyboardPolicy().rules.empty());
  EXPECT_EQ(p.GetPointerPropagationMode(), 0);
  EXPECT_EQ(p.GetPointerPolicy().defaultAction, 3);
}

// FindAction answers with the first rule that matches, and with 0 when none does. A matching rule
// whose own action is 0 also ends the search, so a narrow exception has to stand before the
// general rule, as the area from 10 to 20 does here.
TEST(InputPropagation, PointerRulesMatchKindModifiersAndArea) {
  PointerEventPropagationPolicy policy;
  policy.rules = {
      PointerPolicyRule(OSEvent::mouseMove, false, 0, true, Rect(0, 0, 100, 50), 1),
      PointerPolicyRule(OSEvent::leftMouseDown, true, norvik::modifierControl, false, Rect(), 2),
      PointerPolicyRule(OSEvent::leftMouseDown, false, 0, true, Rect(10, 10, 10, 10), 0),
      PointerPolicyRule(OSEvent::leftMouseDown, false, 0, false, Rect(), 1),
  };
  struct Case {
    const char* name;
    UINT message;
    WPARAM wParam;
    norvik::Point<double> dip;
    PropagationAction expected;
  };
  // The area's right edge is outside: x 99.5 lies in a width of 100, x 100 does not. A rule that
  // checks modifiers wants exactly its own set, so control with shift misses the second rule and
  // lands in the zero-action area at 15, 15. A rule that does not check them accepts control.
  const Case cases[] = {
      {"move inside the area", WM_MOUSEMOVE, 0, {99.5, 49.5}, 1},
      {"move on the right edge", WM_MOUSEMOVE, 0, {100, 10}, 0},
      {"move with control inside", WM_MOUSEMOVE, MK_CONTROL, {1, 1}, 1},
      {"down with control", WM_LBUTTONDOWN, MK_CONTROL, {15, 15}, 2},
      {"down with control and shift", WM_LBUTTONDOWN, MK_CONTROL | MK_SHIFT, {15, 15}, 0},
      {"down in the zero-action area", WM_LBUTTONDOWN, 0, {15, 15}, 0},
      {"down elsewhere", WM_LBUTTONDOWN, 0, {50, 50}, 1},
      {"double click is a down", WM_LBUTTONDBLCLK, 0, {50, 50}, 1},
      {"right down has no rule", WM_RBUTTONDOWN, 0, {50, 50}, 0},
      {"no event", WM_NULL, 0, {1, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The event's own position stays 0, 0 throughout; areas are tested against the separate point
    // in dip.
    OSEvent event(nullptr, c.message, c.wParam, Point(0, 0));
    EXPECT_EQ(policy.FindAction(event, c.dip), c.expected);
  }
}

TEST(InputPropagation, KeyboardRulesPairKindsAndMatchTextOrCode) {
  KeyboardEventPropagationPolicy policy;
  policy.rules = {
      KeyboardPolicyRule(OSEvent::keyDown, true, 0, norvik::KeyboardValue("A"), 1),
      KeyboardPolicyRule(OSEvent::keyUp, false, 0, norvik::KeyboardValue(VK_F5), 2),
      KeyboardPolicyRule(OSEvent::keyDown, false, 0, norvik::KeyboardValue("b"), 0),
      KeyboardPolicyRule(OSEvent::keyDown, false, 0, norvik::KeyboardValue(VK_RETURN), 4),
  };
  // The constructor fills in the opposite kind, so one rule covers both the press and the release
  // of its key, whichever of the two it was written for.
  EXPECT_EQ(policy.rules[0].pairedKind, OSEvent::keyUp);
  EXPECT_EQ(policy.rules[1].pairedKind, OSEvent::keyDown);
  struct Case {
    const char* name;
    UINT message;
    WPARAM key;
    PropagationAction expected;
  };
  // The first rule checks for no modifiers, which the alt form of the message fails; no later rule
  // names that letter, so the answer is 0. The return key's release reaches action 4 through a
  // rule written for the press.
  const Case cases[] = {
      {"letter down by text, any case", WM_KEYDOWN, 'A', 1},
      {"letter up pairs with the down rule", WM_KEYUP, 'A', 1},
      {"alt letter fails the modifier test", WM_SYSKEYDOWN, 'A', 0},
      {"function key down pairs with the up rule", WM_KEYDOWN, VK_F5, 2},
      {"matching zero-action rule stops the search", WM_KEYDOWN, 'B', 0},
      {"return by key code", WM_KEYUP, VK_RETURN, 4},
      {"unlisted key", WM_KEYDOWN, 'C', 0},
      {"not a key", WM_MOUSEMOVE, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OSEvent event(nullptr, c.message, c.key, 0);
    EXPECT_EQ(policy.FindAction(event), c.expected);
  }
}

TEST(InputPropagation, EventKindsAndTheSynthesizedMarker) {
  // The two groups never overlap, and kinds 0, 9 and 10 belong to neither.
  for (int kind = 0; kind <= OSEvent::eventDraw; ++kind) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(IsKeyEventKind(kind), kind >= 2 && kind <= 4);
    EXPECT_EQ(IsPointerEventKind(kind), kind == 1 || (kind >= 5 && kind <= 8) || (kind >= 11 && kind <= 13));
  }
  OSEvent click(nullptr, WM_LBUTTONDOWN, 0, 0);
  OSEvent key(nullptr, WM_KEYDOWN, 'A', 0);
  // The extra info belongs to the thread and outlasts the test, so the old value is put back at
  // the end.
  const LPARAM saved = GetMessageExtraInfo();
  SetMessageExtraInfo(kSynthesizedInputMarker);
  EXPECT_TRUE(IsSynthesizedPointerEvent(click));
  // The marker alone is not enough: the event's kind must fit the question too.
  EXPECT_FALSE(IsSynthesizedKeyEvent(click));
  EXPECT_TRUE(IsSynthesizedKeyEvent(key));
  // A neighbouring value shows that the marker is compared for equality, not just for being set.
  SetMessageExtraInfo(kSynthesizedInputMarker + 1);
  EXPECT_FALSE(IsSynthesizedPointerEvent(click));
  SetMessageExtraInfo(saved);
}

TEST(InputPropagation, HostShortcutsAskTheHostWithTheRecord) {
  imbrast::sim::Reset();
  // The suites must be acquired first, because the shortcut question goes to the host through
  // them. The release at the end balances this call.
  ASSERT_EQ(ib::AcquireHostSuites(imbrast::sim::BasicSuite()), 0);
  // A record holds the modifiers above bit 16 and the key below: control with k is 0x2006B.
  // Letters are recorded in lower case, so "K" and "k" find the same entry, while F5 is recorded
  // by its key code.
  imbrast::sim::UI().hostShortcuts = {(2u << 16) | 'k', (2u << 16) | VK_F5};
  struct Case {
    int modifiers;
    norvik::KeyboardValue key;
    bool expected;
  };
  // Modifiers must agree exactly: adding shift to control changes the upper word and finds
  // nothing. A shortcut with an empty key is refused even with control held.
  const Case cases[] = {
      {norvik::modifierControl, norvik::KeyboardValue("K"), true},
      {norvik::modifierControl, norvik::KeyboardValue("k"), true},
      {norvik::modifierControl, norvik::KeyboardValue(VK_F5), true},
      {norvik::modifierControl | norvik::modifierShift, norvik::KeyboardValue("k"), false},
      {norvik::modifierShift, norvik::KeyboardValue(VK_F5), false},
      {0, norvik::KeyboardValue("k"), false},
      {norvik::modifierControl, norvik::KeyboardValue(), false},
      {norvik::modifierControl, norvik::KeyboardValue("j"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.ToString() + " " + std::to_string(c.modifiers));
    EXPECT_EQ(IsHostShortcut(norvik::MenuShortcut{c.modifiers, c.key}), c.expected);
  }
  ib::ReleaseHostSuites(imbrast::sim::BasicSuite());
}

}  // namespace
}  // namespace kst::cef
