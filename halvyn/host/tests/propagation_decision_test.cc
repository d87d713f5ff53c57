// The decision per message: modes, rules, fixed rules and menu modes over the application frame's
// panel at scale 2 and a panel hosted in a host widget.
#include "propagation_decision.h"

#include <memory>

#include "input_fixture.h"
#include "installed_menu.h"
#include "norvik/menu.h"
#include "norvik/os_event.h"
#include "plugin_state.h"

namespace input_test {
namespace {

using kst::cef::FindKeyboardPropagationAction;
using kst::cef::FindPointerPropagationAction;
using kst::cef::KeyboardPolicyRule;
using kst::cef::PointerPolicyRule;
using norvik::OSEvent;

// Checks which action and which view the pointer and keyboard decision functions choose for a
// window message. The fixture adds the application frame's panel at scale 2; Pointer and Key build
// a message for its window and pass it on together with its OSEvent. Each test first arranges the
// inputs of the decision: propagation modes, policy rules, the installed menu, and thread or
// session state such as menu mode, open dialogs and the synthesised-input marker. Much of that
// state lives outside the panel, so a case has to undo what it set before the next one runs.
class Decision : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    // The window is 400 by 300 pixels, which at scale 2 is 200 by 150 DIP. The last argument is 0
    // for the frame's panel and 1 for a widget panel.
    frame_ = AddView(RECT{100, 100, 500, 400}, 2.0, 0);
  }
  // The coordinates are client pixels of the frame's window and may be negative, for a point left
  // of or above it.
  kst::cef::PropagationDecision Pointer(UINT message, int x, int y, WPARAM wParam = 0) {
    MSG msg = Message(frame_->window(), message, wParam, Words(x, y));
    return FindPointerPropagationAction(msg, OSEvent(msg.hwnd, msg));
  }
  kst::cef::PropagationDecision Key(UINT message, WPARAM key) {
    MSG msg = Message(frame_->window(), message, key, 1);
    return FindKeyboardPropagationAction(msg, OSEvent(msg.hwnd, msg));
  }
  CefRefPtr<WindowView> frame_;
};

TEST_F(Decision, PointerByModeRuleAndFixedRules) {
  struct Case {
    const char* name;
    int32_t mode;
    // The rows' false and true convert to 0 and 1, so true selects the area rule.
    int rule;  // 1: moves over DIP (0, 0, 100, 50) go to the host; 2: moves anywhere go to the host
    std::function<void()> arrange;
    UINT message;
    int x, y;  // client pixels of the panel window
    kst::cef::PropagationAction expected;
  };
  auto nothing = [] {};
  // Without rules or special state, modes 0, 1, 2 and 3 give actions 3, 1, 2 and 4. The area rule
  // is in DIP and the message in pixels: the edge at 100 DIP lies at pixel 200, so x 199 is inside
  // and 200 is not; likewise y 99 and 100. The window is 300 pixels high, so y 300 is the first
  // row below it.
  const Case cases[] = {
      {"mode 0 without rules", 0, false, nothing, WM_MOUSEMOVE, 10, 10, 3},
      {"mode 1", 1, false, nothing, WM_LBUTTONDOWN, 10, 10, 1},
      {"mode 2", 2, false, nothing, WM_LBUTTONUP, 10, 10, 2},
      {"mode 3", 3, false, nothing, WM_MOUSEMOVE, 10, 10, 4},
      {"area rule inside, in window pixels at scale 2", 2, true, nothing, WM_MOUSEMOVE, 199, 99, 1},
      {"area rule: right of the area", 2, true, nothing, WM_MOUSEMOVE, 200, 10, 2},
      {"area rule: below the area", 2, true, nothing, WM_MOUSEMOVE, 10, 100, 2},
      {"area rule only for moves", 2, true, nothing, WM_LBUTTONDOWN, 10, 10, 2},
      {"outside the panel window the rules are skipped", 2, true, nothing, WM_MOUSEMOVE, -5, 10, 2},
      {"a rule for anywhere decides inside", 2, 2, nothing, WM_MOUSEMOVE, 10, 10, 1},
      {"a rule for anywhere is not asked outside the panel window", 2, 2, nothing, WM_MOUSEMOVE, -5, 10, 2},
      {"nor below it", 2, 2, nothing, WM_MOUSEMOVE, 10, 300, 2},
      {"synthesised input", 2, false, [] { SetMessageExtraInfo(kst::cef::kSynthesizedInputMarker); },
       WM_LBUTTONDOWN, 10, 10, 1},
      {"menu mode", 2, true, [] { win32_standin::SetThreadMenuMode(GUI_INMENUMODE); }, WM_MOUSEMOVE, 300, 10,
       1},
      {"popup menu mode", 2, false, [] { win32_standin::SetThreadMenuMode(GUI_POPUPMENUMODE); }, WM_MOUSEMOVE,
       10, 10, 1},
      {"plug-in dialog open", 2, false, [] { kst::ChangeOpenDialogCount(true); }, WM_MOUSEMOVE, 10, 10, 3},
      {"host modal through a dialog", 2, false, [] { sim::UI().modalDialog = 1; }, WM_MOUSEMOVE, 10, 10, 3},
      {"synthesised while a dialog is open", 2, false,
       [] {
         // With both set the result is 3, not the 1 that the marker gives alone, so an open dialog
         // outranks the marker.
         kst::ChangeOpenDialogCount(true);
         SetMessageExtraInfo(kst::cef::kSynthesizedInputMarker);
       },
       WM_MOUSEMOVE, 10, 10, 3},
      {"mouse enter is no pointer kind", 2, false, nothing, WM_MOUSEHOVER, 10, 10, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame_->SetPointerPropagationMode(c.mode);
    std::vector<PointerPolicyRule> rules;
    if (c.rule == 1)
      rules.emplace_back(OSEvent::mouseMove, false, 0, true, norvik::Rect<double>(0, 0, 100, 50), 1);
    // The false before the rectangle makes the rule apply without an area, so the empty rectangle
    // excludes nothing.
    if (c.rule == 2) rules.emplace_back(OSEvent::mouseMove, false, 0, false, norvik::Rect<double>(), 1);
    frame_->SetPointerEventPropagationPolicy(rules);
    c.arrange();
    kst::cef::PropagationDecision d = Pointer(c.message, c.x, c.y);
    EXPECT_EQ(d.action, c.expected);
    // The frame's panel is named even when the point is outside its window or a dialog or menu
    // settled the action.
    EXPECT_EQ(d.view.get(), frame_.get());
    // Left in place, these settings would decide the following cases too. Dialogs are counted, so
    // the count is run down until none is open.
    SetMessageExtraInfo(0);
    win32_standin::SetThreadMenuMode(0);
    while (kst::IsPluginDialogOpen()) kst::ChangeOpenDialogCount(false);
    sim::UI().modalDialog = 0;
  }
}

TEST_F(Decision, SynthesizingMouseDownStopsPointerRoutingOnly) {
  frame_->SetPointerPropagationMode(2);
  frame_->SetKeyboardPropagationMode(2);
  // The accessor returns a reference, so the assignment changes the panel's own state.
  frame_->SynthesizingMouseDown() = 1;
  EXPECT_EQ(Pointer(WM_LBUTTONDOWN, 10, 10).action, 3);
  // Keys still follow mode 2 while pointer messages do not.
  EXPECT_EQ(Key(WM_KEYDOWN, VK_F5).action, 2);
  frame_->SynthesizingMouseDown() = 0;
  EXPECT_EQ(Pointer(WM_LBUTTONDOWN, 10, 10).action, 2);
}

TEST_F(Decision, WidgetPanelsAreSkippedAndTakeOutsideMovesWithoutTheFrame) {
  CefRefPtr<WindowView> widget = AddView(RECT{600, 100, 700, 200}, 1.0, 1);
  widget->SetPointerPropagationMode(2);
  // The two panels get different modes so that the action shows which one decided: 1 can only come
  // from the frame's panel.
  frame_->SetPointerPropagationMode(1);
  // The frame's panel decides even for a message of the widget panel's window.
  MSG msg = Message(widget->window(), WM_MOUSEMOVE, 0, Words(5, 5));
  kst::cef::PropagationDecision d = FindPointerPropagationAction(msg, OSEvent(msg.hwnd, msg));
  EXPECT_EQ(d.action, 1);
  EXPECT_EQ(d.view.get(), frame_.get());

  // Without the frame's panel: downs and moves go by alpha with notices, to the first widget panel.
  frame_->Suspend(true);
  struct Case {
    UINT message;
    kst::cef::PropagationAction action;
    bool withView;
  };
  // The widget panel's own mode 2 plays no part: moves and button downs get 4, while button ups
  // and the wheel get 0 and no view.
  for (Case c : {Case{WM_MOUSEMOVE, 4, true}, Case{WM_RBUTTONDOWN, 4, true}, Case{WM_LBUTTONUP, 0, false},
                 Case{WM_MOUSEWHEEL, 0, false}}) {
    SCOPED_TRACE(c.message);
    msg = Message(widget->window(), c.message, 0, Words(5, 5));
    d = FindPointerPropagationAction(msg, OSEvent(msg.hwnd, msg));
    EXPECT_EQ(d.action, c.action);
    EXPECT_EQ(d.view.get(), c.withView ? widget.get() : nullptr);
  }
  // Keys have no such fallback to a widget panel.
  msg = Message(widget->window(), WM_KEYDOWN, 'A', 1);
  d = FindKeyboardPropagationAction(msg, OSEvent(msg.hwnd, msg));
  EXPECT_EQ(d.action, 0);
  EXPECT_FALSE(d.view);

  // No widget panel either: the action stands, without a view.
  session().views = {frame_.get()};
  d = Pointer(WM_MOUSEMOVE, 5, 5);
  EXPECT_EQ(d.action, 4);
  EXPECT_FALSE(d.view);
}

TEST_F(Decision, NothingIsVisitedWithoutAnActiveSession) {
  frame_->SetPointerPropagationMode(2);
  // With an active session, mode 2 would have given action 2 for this message.
  session().active = false;
  kst::cef::PropagationDecision d = Pointer(WM_LBUTTONUP, 5, 5);
  EXPECT_EQ(d.action, 0);
  EXPECT_FALSE(d.view);
  session().active = true;
}

TEST_F(Decision, KeyboardByModeRulesMenuShortcutsAndHostShortcuts) {
  auto menu = norvik::Submenu::Create("panel", "Panel");
  // Adds one entry with a command kind and a shortcut to the panel menu; the kind later decides
  // between actions 3 and 1.
  auto item = [&](const char* id, int kind, int modifiers, const char* key) {
    auto entry = norvik::MenuItem::Create(id, id);
    entry->SetCommandKind(kind);
    entry->SetShortcut(norvik::MenuShortcut{modifiers, norvik::KeyboardValue(key)});
    menu->Append(entry);
  };
  item("copy", 2, norvik::modifierControl, "C");
  item("mine", 0, norvik::modifierControl, "K");
  // Kinds 7 and 8 sit on either side of a boundary: Control+D gives 3 and Control+E gives 1.
  item("delete", 7, norvik::modifierControl, "D");
  item("after the edit kinds", 8, norvik::modifierControl, "E");
  // The low half holds the letter in lower case, yet the Control+J row, whose message carries 'J',
  // is expected to match it.
  sim::UI().hostShortcuts = {(2u << 16) | 'j'};

  struct Case {
    const char* name;
    int32_t mode;
    bool withMenu;
    bool control;
    UINT message;
    WPARAM key;
    kst::cef::PropagationAction expected;
  };
  // With a panel menu installed, its shortcuts and the host's are tried before the rules and the
  // mode. Control+L matches neither, nor the rule for B, so mode 2 decides it.
  const Case cases[] = {
      {"mode 0", 0, false, false, WM_KEYDOWN, 'A', 3},
      {"mode 1", 1, false, false, WM_KEYUP, 'A', 1},
      {"mode 2", 2, false, false, WM_KEYDOWN, 'A', 2},
      {"unknown mode decides by focus", 7, false, false, WM_KEYDOWN, 'A', 3},
      {"rule for letter B", 2, false, false, WM_KEYUP, 'B', 1},
      {"menu edit item", 2, true, true, WM_KEYDOWN, 'C', 3},
      {"menu user item", 2, true, true, WM_KEYDOWN, 'K', 1},
      {"menu delete item, the last edit kind", 2, true, true, WM_KEYDOWN, 'D', 3},
      {"menu item of the kind after delete", 2, true, true, WM_KEYDOWN, 'E', 1},
      {"host shortcut", 2, true, true, WM_KEYDOWN, 'J', 1},
      {"neither: the rules, then the mode", 2, true, true, WM_KEYDOWN, 'L', 2},
      {"host shortcuts only asked with a panel menu", 2, false, true, WM_KEYDOWN, 'J', 2},
      {"character messages are no key kind", 2, false, false, WM_CHAR, 'a', 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame_->SetKeyboardPropagationMode(c.mode);
    // The rule names keyDown and a lower-case "b", but the row it decides is a key-up of 'B': it
    // holds for both directions and ignores case.
    std::vector<KeyboardPolicyRule> rules{
        KeyboardPolicyRule(OSEvent::keyDown, false, 0, norvik::KeyboardValue("b"), 1)};
    frame_->SetKeyboardEventPropagationPolicy(rules);
    kst::cef::GetInstalledMenuContext() = c.withMenu ? menu : nullptr;
    // The message carries no modifiers, so Control has to be set as key state; each round sets or
    // clears it.
    win32_standin::SetAsyncKeyDown(VK_CONTROL, c.control);
    EXPECT_EQ(Key(c.message, c.key).action, c.expected);
  }
  // The context is shared state; clearing it keeps the menu out of the checks below.
  kst::cef::GetInstalledMenuContext() = nullptr;

  frame_->SetKeyboardPropagationMode(2);
  SetMessageExtraInfo(kst::cef::kSynthesizedInputMarker);
  // Mode 2 alone would give 2, so the 1 here comes from the marker, and the one below from the
  // menu mode.
  EXPECT_EQ(Key(WM_KEYDOWN, 'A').action, 1);
  SetMessageExtraInfo(0);
  win32_standin::SetThreadMenuMode(GUI_SYSTEMMENUMODE);
  EXPECT_EQ(Key(WM_KEYDOWN, 'A').action, 1);
}

}  // namespace
}  // namespace input_test
