// The engine's start-up switches and the extra-switch policy.
#include "runtime_switches.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "plugin_log.h"

namespace kst::cef {
namespace {

// Names that would let settings.json start programs or open the engine up.
constexpr const char* kDeniedNames[] = {
    "browser-subprocess-path", "renderer-cmd-prefix",   "gpu-launcher",           "utility-cmd-prefix",
    "plugin-launcher",         "ppapi-plugin-launcher", "nacl-loader-cmd-prefix", "gpu-cmd-prefix",
    "disable-web-security",    "remote-allow-origins",
};
// Matched against the start of the name, so "remote-debugging-port" is refused without being
// listed by itself.
constexpr const char* kDeniedPrefixes[] = {"remote-debugging-"};

// Reduces a switch to the form the deny lists are written in: " --GPU-Launcher = x" becomes
// "gpu-launcher". Text of nothing but blanks gives an empty name.
std::string SwitchName(const std::string& extraSwitch) {
  size_t begin = extraSwitch.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  // Both switch prefixes the engine accepts: "--name" and "-name".
  for (int i = 0; i < 2 && begin < extraSwitch.size() && extraSwitch[begin] == '-'; ++i) ++begin;
  // Without a "=" the length wraps to a huge number, which substr cuts at the end of the text, so
  // the whole rest is the name.
  std::string name = extraSwitch.substr(begin, extraSwitch.find('=', begin) - begin);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

}  // namespace

// The two kinds of folder are joined differently: pluginFolder must already end in "/", while
// hostLogFolder must not, as GetHostLogFolder returns it.
std::vector<Switch> SessionSwitches(const std::string& pluginFolder, const std::string& webCacheFolder,
                                    const std::string& hostLogFolder) {
  std::vector<Switch> switches = {
      {"resources-dir-path", pluginFolder + "Resources/"},
      {"locales-dir-path", pluginFolder + "Resources/locales/"},
      {"no-sandbox", ""},
  };
  // A missing folder leaves its switches out altogether, rather than giving a path such as
  // "/console.log" at the root of the file system.
  if (!webCacheFolder.empty()) switches.emplace_back("cache-path", webCacheFolder);
  if (!hostLogFolder.empty()) {
    switches.emplace_back("console-log-file", hostLogFolder + "/console.log");
    switches.emplace_back("log-file", hostLogFolder + "/debug.log");
  }
  return switches;
}

// The first entry of that name wins. A switch that is present without a value, such as
// "no-sandbox", gives the same empty answer as one that is absent.
std::string SwitchValue(const std::vector<Switch>& switches, const std::string& name) {
  for (const Switch& s : switches)
    if (s.first == name) return s.second;
  return {};
}

bool IsDeniedSwitch(const std::string& extraSwitch) {
  std::string name = SwitchName(extraSwitch);
  for (const char* denied : kDeniedNames)
    if (name == denied) return true;
  // A search with rfind limited to position 0 is a test for "starts with".
  for (const char* prefix : kDeniedPrefixes)
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

// SwitchName serves only for the comparison; what is passed on is the text as it was written, with
// its dashes, case and value.
std::vector<std::string> AllowedExtraSwitches(const std::vector<std::string>& extraSwitches) {
  std::vector<std::string> allowed;
  for (const std::string& s : extraSwitches) {
    if (IsDeniedSwitch(s)) {
      LogLine("the switch \"" + s + "\" of cef_command_line_arguments is refused");
    } else {
      allowed.push_back(s);
    }
  }
  return allowed;
}

// The stream's default precision is six significant digits, so 1.3333333 becomes "1.33333".
std::string ScaleFactorText(double scale) {
  std::ostringstream text;
  text << scale;
  return text.str();
}

std::vector<Switch> BrowserSwitches(const std::vector<std::string>& extraSwitches, double scale) {
  std::vector<Switch> switches;
  // An extra switch stays whole in the name field: "a=b" becomes the pair "a=b" and "", not "a"
  // and "b".
  for (const std::string& s : AllowedExtraSwitches(extraSwitches)) switches.emplace_back(s, "");
  // Both scale switches take the same text, so they cannot disagree through rounding.
  std::string text = ScaleFactorText(scale);
  switches.emplace_back("device-scale-factor", text);
  switches.emplace_back("force-device-scale-factor", text);
  switches.emplace_back("disable-direct-manipulation", "");
  switches.emplace_back("touch-events", "disabled");
  switches.emplace_back("disable-legacy-window", "");
  switches.emplace_back("disable-renderer-accessibility", "");
  return switches;
}

}  // namespace kst::cef
