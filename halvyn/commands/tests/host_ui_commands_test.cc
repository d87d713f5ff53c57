// The host-descriptor group's commands on the host's command machinery, panel state and canvas,
// against the simulated host.
#include <cstring>

#include "command_fixture.h"
#include "host_glue.h"
#include "norvik/tooltip_manager.h"

namespace command_test {
namespace {

using HostUiCommands = CommandTest;

// Two error codes recur in the table. 1000 goes with the commands' own argument checks, while 1
// goes with a value that could not be taken out of the arguments: a missing key, a wrong type met
// on extraction, or a failed require. A change that moves a check from one stage to the other
// changes the code a page sees.
TEST_F(HostUiCommands, ArgumentsAreCheckedBeforeTheHostIsCalled) {
  // A row holds the command, its arguments as a JSON array, the expected code and the exact text.
  // Positions in the texts count from 1, so "extract index: 2" names the delay that follows the
  // property name. Several rows sit just past a limit: 16385 against a largest side of 16384, and
  // -2147483649, one below the smallest 32-bit integer. For coldToHot even 0 is refused, with the
  // text used for negative numbers.
  const Refusal cases[] = {
      {"ibPerformMenuCommand", "[]", 1000, "Missing argument in call to performMenuCommand"},
      {"ibPerformMenuCommand", "[1.5]", 1000,
       "Incorrect type of argument 1 in call to performMenuCommand (object expected)"},
      {"ibPerformMenuCommand", R"(["5999"])", 1000,
       "Incorrect type of argument 1 in call to performMenuCommand (object expected)"},
      {"ibPerformMenuCommand", R"([{"commandId": 1.5}])", 1000,
       "Missing or incorrect type of key: commandId in call to performMenuCommand (integer type expected)"},
      {"ibPerformMenuCommand", "[{}]", 1000,
       "Missing or incorrect type of key: commandId in call to performMenuCommand (integer type expected)"},
      {"ibPerformMenuCommand", R"([{"commandId": 5999, "waitForCompletion": 1}])", 1,
       "Attempt to extract key: waitForCompletion as: boolean actual type is: integer"},
      {"ibProcessQueuedCommands", "[true]", 1000,
       "Incorrect type of argument 1 in call to ProcessQueuedCommands (object expected)"},
      {"ibProcessQueuedCommands", R"([{"invalidateMenus": 1}])", 1000,
       "Incorrect type for: invalidateMenus Expected type is bool. Actual type is: integer"},
      {"ibEndModalToolState", "[1]", 1000,
       "Incorrect type of argument #1. Expected type: boolean actual type:integer"},
      {"ibEndModalToolState", "[]", 1000, "Incorrect number of arguments. Expected: 1 found: 0"},
      {"ksAbort", "[]", 1, "require failed"},
      {"ksAbort", R"(["stop"])", 1, "Attempt to extract index: 1 as: dictionary actual type is: string"},
      {"ksAbort", R"([{"message": 3}])", 1,
       "Attempt to extract key: message as: string actual type is: integer"},
      {"ksAbort", R"([{"forceDestroy": "yes"}])", 1,
       "Attempt to extract key: forceDestroy as: boolean actual type is: string"},
      {"ibReadPreferences", "[]", 1000, "Incorrect number of arguments. Expected: 1 found: 0"},
      {"ibWritePreferences", R"([{"a": 1}])", 1000, "Incorrect number of arguments. Expected: 2 found: 1"},
      {"ibWritePreferences", R"([[], {}])", 1000,
       "Incorrect type of argument #1. Expected type: dictionary actual type:list"},
      {"ksGetPropertyValue", R"([1, {}])", 1000,
       "Incorrect type of argument #1. Expected type: string actual type:integer"},
      {"ksGetPropertyValue", R"(["ui.tooltip.delay.size", {}])", 1000,
       "GetPropertyValue invked with unknown property: ui.tooltip.delay.size"},
      {"ksSetPropertyValue", R"(["ui.tooltip.delay.size", 1, {}])", 1000,
       "SetPropertyValue invoked with unknown property: ui.tooltip.delay.size"},
      {"ksSetPropertyValue", R"(["ui.tooltip.delay.coldToHot", 0, {}])", 1000,
       "SetPropertyValue invoked with a negative number"},
      {"ksSetPropertyValue", R"(["ui.tooltip.delay.hotToCold", -0.5, {}])", 1000,
       "SetPropertyValue invoked with a negative number"},
      {"ksSetPropertyValue", R"(["ui.tooltip.delay.hotToHot", "1", {}])", 1,
       "Attempt to extract index: 2 as: double actual type is: string"},
      {"ksSetPropertyValue", R"(["ui.tooltip.delay.hotToHot", 3000000, {}])", 1000,
       "SetPropertyValue invoked with a number out of range"},
      {"ksSetPropertyValue", R"(["ui.tooltip.delay.autoHide", 1e300, {}])", 1000,
       "SetPropertyValue invoked with a number out of range"},
      {"ibLogLumetricEvent", R"([{"category": "c", "event": "e"}])", 1, "key: subcategory does not exist"},
      {"ibLogLumetricEvent", R"([{"category": "c", "subcategory": 2, "event": "e"}])", 1,
       "Attempt to extract key: subcategory as: string actual type is: integer"},
      {"ibLogLumetricDataGroup", R"([{}])", 1000, "Incorrect number of arguments. Expected: 2 found: 1"},
      {"ibUiSetSuppressScrollbars", R"(["yes"])", 1000,
       "Incorrect type of argument #1. Expected type: boolean actual type:string"},
      {"ibUiSetSuppressTargetPaths", "[]", 1000, "Incorrect number of arguments. Expected: 1 found: 0"},
      {"ibUiSetOverlayOffsets", R"([{"offset": {"left": 1, "bottom": 2, "right": 3}}])", 1,
       "key: top does not exist"},
      {"ibUiSetOverlayOffsets", R"([{"top": 1, "left": 1, "bottom": 2, "right": 3}])", 1,
       "key: offset does not exist"},
      {"ibUiSetOverlayOffsets", R"([{"offset": {"top": 3e9, "left": 1, "bottom": 2, "right": 3}}])", 1000,
       "Overlay offset out of range: top"},
      {"ibUiSetOverlayOffsets", R"([{"offset": {"top": 1, "left": 1, "bottom": -2147483649, "right": 3}}])",
       1000, "Overlay offset out of range: bottom"},
      {"ibCreateDocumentPreview", R"([{"documentId": 1, "encoding": "hex", "format": "png",
          "size": {"width": 10, "height": 10}, "scaling": "none"}])",
       1000, "Unsupported encoding"},
      {"ibCreateDocumentPreview", R"([{"documentId": 1, "encoding": "base64", "format": "gif",
          "size": {"width": 10, "height": 10}, "scaling": "none"}])",
       1000, "Unsupported format"},
      {"ibCreateDocumentPreview", R"([{"documentId": 1, "encoding": "base64", "format": "png",
          "size": {"width": 10, "height": 10}, "scaling": "fit"}])",
       1000, "Unknown scaling value"},
      {"ibCreateDocumentPreview", R"([{"documentId": 1, "encoding": "base64", "format": "png",
          "size": {"width": 0, "height": 10}, "scaling": "none"}])",
       1000, "Unsupported size: width and height must be 1 to 16384"},
      {"ibCreateDocumentPreview", R"([{"documentId": 1, "encoding": "base64", "format": "png",
          "size": {"width": 10, "height": 16385}, "scaling": "none"}])",
       1000, "Unsupported size: width and height must be 1 to 16384"},
      {"ibCreateDocumentPreview", R"([{"documentId": 1, "encoding": "base64", "format": "png",
          "size": {"width": -4, "height": -4}, "scaling": "none"}])",
       1000, "Unsupported size: width and height must be 1 to 16384"},
      {"ibCreateDocumentPreview", R"([{"documentId": 1, "format": "png",
          "size": {"width": 10, "height": 10}, "scaling": "none"}])",
       1, "key: encoding does not exist"},
      {"ibCreateDocumentPreview", R"([{"documentId": 1, "encoding": "base64", "format": "png",
          "size": {"width": 10, "height": 10}, "scaling": "none", "embedProfile": 1}])",
       1, "Attempt to extract key: embedProfile as: boolean actual type is: integer"},
  };
  // The tooltip manager is reached through a global accessor and outlives the test, so its values
  // are read beforehand instead of being assumed. Index 0 is coldToHot and index 3 is autoHide;
  // the table tries to set both to refused values.
  double coldToHot = norvik::TooltipManager::Get().GetDelay(0);
  double autoHide = norvik::TooltipManager::Get().GetDelay(3);
  ExpectRefusals(cases);
  // Nothing reached the host's command machinery or state.
  EXPECT_TRUE(sim::UI().menuCommands.empty());
  // A refused command must stop before its host call, so the counters still stand at their
  // starting value of zero after the whole table.
  EXPECT_EQ(sim::UI().processQueueCalls, 0);
  EXPECT_EQ(sim::UI().endModalToolCalls, 0);
  EXPECT_TRUE(sim::UI().alerts.empty());
  EXPECT_TRUE(sim::UI().usageLog.empty());
  EXPECT_EQ(sim::UI().usageDescriptors, 0);
  // Slot 19 is the image request and slot 31 sets the overlay offsets, as the failure table in
  // HostFailuresNameTheOperation shows. Zero calls prove that bad encodings, sizes and offsets are
  // turned down before the host sees them, not after it has rejected them.
  EXPECT_EQ(sim::CountCalls(kIBExternalUISuiteName, 19), 0u);
  EXPECT_EQ(sim::CountCalls(kIBExternalUISuiteName, 31), 0u);
  // Exact comparison of doubles is right here: a refused set must not write at all, so the very
  // same value has to come back.
  EXPECT_EQ(norvik::TooltipManager::Get().GetDelay(0), coldToHot);
  EXPECT_EQ(norvik::TooltipManager::Get().GetDelay(3), autoHide);
}

// Covers the successful paths of three command families, and checks both what the page is told and
// what the simulated host recorded.
TEST_F(HostUiCommands, MenuCommandsQueuesAndModalToolsReachTheHost) {
  // A bare integer is accepted as a short form of an object with a commandId key. 5999 is a
  // command the simulated host has available, so the answer is true.
  Reply reply = Call("ibPerformMenuCommand", Json("[5999]")->GetList());
  EXPECT_EQ(reply.error, 0);
  EXPECT_EQ(JsonText(reply.Result(0)), "true");
  // 1234 is not available in the host. That is an ordinary answer, false, and the surplus second
  // argument is ignored rather than refused.
  reply = Call("ibPerformMenuCommand",
               Json(R"([{"commandId": 1234, "waitForCompletion": true}, "extra"])")->GetList());
  EXPECT_EQ(JsonText(reply.Result(0)), "false");
  // Still a single entry: the unavailable 1234 was never performed, so availability is settled
  // before the command is recorded.
  EXPECT_EQ(sim::UI().menuCommands, std::vector<int32_t>{5999});
  // A host that leaves the flag alone for a command it does not know: not available.
  sim::UI().unknownMenuCommandLeavesAvailability = true;
  reply = Call("ibPerformMenuCommand", Json("[4321]")->GetList());
  // Unavailability is no error even when the host writes nothing to the flag. The command must
  // therefore start from a defined "not available" value, or this answer would depend on whatever
  // the variable held.
  EXPECT_EQ(reply.error, 0);
  EXPECT_EQ(JsonText(reply.Result(0)), "false");

  // The options object may be left out altogether, and the menus are then not invalidated.
  EXPECT_EQ(Call("ibProcessQueuedCommands", Json("[]")->GetList()).error, 0);
  EXPECT_EQ(sim::UI().lastInvalidateMenus, 0);
  EXPECT_EQ(Call("ibProcessQueuedCommands", Json(R"([{"invalidateMenus": true}])")->GetList()).error, 0);
  EXPECT_EQ(sim::UI().lastInvalidateMenus, 1);
  // An object without the key behaves like no object. It runs after the call with true, so the
  // expected 0 shows that the flag is passed afresh and not carried over from the 1 before it.
  EXPECT_EQ(Call("ibProcessQueuedCommands", Json("[{}]")->GetList()).error, 0);
  EXPECT_EQ(sim::UI().lastInvalidateMenus, 0);
  EXPECT_EQ(sim::UI().processQueueCalls, 3);

  // The argument and the host's flag have opposite senses: the page passes true to commit, which
  // reaches the host as cancel 0, and false to cancel, which arrives as cancel 1. Dropping the
  // inversion would throw away a user's edit where the page asked to keep it.
  sim::UI().modalTool = 1;
  EXPECT_EQ(Call("ibEndModalToolState", Json("[true]")->GetList()).error, 0);
  EXPECT_EQ(sim::UI().lastEndModalCancel, 0);
  EXPECT_EQ(Call("ibEndModalToolState", Json("[false]")->GetList()).error, 0);
  EXPECT_EQ(sim::UI().lastEndModalCancel, 1);
  // This command takes no arguments of its own; the two numbers are ignored and the edit still
  // starts once.
  EXPECT_EQ(Call("ibUiStartEditWithCurrentModalTool", Json("[1, 2]")->GetList()).error, 0);
  EXPECT_EQ(sim::UI().modalEditStarts, 1);
}

// The test follows two running totals, menu commands performed and alerts shown. They go from 1
// and 1 after the first abort to 1 and 2 when the page is kept, then to 2 and 2 when forceDestroy
// comes without a message, and stay there through the failures.
TEST_F(HostUiCommands, AbortEndsTheRuntimeOrHidesThePanelAndThenAlerts) {
  // The panel is made visible first so that the later check for a hidden panel can only be met by
  // the abort that hides it.
  view_->SetVisible(true);
  // Without settings: the runtime is ended, then the message shown.
  Reply reply = Call("ksAbort", Json(R"([{"message": "Panel failed"}])")->GetList());
  EXPECT_EQ(reply.error, 0) << reply.message;
  EXPECT_EQ(reply.ResultCount(), 0u);
  // Ending the runtime is itself a host menu command, 5999, which is why this test watches the
  // menu command list.
  EXPECT_EQ(sim::UI().menuCommands, std::vector<int32_t>{5999});
  EXPECT_EQ(sim::UI().alerts, std::vector<std::string>{"Panel failed"});

  // Settings keep the page for inspection (read anew on every call): hidden, then the alert.
  WriteFile("settings.json", R"({"dont_destroy_cef_in_abort": true})");
  reply = Call("ksAbort", Json(R"([{"message": "again"}])")->GetList());
  EXPECT_EQ(reply.error, 0) << reply.message;
  EXPECT_FALSE(view_->GetRequestedVisible());
  // The count has not moved, so the runtime was left running; the new alert shows that the message
  // is still delivered on this path.
  EXPECT_EQ(sim::UI().menuCommands.size(), 1u);
  EXPECT_EQ(sim::UI().alerts.back(), "again");
  // forceDestroy ends it all the same.
  EXPECT_EQ(Call("ksAbort", Json(R"([{"forceDestroy": true}])")->GetList()).error, 0);
  // forceDestroy outranks the setting, which is still in the file. No message was given, so the
  // alert count stays at 2 instead of growing by an empty alert.
  EXPECT_EQ(sim::UI().menuCommands.size(), 2u);
  EXPECT_EQ(sim::UI().alerts.size(), 2u);

  // A host that cannot end the runtime: code 1, no alert.
  sim::UI().availableMenuCommands.clear();
  // With no command available, 5999 cannot be performed. The message "m" is passed on purpose, so
  // that the alert count at the end proves it was held back.
  reply = Call("ksAbort", Json(R"([{"message": "m", "forceDestroy": true}])")->GetList());
  EXPECT_EQ(reply.error, 1);
  EXPECT_EQ(reply.message, "Cannot terminate kestrane");
  // Second way to fail: the host leaves the availability flag untouched, which must count as
  // unavailable just as an explicit no does.
  sim::UI().unknownMenuCommandLeavesAvailability = true;
  EXPECT_EQ(Call("ksAbort", Json(R"([{"forceDestroy": true}])")->GetList()).message,
            "Cannot terminate kestrane");
  // Third way to fail: 5999 is made available again, so that the refusal now comes from the menu
  // call itself, slot 9, returning -108. The page gets the abort's own text and not the host's
  // code.
  sim::UI().availableMenuCommands = {5999};
  sim::FailSlot(kIBExternalUISuiteName, 9, -108, 1);
  EXPECT_EQ(Call("ksAbort", Json(R"([{"forceDestroy": true}])")->GetList()).message,
            "Cannot terminate kestrane");
  // Three failed aborts added no alert, "m" included.
  EXPECT_EQ(sim::UI().alerts.size(), 2u);
}

// Preferences are stored under the panel's id, so two views with different ids, 7 and 8, are
// needed to show that they do not share them.
TEST_F(HostUiCommands, PreferencesAreKeptPerPanel) {
  view_->SetPanelId(7);
  CefRefPtr<TestView> other = AddView();
  other->SetPanelId(8);
  // The second argument must be present even when empty; with one argument the command is refused,
  // as the refusal table shows.
  Reply reply = Call("ibWritePreferences", Json(R"([{"name": "seven", "count": 3}, {}])")->GetList());
  EXPECT_EQ(reply.error, 0) << reply.message;
  EXPECT_EQ(reply.ResultCount(), 0u);
  reply = Call("ibReadPreferences", Json("[{}]")->GetList());
  ASSERT_EQ(reply.error, 0) << reply.message;
  // The reply is a host descriptor in serialized form, not the plain object that was written, so
  // it has to be turned back into a descriptor and asked by type id.
  EXPECT_EQ(
      ib::DeserializeDescriptor(reply.Result(0)->GetDictionary()).GetString(ib::StringIDToTypeID("name")),
      "seven");
  // Another panel has none: an empty descriptor.
  reply = Call("ibReadPreferences", Json("[{}]")->GetList(), other);
  ASSERT_EQ(reply.error, 0);
  // Having no stored preferences is a success with zero entries. Callers need not tell a first run
  // apart from an error.
  EXPECT_EQ(ib::DeserializeDescriptor(reply.Result(0)->GetDictionary()).GetCount(), 0u);
  // Reading runs while the host is modal.
  sim::UI().modalDialog = 1;
  EXPECT_EQ(Call("ibReadPreferences", Json("[{}]")->GetList()).error, 0);
  sim::UI().modalDialog = 0;
  ExpectNoLiveHandles();
}

// Writes three of the four delays through the command and reads all four back, to check that
// values arrive under the right name and that the unset one is left alone.
TEST_F(HostUiCommands, TooltipDelaysAreSetAtOnceAndReadBack) {
  auto& tooltips = norvik::TooltipManager::Get();
  // The delays live in a shared manager, so all four are saved here and put back at the end;
  // otherwise later tests in the same process would start from the values set here.
  double saved[4];
  for (int k = 0; k < 4; ++k) saved[k] = tooltips.GetDelay(k);
  Reply reply = Call("ksSetPropertyValue", Json(R"(["ui.tooltip.delay.hotToCold", 0.25, {}])")->GetList());
  EXPECT_EQ(reply.error, 0);
  EXPECT_EQ(reply.ResultCount(), 0u);
  // autoHide accepts -1, whereas coldToHot and hotToCold refuse negative numbers or zero. A common
  // range check for all four properties would break this.
  EXPECT_EQ(Call("ksSetPropertyValue", Json(R"(["ui.tooltip.delay.autoHide", -1, {}])")->GetList()).error, 0);
  // The whole number 2 is accepted although a double is wanted; the string "1" is not, as the
  // refusal table shows.
  EXPECT_EQ(Call("ksSetPropertyValue", Json(R"(["ui.tooltip.delay.coldToHot", 2, {}])")->GetList()).error, 0);
  // hotToHot is never set in this test, so 0.15 is the delay it starts with. This row fails if a
  // set reaches the wrong delay or an earlier test leaves its own value behind.
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {{"ui.tooltip.delay.hotToCold", "0.25"},
               {"ui.tooltip.delay.autoHide", "-1"},
               {"ui.tooltip.delay.coldToHot", "2"},
               {"ui.tooltip.delay.hotToHot", "0.15"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    reply = Call("ksGetPropertyValue", Args({Json(std::string("\"") + c.name + "\""), Json("{}")}));
    ASSERT_EQ(reply.error, 0);
    // The type is checked apart from the text, because a double of 2 prints as "2" and would look
    // just like an integer.
    EXPECT_EQ(reply.Result(0)->GetType(), VTYPE_DOUBLE);
    EXPECT_EQ(JsonText(reply.Result(0)), c.value);
  }
  for (int k = 0; k < 4; ++k) tooltips.SetDelay(k, saved[k]);
}

TEST_F(HostUiCommands, UsageEventsAndDataGroupsAreLogged) {
  EXPECT_EQ(
      Call("ibLogLumetricEvent", Json(R"([{"category": "c", "subcategory": "s", "event": "e"}])")->GetList())
          .error,
      0);
  // The log joins category, subcategory and event with slashes, in that order, so swapped fields
  // would show up here.
  EXPECT_EQ(sim::UI().usageLog, std::vector<std::string>{"c/s/e"});
  // The data group is logged while the host is modal, which shows that this command is not held
  // back in that state.
  sim::UI().modalDialog = 1;
  Reply reply = Call("ibLogLumetricDataGroup", Json(R"([{"eventRecord": "r", "x": "y"}, {}])")->GetList());
  EXPECT_EQ(reply.error, 0) << reply.message;
  sim::UI().modalDialog = 0;
  EXPECT_EQ(sim::UI().usageDescriptors, 1);
  ExpectNoLiveHandles();
}

TEST_F(HostUiCommands, SuppressionFlagsAnswerThePreviousValue) {
  // Both flags follow the same contract, so the command names are built from a common stem, for
  // instance "ibUiSetSuppress" plus "Scrollbars".
  for (const char* flag : {"Scrollbars", "TargetPaths"}) {
    SCOPED_TRACE(flag);
    std::string set = std::string("ibUiSetSuppress") + flag, get = std::string("ibUiGetSuppress") + flag;
    EXPECT_EQ(JsonText(Call(get, Json("[]")->GetList()).Result(0)), "false");
    // A set answers with the value before it. Setting true twice therefore gives false and then
    // true; a set that answered with the new value would give true both times.
    EXPECT_EQ(JsonText(Call(set, Json("[true]")->GetList()).Result(0)), "false");
    EXPECT_EQ(JsonText(Call(set, Json("[true]")->GetList()).Result(0)), "true");
    // The getter ignores its arguments, and asking does not alter the flag.
    EXPECT_EQ(JsonText(Call(get, Json("[7]")->GetList()).Result(0)), "true");
  }
  EXPECT_EQ(sim::UI().scrollbarSuppression, 1);
  EXPECT_EQ(sim::UI().targetPathSuppression, 1);
  // Clearing one flag answers true, the value left by the loop, and brings the host's own flag
  // back to 0.
  EXPECT_EQ(JsonText(Call("ibUiSetSuppressScrollbars", Json("[false]")->GetList()).Result(0)), "true");
  EXPECT_EQ(sim::UI().scrollbarSuppression, 0);
}

// The host's array runs left, top, right, bottom, while the reply lists its keys alphabetically.
// The numbers used differ per side, so a mix-up of two sides is caught.
TEST_F(HostUiCommands, OverlayOffsetsAnswerThePreviousOnes) {
  sim::UI().overlay[0] = 10;  // left
  sim::UI().overlay[1] = 20;  // top
  Reply reply = Call("ibUiGetOverlayOffsets", Json("[]")->GetList());
  EXPECT_EQ(JsonText(reply.Result(0)), R"({"offset":{"bottom":0,"left":10,"right":0,"top":20}})");
  reply = Call("ibUiSetOverlayOffsets",
               Json(R"([{"offset": {"top": 1, "left": 2.5, "bottom": 3, "right": -4}}])")->GetList());
  EXPECT_EQ(reply.error, 0) << reply.message;
  // The set replies with the offsets it replaced, still 10 and 20, so a page can restore them
  // later.
  EXPECT_EQ(JsonText(reply.Result(0)), R"({"offset":{"bottom":0,"left":10,"right":0,"top":20}})");
  // Offsets are whole numbers in the host: 2.5 is stored as 2, and the following get reports 2.
  // Negative offsets such as -4 are allowed.
  EXPECT_EQ(sim::UI().overlay[0], 2);
  EXPECT_EQ(sim::UI().overlay[1], 1);
  EXPECT_EQ(sim::UI().overlay[2], -4);
  EXPECT_EQ(sim::UI().overlay[3], 3);
  reply = Call("ibUiGetOverlayOffsets", Json("[]")->GetList());
  EXPECT_EQ(JsonText(reply.Result(0)), R"({"offset":{"bottom":3,"left":2,"right":-4,"top":1}})");
}

// The three arguments are ignored. Between the two calls the title and modal state change but the
// tool does not, so the key must stay the same while the other two fields follow the host.
TEST_F(HostUiCommands, ActiveToolNamesItsKeyTitleAndModality) {
  Reply reply = Call("ibGetActiveTool", Json("[1, 2, 3]")->GetList());
  ASSERT_EQ(reply.error, 0) << reply.message;
  EXPECT_EQ(JsonText(reply.Result(0)), R"({"isModal":false,"key":"$mvTl","title":"Move"})");
  sim::UI().modalTool = 1;
  sim::UI().activeToolTitle = "Type";
  EXPECT_EQ(JsonText(Call("ibGetActiveTool", Json("[]")->GetList()).Result(0)),
            R"({"isModal":true,"key":"$mvTl","title":"Type"})");
  ExpectNoLiveHandles();
}

TEST_F(HostUiCommands, DocumentPreviewsCarryTheEncodedImage) {
  // A preview needs a real document, so one is made through the batch command and its id is asked
  // from the simulator rather than assumed.
  Call("ibDescBatchPlay",
       Json(R"([[{"name": "make", "descriptor": {"null": {"_ref": "document"}}}], {}])")->GetList());
  int32_t document = sim::CurrentDocument();
  // The requested 64 by 32 is a bound for proportionalDown, not the size of the result: the reply
  // carries the image's own 2 by 2.
  std::string request = R"([{"documentId": )" + std::to_string(document) +
                        R"(, "encoding": "base64", "format": "png", "size": {"width": 64, "height": 32},
                          "scaling": "proportionalDown", "embedProfile": true}])";
  Reply reply = Call("ibCreateDocumentPreview", Json(request)->GetList());
  ASSERT_EQ(reply.error, 0) << reply.message;
  // The host's 2x2 grey image, 16 bytes.
  const std::string image = "gICA/4CAgP+AgID/gICA/w==";
  EXPECT_EQ(JsonText(reply.Result(0)),
            R"({"format":"png","image":")" + image + R"(","size":{"height":2,"width":2}})");
  // A host that ends the text with its terminator: the text stops before it.
  sim::UI().base64EncodeAddsNul = true;
  // The same request is repeated, so the terminator is the sole difference. The 16 bytes encode to
  // 24 characters, and a terminator kept in the text would make it 25.
  reply = Call("ibCreateDocumentPreview", Json(request)->GetList());
  EXPECT_EQ(reply.Result(0)->GetDictionary()->GetString("image").ToString(), image);
  // The encoding step fails inside the callback: only the format.
  sim::FailSlot(kIBExternalUISuiteName, 57, -108, 1);
  reply = Call("ibCreateDocumentPreview", Json(request)->GetList());
  // The request as a whole still succeeds. Image and size are both left out, so a page must test
  // for the image key and not rely on the error code.
  EXPECT_EQ(reply.error, 0);
  EXPECT_EQ(JsonText(reply.Result(0)), R"({"format":"png"})");
  ExpectNoLiveHandles();
  EXPECT_EQ(sim::CountLiveHandles().handles, 0u);
}

// Each host call that fails gives the operation's text with the host's code and changes nothing.
TEST_F(HostUiCommands, HostFailuresNameTheOperation) {
  // Starting values are chosen to differ from what the rows try to write: the flags are 1 where
  // rows pass false, and the left offset is 5 where a row passes 1. A write that slipped through
  // would be seen at the end.
  sim::UI().scrollbarSuppression = 1;
  sim::UI().targetPathSuppression = 1;
  sim::UI().overlay[0] = 5;
  view_->SetPanelId(3);
  // Setters appear twice because they read the old value before writing the new one, and either
  // host call can fail. For the overlay, slot 30 is the read and slot 31 the write. Texts belong
  // to the command as well as the slot: slot 14 gives a different text for the target path setter
  // and getter. The space at the end of the "Read preferences" text is part of what is expected.
  struct Case {
    int slot;
    const char* command;
    const char* arguments;
    const char* message;
  } cases[] = {
      {9, "ibPerformMenuCommand", "[5999]", "PerformMenuCommand failed with error: -108"},
      {39, "ibProcessQueuedCommands", "[]", "ProcessQueuedCommands failed with error: -108"},
      {7, "ibEndModalToolState", "[true]", "CancelOrCommitCurrentModalTool failed with error: -108"},
      {42, "ibUiStartEditWithCurrentModalTool", "[]",
       "StartEditWithCurrentModalTool failed with error: -108"},
      {61, "ibReadPreferences", "[{}]", "Read preferences failed with error: -108 "},
      {62, "ibWritePreferences", R"([{"a": 1}, {}])", "Write preferences failed with error: -108"},
      {32, "ibLogLumetricEvent", R"([{"category": "c", "subcategory": "s", "event": "e"}])",
       "LogLumetricEvent failed with error: -108"},
      {33, "ibLogLumetricDataGroup", R"([{"eventRecord": "r"}, {}])",
       "LogLumetricDataGroup failed with error: -108"},
      {12, "ibUiSetSuppressScrollbars", "[false]", "GetSuppressScrollbars failed with error: -108"},
      {11, "ibUiSetSuppressScrollbars", "[false]", "SuppressScrollbars failed with error: -108"},
      {12, "ibUiGetSuppressScrollbars", "[]", "GetSuppressScrollbars failed with error: -108"},
      {14, "ibUiSetSuppressTargetPaths", "[false]", "SetSuppressTargetPaths failed with error: -108"},
      {13, "ibUiSetSuppressTargetPaths", "[false]", "SuppressTargetPaths failed with error: -108"},
      {14, "ibUiGetSuppressTargetPaths", "[]", "GetSuppressTargetPaths failed with error: -108"},
      {30, "ibUiGetOverlayOffsets", "[]", "GetCenterOffsets failed with error: -108"},
      {30, "ibUiSetOverlayOffsets", R"([{"offset": {"top": 1, "left": 1, "bottom": 1, "right": 1}}])",
       "GetCenterOffsets failed with error: -108"},
      {31, "ibUiSetOverlayOffsets", R"([{"offset": {"top": 1, "left": 1, "bottom": 1, "right": 1}}])",
       "SetCenterOffsets failed with error: -108"},
      {8, "ibGetActiveTool", "[]", "GetActiveTool failed with error: -108"},
      {19, "ibCreateDocumentPreview", R"([{"documentId": -1, "encoding": "base64", "format": "jpeg",
          "size": {"width": 8, "height": 8}, "scaling": "none"}])",
       "IBExternalUISuite::RequestImage failed with error: -108"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.message);
    // One slot is made to fail per row, and the failures are cleared after it so that they cannot
    // leak into the next row or the read that follows the loop.
    sim::FailSlot(kIBExternalUISuiteName, c.slot, -108, 1);
    Reply reply = Call(c.command, Json(c.arguments)->GetList());
    // 1100 marks a failed host call, apart from the 1000 and 1 used for bad arguments. The host's
    // own code, -108, travels in the text.
    EXPECT_EQ(reply.error, 1100);
    EXPECT_EQ(reply.message, c.message);
    sim::ClearFailures();
  }
  EXPECT_TRUE(sim::UI().menuCommands.empty());
  EXPECT_EQ(sim::UI().processQueueCalls, 0);
  EXPECT_EQ(sim::UI().endModalToolCalls, 0);
  EXPECT_EQ(sim::UI().modalEditStarts, 0);
  EXPECT_TRUE(sim::UI().usageLog.empty());
  EXPECT_EQ(sim::UI().usageDescriptors, 0);
  // Both setters also ran with a working read and a failing write, so unchanged values show that a
  // failed write leaves the host as it was.
  EXPECT_EQ(sim::UI().scrollbarSuppression, 1);
  EXPECT_EQ(sim::UI().targetPathSuppression, 1);
  EXPECT_EQ(sim::UI().overlay[0], 5);
  // Nothing was stored for the panel.
  Reply reply = Call("ibReadPreferences", Json("[{}]")->GetList());
  // This read succeeds because the injected failures are gone, and its zero entries show that the
  // failed write for panel 3 stored nothing.
  EXPECT_EQ(ib::DeserializeDescriptor(reply.Result(0)->GetDictionary()).GetCount(), 0u);
  ExpectNoLiveHandles();
}

}  // namespace
}  // namespace command_test
