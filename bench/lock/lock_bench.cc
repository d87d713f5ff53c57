// The stand-ins' recursive mutex against std::recursive_mutex: the uncontended take and release that
// nearly every stand-in call pays, and how long a thread waits for the lock while another keeps
// taking and releasing it (the 99th percentile of 2,000 asks, both mutexes in the same run).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "common/fastest_runs.h"
#include "common/summary.h"
#include "standin/recursive_mutex.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class Mutex>
void BM_UncontendedNestedTake(benchmark::State& state) {
  Mutex mutex;
  for (auto _ : state) {
    std::lock_guard<Mutex> outer(mutex);
    std::lock_guard<Mutex> inner(mutex);
    benchmark::DoNotOptimize(&mutex);
  }
}
BENCHMARK_TEMPLATE(BM_UncontendedNestedTake, standin::RecursiveMutex);
BENCHMARK_TEMPLATE(BM_UncontendedNestedTake, std::recursive_mutex);

// One thread holds the lock for a short piece of work, releases it and takes it again at once; the
// waiter asks |asks| times with a pause between asks, adding each wait to |waits|.
template <class Mutex>
void WaitUnderALoop(int asks, std::vector<double>& waits) {
  Mutex mutex;
  std::atomic<bool> stop{false};
  std::thread looper([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      std::lock_guard<Mutex> lock(mutex);
      for (int i = 0; i < 200; ++i) benchmark::DoNotOptimize(i);
    }
  });
  for (int i = 0; i < asks; ++i) {
    const auto asked = Clock::now();
    mutex.lock();
    waits.push_back(std::chrono::duration<double>(Clock::now() - asked).count());
    mutex.unlock();
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  stop = true;
  looper.join();
}

double Percentile99(std::vector<double>& waits) {
  std::sort(waits.begin(), waits.end());
  return waits[waits.size() * 99 / 100];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::FastestRunReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ours = reporter.Seconds("BM_UncontendedNestedTake<standin::RecursiveMutex>");
  auto peer = reporter.Seconds("BM_UncontendedNestedTake<std::recursive_mutex>");
  if (ours && peer && *peer > 0)
    bench::SummaryRow("recursive mutex, uncontended nested take", bench::Duration(*ours),
                      "std::recursive_mutex " + bench::Duration(*peer), *ours / *peer, "<= 1.0");
  // 2,000 asks of each, in alternating rounds so that other load on the machine falls on both alike.
  std::vector<double> oursWaits, peerWaits;
  for (int round = 0; round < 10; ++round) {
    WaitUnderALoop<standin::RecursiveMutex>(200, oursWaits);
    WaitUnderALoop<std::recursive_mutex>(200, peerWaits);
  }
  const double oursP99 = Percentile99(oursWaits), peerP99 = Percentile99(peerWaits);
  std::printf("\nwaiter under a taking loop: ours p99 %s (worst %s), std::recursive_mutex p99 %s (worst %s)\n",
              bench::Duration(oursP99).c_str(), bench::Duration(oursWaits.back()).c_str(),
              bench::Duration(peerP99).c_str(), bench::Duration(peerWaits.back()).c_str());
  bench::SummaryRow("recursive mutex, waiter p99 under a taking loop", bench::Duration(oursP99),
                    "std::recursive_mutex " + bench::Duration(peerP99), oursP99 / peerP99, "<= 1.0");
  benchmark::Shutdown();
  return 0;
}
