// imbrast-sim's watch for a page whose script does not return: the browser runtime reports a render
// process that has not come round its loop for its set time, and the run ends naming the page.
#pragma once

#include <string>

namespace imbrast::sim {

// How long a page's script may hold its render process before the run ends, in whole seconds.
int HungPageSeconds();

// Listens for the runtime's reports from now on; before the plug-in starts. Main thread.
void WatchForHungPages();

// "the page's script has not returned for N s: URL" for the first page reported; empty while there is
// none. Any thread.
std::string HungPageFailure();

}  // namespace imbrast::sim
