// The first hung page the browser runtime reports, kept for the run's page watch.
#include "hung_page.h"

#include <cstdio>
#include <mutex>

#include "standin/cef_runtime_testing.h"

namespace imbrast::sim {
namespace {

// Turns the browser runtime's reports of hung pages into one sentence for the run to fail with.
// WatchForHungPages installs the hook that words each report, and HungPageFailure returns a copy
// of the kept text. Both sides lock gMutex, as they may run on different threads, and the first
// report stays.
std::mutex gMutex;
std::string gFailure;

}  // namespace

// Integer division drops any part of a second.
int HungPageSeconds() { return cef_standin::kRendererUnresponsiveMs / 1000; }
int BusyAtCloseSeconds() { return cef_standin::kRendererBusyAtCloseMs / 1000; }

void WatchForHungPages() {
  cef_standin::SetUnresponsiveRendererHookForTesting([](const cef_standin::UnresponsiveRenderer& renderer) {
    const std::string page = renderer.url.empty() ? "a page not yet named" : renderer.url;
    std::string failure;
    if (renderer.at_close) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(renderer.task_ms) / 1000);
      failure = std::string("the page's script had been running for ") + seconds +
                " s when its panel closed: " + page;
    } else {
      failure = "the page's script has not returned for " + std::to_string(HungPageSeconds()) + " s: " + page;
    }
    std::lock_guard<std::mutex> lock(gMutex);
    if (gFailure.empty()) gFailure = failure;
  });
}

std::string HungPageFailure() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gFailure;
}

}  // namespace imbrast::sim
