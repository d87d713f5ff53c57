// The command pattern: registration of the groups in table order and the argument checks of the
// host-descriptor group, called as a page calls them.
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "command_fixture.h"
#include "command_groups.h"
#include "command_table.h"

namespace command_test {
namespace {

using Pattern = CommandTest;

// The expected names are gathered by walking the five tables in the order user interface, system,
// descriptor, menu, access token, and that order has to match the one in which the groups are
// registered. A new group needs its place in each of the table lists in this test and the next,
// and in the sum below.
TEST_F(Pattern, GroupsRegisterTheirHandlersInGroupAndTableOrder) {
  std::vector<std::string> expected;
  for (auto table :
       {kst::cef::UiCommandTable(), kst::cef::SystemCommandTable(), kst::cef::DescriptorCommandTable(),
        kst::cef::MenuCommandTable(), kst::cef::AccessTokenCommandTable()})
    for (auto& entry : table) expected.push_back(entry.name);
  // Comparing vectors checks order and duplicates as well as presence. GetRegistry answers null
  // once the session is closed, so this relies on a session that is still active.
  EXPECT_EQ(Session().GetRegistry()->HandlerNames(), expected);
  // An entry dropped from a table would vanish from the expected names too, so the comparison
  // above need not notice it. The fixed total does, and it has to change with each command added
  // or removed.
  EXPECT_EQ(kst::cef::UiCommandTable().size() + kst::cef::SystemCommandTable().size() +
                kst::cef::DescriptorCommandTable().size() + kst::cef::MenuCommandTable().size() +
                kst::cef::AccessTokenCommandTable().size(),
            65u);
  // Every handler answers to its table name.
  for (auto table :
       {kst::cef::UiCommandTable(), kst::cef::SystemCommandTable(), kst::cef::DescriptorCommandTable(),
        kst::cef::MenuCommandTable(), kst::cef::AccessTokenCommandTable()})
    for (auto& entry : table) EXPECT_EQ(entry.make()->GetName(), entry.name);
  // A second registration keeps the first handlers.
  auto registry = Session().GetRegistry();
  // The descriptor group is the third of five, so names that were appended again, or moved to the
  // end, would break the equality with the first list.
  kst::cef::RegisterDescriptorCommands(*registry);
  EXPECT_EQ(registry->HandlerNames(), expected);
}

// Every name the page-side script forwards is in the plug-in's tables.
TEST_F(Pattern, ForwardedNamesAreRegistered) {
  // The scripts are read from the source tree while the test runs, so the directory compiled in as
  // HALVYN_SOURCE_DIR must still be there.
  std::filesystem::path script = std::filesystem::path(HALVYN_SOURCE_DIR) / "cefproc";
  std::vector<std::filesystem::path> scripts;
  // The iterator's constructor throws on a missing directory. With this check a missing one leaves
  // the list empty and ends in the readable failure below.
  if (std::filesystem::exists(script))
    for (auto& entry : std::filesystem::recursive_directory_iterator(script))
      if (entry.path().extension() == ".js") scripts.push_back(entry.path());
  // Fatal, because with no scripts the loops below would run zero times and the test would pass
  // without having checked a name.
  ASSERT_FALSE(scripts.empty()) << "no extension script under " << script;
  std::set<std::string> names;
  for (auto table :
       {kst::cef::UiCommandTable(), kst::cef::SystemCommandTable(), kst::cef::DescriptorCommandTable(),
        kst::cef::MenuCommandTable(), kst::cef::AccessTokenCommandTable()})
    for (auto& entry : table) names.insert(entry.name);
  // Answered in the renderer itself.
  const std::set<std::string> knownExtras = {"ksDebugTestExecuteException", "ksDebugGetRemoteDebuggingPort",
                                             "ibUiGetScaleFactorProp",      "ksGetVersion",
                                             "osGetMouseLocation",          "ksGetFeatureFlags"};
  // Group 1 is the name: "native function ibDescGet(" gives ibDescGet. The pattern wants one space
  // between the words and none before the bracket, so a declaration spaced differently is not
  // looked at.
  std::regex native(R"(native function (\w+)\()");
  for (auto& path : scripts) {
    std::ifstream in(path);
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The matches point into the text, which therefore has to stay alive and unchanged for the
    // whole loop.
    for (std::sregex_iterator it(text.begin(), text.end(), native), end; it != end; ++it) {
      std::string name = (*it)[1];
      // A non-fatal check, so one run lists every unknown name with its script. The check goes one
      // way: a table entry that no script declares is not reported.
      EXPECT_TRUE(names.count(name) || knownExtras.count(name)) << name << " in " << path;
    }
  }
}

// Each row is a whole argument list, refused with a code and a text that quotes the offending
// position, key or type. Argument and command numbers in the texts count from one, while the index
// in a checked read counts from zero: the 3 in second place is "Command number: 2" in one row and
// "index: 1" in another.
TEST_F(Pattern, ArgumentsAreCheckedWithFixedTexts) {
  // Row contents decide which check answers first. In [set, 3] the search for a command other than
  // 'get' is settled by the first element, so the later check of each command refuses the 3 with
  // 1000. In [get, 3] the search has to go on and fails on the 3 itself, with 1. Conversion
  // failures put the command number before " | " and the cause after it, and ibDescGet reports the
  // empty property list with the same cause alone.
  const Refusal cases[] = {
      {"ibDescGet", R"([{}, {}, {}])", 1000, "Incorrect number of arguments. Expected: 2 found: 3"},
      {"ibDescGet", R"(["x", {}])", 1000,
       "Incorrect type of argument #1. Expected type: dictionary actual type:string"},
      {"ibDescGet", R"([{"_multiGetRef": [{"_propertyList": []}, {"_ref": "application"}]}, {}])", 1000,
       "property list empty in multi-getter reference"},
      {"ibDescBatchPlay", R"([[], 1])", 1000,
       "Incorrect type of argument #2. Expected type: dictionary actual type:integer"},
      {"ibDescBatchPlay", R"([{}, {}])", 1000,
       "Incorrect type of argument #1. Expected type: list actual type:dictionary"},
      {"ibDescBatchPlay", R"([[], {"synchronous": "no"}])", 1000,
       "Incorrect type for: synchronous Expected type is bool. Actual type is: string"},
      {"ibDescBatchPlay", R"([[], {"interactionMode": 4}])", 1, "Unknown interactionMode: 4"},
      {"ibDescBatchPlay", R"([[], {"continueOnError": 1}])", 1000,
       "Incorrect type for: continueOnError Expected type is bool. Actual type is: integer"},
      {"ibDescBatchPlay", R"([[], {"ignoreTargetWhenModal": "x"}])", 1000,
       "Incorrect type for: ignoreTargetWhenModal Expected type is bool. Actual type is: string"},
      {"ibDescBatchPlay", R"([[], {"paintOptions": {"quality": "best"}}])", 1000,
       "Unknown value for quality: best"},
      {"ibDescBatchPlay", R"([[], {"historyStateInfo": []}])", 1000,
       "Incorrect type for: historyStateInfo Expected type is dictionary. Actual type is: list"},
      {"ibDescBatchPlay", R"([[], {"historyStateInfo": {"target": {}}}])", 1000,
       "missing key or inforrect type for: name expected type is string"},
      {"ibDescBatchPlay", R"([[], {"historyStateInfo": {"name": "n"}}])", 1000,
       "missing key or inforrect type for: target expected type is dictionary"},
      {"ibDescBatchPlay",
       R"([[], {"historyStateInfo": {"name": "n", "target": {"_ref": "document"}, "coalesce": 1}}])", 1000,
       "Incorrect type for: coalesce Expected type is bool. Actual type is: integer"},
      {"ibDescBatchPlay", R"([[{"name": "set", "descriptor": {}}, 3], {}])", 1000,
       "Command number: 2 was not an object"},
      // The walk that looks for a command other than 'get' reads what it reaches with checked reads.
      {"ibDescBatchPlay", R"([[{"name": "get", "descriptor": {}}, 3], {}])", 1,
       "Attempt to extract index: 1 as: dictionary actual type is: integer"},
      {"ibDescBatchPlay", R"([[{"name": "set"}], {}])", 1000,
       "Command number: 1 did not have the expected format"},
      {"ibDescBatchPlay", R"([[{"name": "set", "descriptor": []}], {}])", 1000,
       "Command number: 1 did not have the expected format"},
      {"ibDescBatchPlay", R"([[{"name": "set", "descriptor": {}, "options": {"useExtendedReference": true}}],
          {"synchronous": false}])",
       1000, "Command number: 1 uses extended references. This is not supported in asynchronous mode"},
      {"ibDescBatchPlay", R"([[{"name": "get", "descriptor": {}}, {"name": "get", "descriptor": {},
          "options": {"useMultiGet": true}}], {"synchronous": false}])",
       1000, "Command number: 2 uses multiget. This is not supported in asynchronous mode"},
      {"ibDescBatchPlay", R"([[{"name": "set", "descriptor": {}, "options": {"useMultiGet": true}}], {}])",
       1000,
       "Command number: 1 could not be converted to action-descriptor format | A multiget command must be of "
       "type 'get'"},
      {"ibDescBatchPlay", R"([[{"name": "get", "descriptor": {}, "options": {"useMultiGet": true}}], {}])",
       1000,
       "Command number: 1 could not be converted to action-descriptor format | Multiget command without a "
       "target"},
      {"ibDescBatchPlay", R"([[{"name": "get", "descriptor": {"null": {"_multiGetRef": [{"_propertyList": []},
          {"_ref": "application"}]}}, "options": {"useMultiGet": true}}], {}])",
       1000,
       "Command number: 1 could not be converted to action-descriptor format | property list empty in "
       "multi-getter reference"},
      {"ibDescMessage", R"([1, {}, {}])", 1000,
       "Incorrect type of argument #1. Expected type: string actual type:integer"},
      {"ibDescMessage", R"(["m", {}])", 1000, "Incorrect number of arguments. Expected: 3 found: 2"},
      {"ibDebugDescIdentity", R"([{}])", 1, "require failed"},
      {"ksSetNotifier", R"([{}, "", true])", 1000, "Empty group name in setNotifier"},
      {"ksSetNotifier", R"([{}, "g", 1])", 1000,
       "Incorrect type of argument #3. Expected type: boolean actual type:integer"},
      {"ksSendNotification", R"(["g", "e", {}])", 1000,
       "Incorrect number of arguments. Expected: 4 found: 3"},
      {"ksSendNotification", R"(["notifierGroupOS", "activationChanged", {}, {}])", 1000,
       "The notifier group notifierGroupOS is reserved and cannot be sent to"},
  };
  ExpectRefusals(cases);
  // Some rows put a well-formed command before the bad one, such as the set ahead of the 3.
  // Nothing played means the whole list is checked before its first command runs.
  EXPECT_TRUE(sim::PlayedEvents().empty());
  // Rows asking for asynchronous mode must not leave a play queued for later either.
  EXPECT_EQ(sim::PostedPlayCount(), 0u);
}

}  // namespace
}  // namespace command_test
