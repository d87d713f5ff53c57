// Idle cost of the browser engine with one panel open: the plug-in on the real engine with its helper,
// the panel's page loaded, then the host idles on the manual clock. Counts the work tasks the engine's
// requests post to the main thread beside the engine timer's pumps (the goal: no work task at all
// beyond the timer's ticks), and the main thread's CPU time for one idle second.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <chrono>
#include <cstdio>

#include "cef_pump.h"
#include "common/summary.h"
#include "imbrast/ib_sim.h"
#include "page_host.h"
#include "panel_view.h"
#include "standin/cef_runtime_testing.h"
#include "win32_standin.h"

namespace {

namespace sim = imbrast::sim;

constexpr int kIdleSeconds = 10;

void Drain() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// One second of the host's idle loop, a millisecond at a time: the manual clock drives the plug-in's
// timer, and the same real time passes for the helper process, whose work requests arrive meanwhile.
void IdleSecond() {
  for (int ms = 0; ms < 1000; ++ms) {
    win32_standin::AdvanceClock(1);
    Drain();
    cef_standin::WaitForUiWorkForTesting(1);
    Drain();
  }
}

struct IdleCount {
  uint64_t workTasks = 0;
  int32_t pumps = 0;
};

IdleCount CountIdle(int seconds) {
  uint64_t tasks = kst::cef::WorkTasksPosted();
  int32_t pumps = sim::UI().pumpRounds;
  for (int s = 0; s < seconds; ++s) IdleSecond();
  return {kst::cef::WorkTasksPosted() - tasks, sim::UI().pumpRounds - pumps};
}

void BM_OneIdleSecondWithOnePanel(benchmark::State& state) {
  IdleCount total;
  for (auto _ : state) {
    IdleCount one = CountIdle(1);
    total.workTasks += one.workTasks;
    total.pumps += one.pumps;
  }
  state.counters["work_tasks_per_s"] =
      benchmark::Counter(static_cast<double>(total.workTasks) / state.iterations());
  state.counters["pumps_per_s"] = benchmark::Counter(static_cast<double>(total.pumps) / state.iterations());
}
BENCHMARK(BM_OneIdleSecondWithOnePanel)->Unit(benchmark::kMillisecond)->Iterations(3);

// The plug-in in a fresh folder, its helper beside it, the application frame's page loaded.
class IdleHost {
 public:
  bool Start() {
    if (!host_.StartPlugin("idle-bench", HALVYN_HELPER, "<!doctype html><title>idle</title><p>An idle panel."))
      return false;
    kst::cef::PanelView* view = host_.View();
    // Real time until the page has loaded and painted in the helper.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (view->PaintCount() == 0 || view->LoadEvents().empty() || view->LoadEvents().back() != "loaded") {
      if (std::chrono::steady_clock::now() > end) return false;
      cef_standin::WaitForUiWorkForTesting(20);
      Drain();
    }
    win32_standin::UseManualClock(GetTickCount64());
    // Whatever the load left behind runs out first.
    CountIdle(1);
    return true;
  }
  void Stop() {
    host_.Stop();
    win32_standin::UseSystemClock();
  }

 private:
  bench::PageHost host_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  IdleHost host;
  if (!host.Start()) {
    std::fprintf(stderr, "idle_bench: the panel's page did not load\n");
    host.Stop();
    return 1;
  }
  IdleCount idle = CountIdle(kIdleSeconds);
  std::printf("%d idle seconds with one panel: %llu work tasks posted, %d engine pumps\n", kIdleSeconds,
              static_cast<unsigned long long>(idle.workTasks), idle.pumps);
  benchmark::RunSpecifiedBenchmarks();
  host.Stop();
  // The peer is the timer's own pumps: any work task is a cost beyond them.
  double perSecond = static_cast<double>(idle.workTasks) / kIdleSeconds;
  double ticks = static_cast<double>(idle.pumps) / kIdleSeconds;
  char product[64], peer[64];
  std::snprintf(product, sizeof product, "%.1f tasks/s", perSecond);
  std::snprintf(peer, sizeof peer, "%.1f timer pumps/s", ticks);
  bench::SummaryRow("idle work tasks, one panel", product, peer, ticks > 0 ? perSecond / ticks : 0, "0.00");
  benchmark::Shutdown();
  return 0;
}
