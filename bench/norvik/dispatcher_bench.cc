// Dispatcher post-to-run latency and throughput from a worker to the owner thread, beside a plain
// mutex-and-condition-variable queue drained by its own thread; the ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "norvik/dispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;
using norvik::thread::Dispatcher;

struct Figures {
  double p50Us = 0, p99Us = 0, tasksPerSecond = 0;
};
Figures gDispatcher, gPlain;

class FunctionTask : public Dispatcher::Task {
 public:
  explicit FunctionTask(std::function<void()> f) : f_(std::move(f)) {}
  void Run() override { f_(); }

 private:
  std::function<void()> f_;
};

// An owner thread with a dispatcher and a message loop.
class DispatcherOwner {
 public:
  DispatcherOwner() {
    thread_ = std::thread([this] {
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
      dispatcher_ = Dispatcher::Create(true);
      threadId_ = GetCurrentThreadId();
      ready_ = true;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      dispatcher_->Shutdown();
    });
    while (!ready_) std::this_thread::yield();
  }
  ~DispatcherOwner() {
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  void Post(std::function<void()> f) {
    dispatcher_->Post(std::make_shared<FunctionTask>(std::move(f)), norvik::thread::Async);
  }

 private:
  std::thread thread_;
  std::shared_ptr<Dispatcher> dispatcher_;
  std::atomic<bool> ready_{false};
  DWORD threadId_ = 0;
};

// The peer: a mutex, a condition variable and a deque, drained by one thread.
class PlainQueue {
 public:
  PlainQueue() {
    thread_ = std::thread([this] {
      std::deque<std::function<void()>> batch;
      for (;;) {
        {
          std::unique_lock lock(mutex_);
          cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
          if (stop_ && queue_.empty()) return;
          batch.swap(queue_);
        }
        for (auto& f : batch) f();
        batch.clear();
      }
    });
  }
  ~PlainQueue() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  void Post(std::function<void()> f) {
    bool wasEmpty;
    {
      std::lock_guard lock(mutex_);
      wasEmpty = queue_.empty();
      queue_.push_back(std::move(f));
    }
    if (wasEmpty) cv_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  std::thread thread_;
};

template <typename Target>
void Latency(benchmark::State& state, Figures& figures) {
  Target target;
  std::vector<double> samples;
  samples.reserve(100000);
  for (auto _ : state) {
    std::atomic<bool> done{false};
    auto start = Clock::now();
    target.Post([&] {
      samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      done.store(true, std::memory_order_release);
    });
    while (!done.load(std::memory_order_acquire)) {
    }
  }
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) {
    figures.p50Us = samples[samples.size() / 2];
    figures.p99Us = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  }
  state.counters["p50_us"] = figures.p50Us;
  state.counters["p99_us"] = figures.p99Us;
}

template <typename Target>
void Throughput(benchmark::State& state, Figures& figures) {
  constexpr int kBatch = 20000;
  Target target;
  double seconds = 0;
  int64_t tasks = 0;
  for (auto _ : state) {
    std::atomic<int> ran{0};
    auto start = Clock::now();
    for (int i = 0; i < kBatch; ++i) target.Post([&] { ran.fetch_add(1, std::memory_order_relaxed); });
    while (ran.load(std::memory_order_acquire) < kBatch) std::this_thread::yield();
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    tasks += kBatch;
  }
  figures.tasksPerSecond = seconds > 0 ? tasks / seconds : 0;
  state.counters["tasks_per_s"] = figures.tasksPerSecond;
}

void BM_DispatcherLatency(benchmark::State& state) { Latency<DispatcherOwner>(state, gDispatcher); }
void BM_PlainQueueLatency(benchmark::State& state) { Latency<PlainQueue>(state, gPlain); }
void BM_DispatcherThroughput(benchmark::State& state) { Throughput<DispatcherOwner>(state, gDispatcher); }
void BM_PlainQueueThroughput(benchmark::State& state) { Throughput<PlainQueue>(state, gPlain); }

BENCHMARK(BM_DispatcherLatency)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_PlainQueueLatency)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_DispatcherThroughput)->Iterations(20)->UseRealTime();
BENCHMARK(BM_PlainQueueThroughput)->Iterations(20)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf(
      "dispatcher vs plain queue: latency p50 %.2f us vs %.2f us (x%.2f), p99 %.2f us vs %.2f us (x%.2f)\n",
      gDispatcher.p50Us, gPlain.p50Us, ratio(gDispatcher.p50Us, gPlain.p50Us), gDispatcher.p99Us,
      gPlain.p99Us, ratio(gDispatcher.p99Us, gPlain.p99Us));
  std::printf("dispatcher vs plain queue: %.0f vs %.0f tasks/s (x%.2f)\n", gDispatcher.tasksPerSecond,
              gPlain.tasksPerSecond, ratio(gDispatcher.tasksPerSecond, gPlain.tasksPerSecond));
  return 0;
}
