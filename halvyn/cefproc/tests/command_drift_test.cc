// The natives the script forwards and the commands the plug-in registers must not drift apart.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "command_groups.h"
#include "extension_manager.h"

namespace {

// Answered in the helper, never sent.
const std::set<std::string> kLocal = {"ksDebugTestExecuteException", "ksDebugGetRemoteDebuggingPort",
                                      "ibUiGetScaleFactorProp",      "ksGetVersion",
                                      "osGetMouseLocation",          "ksGetFeatureFlags"};
// Registered commands that no script function calls: the helper's own focus report and an older name.
const std::set<std::string> kCommandsOnly = {"osKeyboardFocusHasChanged", "ibUiGetScaleFactor"};

TEST(CommandDrift, EveryForwardedNativeHasACommandAndNothingElseIsRegistered) {
  std::ifstream in(KESTRANE_SCRIPT);
  ASSERT_TRUE(in.good()) << KESTRANE_SCRIPT;
  std::stringstream text;
  text << in.rdbuf();
  std::string code = text.str();
  std::set<std::string> forwarded;
  std::regex declaration("native function (\\w+)\\(\\);");
  for (auto it = std::sregex_iterator(code.begin(), code.end(), declaration); it != std::sregex_iterator();
       ++it) {
    if (!kLocal.count((*it)[1])) forwarded.insert((*it)[1]);
  }
  ASSERT_EQ(forwarded.size(), 63u);

  auto registry = kst::cef::ExtensionManager::Create();
  kst::cef::RegisterUiCommands(*registry);
  kst::cef::RegisterSystemCommands(*registry);
  kst::cef::RegisterDescriptorCommands(*registry);
  kst::cef::RegisterMenuCommands(*registry);
  kst::cef::RegisterAccessTokenCommands(*registry);
  // Nothing is registered that the script does not know of.
  std::set<std::string> known = forwarded;
  known.insert(kCommandsOnly.begin(), kCommandsOnly.end());
  size_t registered = 0;
  std::string missing;
  for (const auto& name : known) {
    if (registry->HasHandler(name)) {
      ++registered;
    } else {
      missing += " " + name;
    }
  }
  EXPECT_EQ(registry->HandlerCount(), registered) << "commands the script does not call are registered";
  // A native the script forwards with no command behind it would leave its page without an answer.
  EXPECT_EQ(missing, "") << "forwarded natives without a command";
  EXPECT_EQ(registry->HandlerCount(), forwarded.size() + kCommandsOnly.size());
}

}  // namespace
