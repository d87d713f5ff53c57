// imbrast-sim's watch for a page whose script does not return: the browser runtime reports a render
// process one of whose tasks has run for its set time, or was still running for a second when its panel
// closed, and the run ends naming the page.
#pragma once

#include <string>

namespace imbrast::sim {

// How long a page's script may hold its render process before the run ends, in whole seconds.
int HungPageSeconds();
// How long a task may have been running when its panel closes before the run fails, in whole seconds.
int BusyAtCloseSeconds();

// Listens for the runtime's reports from now on; before the plug-in starts. Main thread.
void WatchForHungPages();

// "the page's script has not returned for N s: URL", or "the page's script had been running for N.N s when
// its panel closed: URL", for the first page reported; empty while there is none. Any thread.
std::string HungPageFailure();

}  // namespace imbrast::sim
