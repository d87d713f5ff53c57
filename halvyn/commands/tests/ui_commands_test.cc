// The UI group's workspace commands against the simulated host and its Velt library.
#include "command_fixture.h"
#include "velt/velt.h"

namespace command_test {
namespace {

using UiCommands = CommandTest;

// Two kinds of refusal share the table. A wrong argument count or top-level type gives code 1000
// and numbers arguments from 1, while a dictionary with a missing key or a value of the wrong type
// gives code 1. The checks after the table prove that no refused call left a trace in the library
// or played an event.
TEST_F(UiCommands, ArgumentsAreCheckedBeforeTheHostIsCalled) {
  const Refusal cases[] = {
      {"ibUiSetWidgetTypeVisibility", "[1]", 1000, "Incorrect number of arguments. Expected: 2 found: 1"},
      {"ibUiSetWidgetTypeVisibility", R"(["1", true])", 1000,
       "Incorrect type of argument #1. Expected type: integer actual type:string"},
      {"ibUiSetWidgetTypeVisibility", "[1, 1]", 1000,
       "Incorrect type of argument #2. Expected type: boolean actual type:integer"},
      {"ibUiPerformIdentify", "[{}, {}]", 1, "key: globalBounds does not exist"},
      {"ibUiPerformIdentify", R"([{"globalBounds": {"left": 1, "top": 1, "right": 2}}, {}])", 1,
       "key: bottom does not exist"},
      {"ibUiPerformIdentify", R"([{"globalBounds": []}, {}])", 1,
       "Attempt to extract key: globalBounds as: dictionary actual type is: list"},
      {"ibUiSetOverscrollMode", "[{}]", 1, "key: mode does not exist"},
      {"ibUiSetOverscrollMode", R"([{"mode": "always"}])", 1,
       "Attempt to extract key: mode as: integer actual type is: string"},
      {"ibUiSetOverscrollMode", "[]", 1000, "Incorrect number of arguments. Expected: 1 found: 0"},
  };
  ExpectRefusals(cases);
  EXPECT_EQ(velt::sim::UI().changes, 0);
  EXPECT_TRUE(velt::sim::UI().identified.empty());
  EXPECT_TRUE(sim::PlayedEvents().empty());
}

// The rows run in order against one simulated UI, so each expectation includes what earlier rows
// left behind. Moving or inserting a row shifts the totals of every row after it.
TEST_F(UiCommands, WidgetKindsChangeOnlyWhenTheirStateDiffers) {
  auto& velt = velt::sim::UI();
  // `types` is a bit mask, so one call can address several kinds. The four flags are true when the
  // kind is hidden, the reverse of `visible`, and a set bit in `tabGroups` likewise means
  // suppressed. For example, hiding 8 | 1 after 4 turns `tabGroups` from 1 into 3 and sets
  // `toolbar`: two changes but a single layout.
  struct Step {
    int32_t types;
    bool visible;
    bool toolbar, controlBar, applicationBar, tabsHidden;
    uint32_t tabGroups;
    int changes, layouts;  // totals so far
  } steps[] = {
      {0, false, false, false, false, false, 0, 0, 0},
      {4, false, false, false, false, false, 1, 1, 1},     // palette tab groups: bit 0
      {4, false, false, false, false, false, 1, 1, 1},     // again: nothing changes
      {8 | 1, false, true, false, false, false, 3, 3, 2},  // document tab groups and the toolbar
      {12, true, true, false, false, false, 0, 4, 3},      // both tab-group bits cleared
      {32, false, true, false, false, true, 0, 5, 4},      // document tabs through the theme
      {32, false, true, false, false, true, 0, 5, 4},      // no change call, no layout
      {63, true, false, false, false, false, 0, 7, 5},     // shows the toolbar and the tabs again
      {63, true, false, false, false, false, 0, 7, 5},     // everything shown already
      {2 | 16, false, false, true, true, false, 0, 9, 6},  // control and application bars
  };
  for (auto& s : steps) {
    SCOPED_TRACE(std::to_string(s.types) + (s.visible ? " visible" : " hidden"));
    Reply reply = Call("ibUiSetWidgetTypeVisibility",
                       Args({Json(std::to_string(s.types)), Json(s.visible ? "true" : "false")}));
    EXPECT_EQ(reply.error, 0) << reply.message;
    EXPECT_EQ(reply.ResultCount(), 0u);
    EXPECT_EQ(velt.toolbar, s.toolbar);
    EXPECT_EQ(velt.controlBar, s.controlBar);
    EXPECT_EQ(velt.applicationBar, s.applicationBar);
    // A theme without this key counts as tabs shown, which is what the rows before the first use
    // of 32 rely on.
    bool tabsHidden = false;
    for (auto& [key, value] : velt.theme)
      if (key == "bool:hide.document.tabs") tabsHidden = value;
    EXPECT_EQ(tabsHidden, s.tabsHidden);
    EXPECT_EQ(velt.tabGroups, s.tabGroups);
    // Changes count per altered state, not per requested bit. Showing 12 clears two bits of the
    // same word and adds one, and showing 63 adds two because only the toolbar and the document
    // tabs were still hidden.
    EXPECT_EQ(velt.changes, s.changes);
    EXPECT_EQ(velt.layouts, s.layouts);
  }
}

// Bits of the suppression word that the command does not own stay as the host set them.
TEST_F(UiCommands, TabGroupBitsOfTheHostAreKept) {
  auto& velt = velt::sim::UI();
  // 0x30 lies outside the two low bits that masks 4 and 8 control. Hiding 4 gives 0x30 | 1 = 0x31,
  // and showing 12 clears the low bits and returns to 0x30. The empty mask changes nothing, so
  // only two layouts are counted.
  velt.tabGroups = 0x30;
  EXPECT_EQ(Call("ibUiSetWidgetTypeVisibility", Json("[0, false]")->GetList()).error, 0);
  EXPECT_EQ(velt.tabGroups, 0x30u);
  EXPECT_EQ(velt.layouts, 0);
  EXPECT_EQ(Call("ibUiSetWidgetTypeVisibility", Json("[4, false]")->GetList()).error, 0);
  EXPECT_EQ(velt.tabGroups, 0x31u);
  EXPECT_EQ(Call("ibUiSetWidgetTypeVisibility", Json("[12, true]")->GetList()).error, 0);
  EXPECT_EQ(velt.tabGroups, 0x30u);
  EXPECT_EQ(velt.layouts, 2);
}

TEST_F(UiCommands, ScaleFactorIsTheViews) {
  view_->scale = 2.5;
  // The command takes no arguments but tolerates extra ones, so this list must not cause a
  // refusal.
  Reply reply = Call("ibUiGetScaleFactor", Json(R"(["anything", 3])")->GetList());
  ASSERT_EQ(reply.error, 0);
  EXPECT_EQ(reply.Result(0)->GetType(), VTYPE_DOUBLE);
  EXPECT_EQ(reply.Result(0)->GetDouble(), 2.5);
  // A second view keeps its own factor of 1.0 while the first stays at 2.5, so an answer taken
  // from the wrong view would show here.
  CefRefPtr<TestView> other = AddView();
  EXPECT_EQ(Call("ibUiGetScaleFactor", Json("[]")->GetList(), other).Result(0)->GetDouble(), 1.0);
}

TEST_F(UiCommands, IdentifyPassesTheTruncatedArea) {
  // The size is truncated after the subtraction, not edge by edge: 20.2 - 10.7 = 9.5 gives a width
  // of 9, whereas truncating both edges first would give 20 - 10 = 10. The origin is truncated
  // separately, from 10.7 to 10.
  Reply reply = Call(
      "ibUiPerformIdentify",
      Json(R"([{"globalBounds": {"left": 10.7, "top": 5, "right": 20.2, "bottom": 15}}, {}])")->GetList());
  EXPECT_EQ(reply.error, 0) << reply.message;
  ASSERT_EQ(velt::sim::UI().identified.size(), 1u);
  VELTRect r = velt::sim::UI().identified[0];
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.y, 5);
  EXPECT_EQ(r.width, 9);
  EXPECT_EQ(r.height, 10);
}

TEST_F(UiCommands, OverscrollModeIsTheHostsState) {
  EXPECT_EQ(JsonText(Call("ibUiGetOverscrollMode", Json("[1]")->GetList()).Result(0)), "0");
  // A fractional number is accepted where a string is refused, and it is cut rather than rounded:
  // 2.9 is stored as 2.
  EXPECT_EQ(Call("ibUiSetOverscrollMode", Json(R"([{"mode": 2.9}])")->GetList()).error, 0);
  EXPECT_EQ(sim::UI().overscrollMode, 2);
  EXPECT_EQ(JsonText(Call("ibUiGetOverscrollMode", Json("[]")->GetList()).Result(0)), "2");
  // The host takes any mode; one the page does not know cannot be read back.
  Reply reply = Call("ibUiSetOverscrollMode", Json(R"([{"mode": 5}])")->GetList());
  EXPECT_EQ(reply.error, 0);
  EXPECT_EQ(reply.ResultCount(), 0u);
  reply = Call("ibUiGetOverscrollMode", Json("[]")->GetList());
  // Code 1 marks a mode that was read but is not recognised; a failure reported by the host itself
  // gives 1100, as the calls below show.
  EXPECT_EQ(reply.error, 1);
  EXPECT_EQ(reply.message, "GetOverscrollMode resturned unknown mode: 5");

  sim::FailEvent("setOverscrollMode", -25, "busy", 1);
  reply = Call("ibUiSetOverscrollMode", Json(R"([{"mode": 1}])")->GetList());
  EXPECT_EQ(reply.error, 1100);
  EXPECT_EQ(reply.message, "SetOverScrolling failed with error: -25 msg: error: -25 message: busy");
  // The failed call must leave the earlier 5 in place instead of the requested 1.
  EXPECT_EQ(sim::UI().overscrollMode, 5);
  sim::FailSlot(kIBActionControlSuiteName, 1, -1728, 1);
  reply = Call("ibUiGetOverscrollMode", Json("[]")->GetList());
  EXPECT_EQ(reply.error, 1100);
  // Searching backwards from position 0 makes this a prefix test, so the text after "msg: " is
  // left open.
  EXPECT_EQ(reply.message.rfind("GetOverscrollMode failed with error: -1728 msg: ", 0), 0u) << reply.message;
  // Placed last so that the check also covers the two calls that failed midway.
  ExpectNoLiveHandles();
}

}  // namespace
}  // namespace command_test
