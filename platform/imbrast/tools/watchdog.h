// The run's watchdog: a step of the run (a host loop, a call into the plug-in) that does not come
// back in its time plus a leeway ends the process with one line saying so. The plug-in may hold the
// host's main thread for good; the run's own time limits are then never looked at again.
#pragma once

#include <string>

namespace imbrast::sim {

// The time a step may take beyond its own limit (start-up of helpers); the time its thread waits for a
// processor on a loaded machine is added to it.
constexpr int kWatchdogLeewayMs = 10000;
// The exit status of a run the watchdog ended.
constexpr int kWatchdogExitStatus = 3;

// A step of at most |milliseconds| (plus the leeway). Steps inside a step keep the outer one's bound.
// When the time is up: a line on stderr naming the step, "FAILED" on stdout, the plug-in's helper
// processes killed, and the process exits with kWatchdogExitStatus.
class WatchdogStep {
 public:
  WatchdogStep(const std::string& what, int milliseconds);
  ~WatchdogStep();
  WatchdogStep(const WatchdogStep&) = delete;
  WatchdogStep& operator=(const WatchdogStep&) = delete;

 private:
  bool outer_ = false;
};

// Ends the watchdog's thread at the end of a run, after the last step; a later step starts it again.
void StopWatchdog();

}  // namespace imbrast::sim
