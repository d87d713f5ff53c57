// The engine's start-up switches and the policy on extra switches from settings.json.
#include "runtime_switches.h"

#include <gtest/gtest.h>

namespace {

using kst::cef::Switch;

// Switch lists are compared as vectors, so order counts as well as content. With both folders
// empty, the cache and log switches are left out and not passed with empty values.
TEST(RuntimeSwitches, TheSessionListFollowsTheHostFolders) {
  using List = std::vector<Switch>;
  List base = {{"resources-dir-path", "/p/Resources/"},
               {"locales-dir-path", "/p/Resources/locales/"},
               {"no-sandbox", ""}};
  List full = base;
  full.insert(full.end(), {{"cache-path", "/c/web-cache-temp"},
                           {"console-log-file", "/l/console.log"},
                           {"log-file", "/l/debug.log"}});
  EXPECT_EQ(kst::cef::SessionSwitches("/p/", "", ""), base);
  EXPECT_EQ(kst::cef::SessionSwitches("/p/", "/c/web-cache-temp", "/l"), full);
  EXPECT_EQ(kst::cef::SwitchValue(full, "console-log-file"), "/l/console.log");
  // A missing switch reads as an empty string, the same as one that has no value, such as
  // "no-sandbox".
  EXPECT_EQ(kst::cef::SwitchValue(base, "console-log-file"), "");
}

// The name is compared whole, without its leading dashes, surrounding blanks or letter case: "
// --disable-web-security  =1" is denied, while "--web-security" passes because it is only part of
// a denied name.
TEST(RuntimeSwitches, DenyListMatchesTheNameBeforeTheValue) {
  struct Case {
    const char* text;
    bool denied;
  };
  const Case cases[] = {
      {"--renderer-cmd-prefix=xterm -e gdb", true},
      {"renderer-cmd-prefix", true},
      {"-gpu-launcher=/bin/sh", true},
      {"--utility-cmd-prefix=x", true},
      {"--plugin-launcher=x", true},
      {"--browser-subprocess-path=/tmp/evil", true},
      {"--Disable-Web-Security", true},
      {"--remote-debugging-port=9222", true},
      {"--remote-debugging-address=0.0.0.0", true},
      {"  --disable-web-security  =1", true},
      {"--disable-gpu", false},
      {"--enable-logging=stderr", false},
      {"--lang=disable-web-security", false},  // only the name counts
      {"--web-security", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(kst::cef::IsDeniedSwitch(c.text), c.denied);
  }
}

TEST(RuntimeSwitches, TheBrowserGetsAllowedExtrasThenScaleAndInputSwitches) {
  // An extra keeps its full text as the name and gets an empty value, so "--x=1" is not split. The
  // denied one drops out of the middle and the rest keep their order.
  std::vector<Switch> expected = {
      {"--x=1", ""},
      {"--disable-gpu", ""},
      {"device-scale-factor", "1.25"},
      {"force-device-scale-factor", "1.25"},
      {"disable-direct-manipulation", ""},
      {"touch-events", "disabled"},
      {"disable-legacy-window", ""},
      {"disable-renderer-accessibility", ""},
  };
  EXPECT_EQ(kst::cef::BrowserSwitches({"--x=1", "--disable-web-security", "--disable-gpu"}, 1.25), expected);
  // The text has at most six significant digits and no trailing zeros: 1.0 gives "1" and 2.0 / 3
  // gives "0.666667".
  for (auto [scale, text] : {std::pair{1.0, "1"}, {1.5, "1.5"}, {2.0 / 3, "0.666667"}})
    EXPECT_EQ(kst::cef::ScaleFactorText(scale), text);
}

}  // namespace
