// The first hung page the browser runtime reports, kept for the run's page watch.
#include "hung_page.h"

#include <mutex>

#include "standin/cef_runtime_testing.h"

namespace imbrast::sim {
namespace {

std::mutex gMutex;
std::string gFailure;

}  // namespace

int HungPageSeconds() { return cef_standin::kRendererUnresponsiveMs / 1000; }

void WatchForHungPages() {
  cef_standin::SetUnresponsiveRendererHookForTesting([](const cef_standin::UnresponsiveRenderer& renderer) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gFailure.empty())
      gFailure = "the page's script has not returned for " + std::to_string(HungPageSeconds()) +
                 " s: " + (renderer.url.empty() ? "a page not yet named" : renderer.url);
  });
}

std::string HungPageFailure() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gFailure;
}

}  // namespace imbrast::sim
