// The browser engine's start-up values as plain data: the session's switch list, the switches the
// browser process gets, and the policy on extra switches from settings.json. Pure functions.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kst::cef {

// One switch: a name and a value (empty for a switch without one).
using Switch = std::pair<std::string, std::string>;

// The switch list the session records, in order, from which the engine's settings are filled.
// The host folders are empty when the host has none; the plug-in folder ends with a separator.
std::vector<Switch> SessionSwitches(const std::string& pluginFolder, const std::string& webCacheFolder,
                                    const std::string& hostLogFolder);
// The value of a switch of the list; empty when absent.
std::string SwitchValue(const std::vector<Switch>& switches, const std::string& name);

// Whether an extra switch from settings.json may be appended: refused are switches that run other
// programs (prefix commands, launchers, the subprocess path), turn web security off, or open remote
// debugging. Matched on the name before "=", without leading dashes, ignoring case.
bool IsDeniedSwitch(const std::string& extraSwitch);
// The extra switches that may be appended, in order; every refusal goes to the log.
std::vector<std::string> AllowedExtraSwitches(const std::vector<std::string>& extraSwitches);

// The host scale factor as the switches carry it (standard stream output: 1 -> "1", 1.25 -> "1.25").
std::string ScaleFactorText(double scale);
// What the browser process's command line gets, in order: the allowed extra switches as names as
// they stand, then the scale and input switches.
std::vector<Switch> BrowserSwitches(const std::vector<std::string>& extraSwitches, double scale);

}  // namespace kst::cef
