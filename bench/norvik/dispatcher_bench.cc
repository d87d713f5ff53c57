// Dispatcher post-to-run latency and throughput from a worker to the owner thread, beside a plain
// mutex-and-condition-variable queue drained by its own thread. The poster waits for the work on a
// condition variable (no spinning waiter that would take a core from the drain); throughput is
// measured over several runs and given as percentiles, and the ratios are printed at the end.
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
#include <type_traits>
#include <vector>

#include "common/summary.h"
#include "norvik/dispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;
using norvik::thread::Dispatcher;

// One set per queue kind, filled by the benchmarks and read again in main. The latency fields are
// overwritten by a latency run, while tasksPerSecond is appended to, so a repeated benchmark adds
// to the runs already there. A benchmark that did not run leaves zeros and an empty vector.
struct Figures {
  double p50Us = 0, p99Us = 0;
  std::vector<double> tasksPerSecond;  // one per run
};

// Wakes the poster when the count it waits for is reached.
class Countdown {
 public:
  explicit Countdown(int n) : left_(n) {}
  void Done() {
    // fetch_sub returns the value before the subtraction, so just the call that sees 1 is the
    // last. For a batch of 20,000 the first 19,999 calls leave here without touching the mutex.
    if (left_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    std::lock_guard lock(mutex_);
    zero_ = true;
    // Notifying under the lock matters: the Countdown lives on the waiter's stack, and the waiter
    // cannot return from Wait and destroy the condition variable until this lock is released.
    cv_.notify_one();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    // The predicate covers a Done that comes before Wait, as well as spurious wake-ups.
    cv_.wait(lock, [&] { return zero_; });
  }

 private:
  std::atomic<int> left_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool zero_ = false;
};

// Takes a copy because it sorts, so the caller's order is kept. The index is size * p / 100
// rounded down: with 15 runs p10, p50 and p90 are elements 1, 7 and 13, and with 20,000 samples
// p99 is element 19,800. The clamp keeps p = 100 inside the vector.
double Percentile(std::vector<double> v, int p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * static_cast<size_t>(p) / 100)];
}
Figures gDispatcher, gPlain, gPlainShared;

// Used by the dispatcher and by the shared-task plain queue, so both allocate the same kind of
// object for a post.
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
      // Peeking makes the system create this thread's message queue, without which the
      // destructor's PostThreadMessageW could fail.
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
      dispatcher_ = Dispatcher::Create(true);
      threadId_ = GetCurrentThreadId();
      // Set last: the constructor waits for this flag, so dispatcher_ and threadId_ are already
      // written when another thread reads them.
      ready_ = true;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      dispatcher_->Shutdown();
    });
    while (!ready_) std::this_thread::yield();
  }
  ~DispatcherOwner() {
    // WM_QUIT makes GetMessageW return 0, which ends the loop; the owner thread then shuts its
    // dispatcher down before the join completes.
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  void Post(std::function<void()> f) {
    dispatcher_->Post(Dispatcher::MakeTask<FunctionTask>(std::move(f)), norvik::thread::Async);
  }

 private:
  std::thread thread_;
  std::shared_ptr<Dispatcher> dispatcher_;
  std::atomic<bool> ready_{false};
  DWORD threadId_ = 0;
};

// The peer: a mutex, a condition variable and a deque, drained by one thread. With SharedTasks, each
// post allocates a shared task object as the dispatcher's callers must, to show what that costs.
template <bool SharedTasks>
class PlainQueueOf {
 public:
  PlainQueueOf() {
    thread_ = std::thread([this] {
      std::deque<Item> batch;
      for (;;) {
        {
          std::unique_lock lock(mutex_);
          cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
          // Stopping waits for an empty queue, so tasks posted before the stop still run.
          if (stop_ && queue_.empty()) return;
          // Takes everything queued in one swap and runs it outside the lock, so a poster is not
          // held up by running tasks. The batch is cleared afterwards, so the next swap hands back
          // an empty deque.
          batch.swap(queue_);
        }
        for (auto& f : batch) Run(f);
        batch.clear();
      }
    });
  }
  ~PlainQueueOf() {
    {
      std::lock_guard lock(mutex_);
      // Written under the mutex so that the worker cannot check its predicate, miss the change and
      // then sleep through the notification.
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
      if constexpr (SharedTasks)
        queue_.push_back(std::make_shared<FunctionTask>(std::move(f)));
      else
        queue_.push_back(std::move(f));
    }
    // A wake-up is needed just when the queue goes from empty to filled. If it already held items,
    // the worker has been notified or is busy, and it checks the queue again before it sleeps.
    if (wasEmpty) cv_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  using Item = std::conditional_t<SharedTasks, std::shared_ptr<FunctionTask>, std::function<void()>>;
  static void Run(Item& item) {
    if constexpr (SharedTasks)
      item->Run();
    else
      item();
  }
  std::deque<Item> queue_;
  bool stop_ = false;
  std::thread thread_;
};

using PlainQueue = PlainQueueOf<false>;

// One task is in flight at a time. The sample runs from before the post to the start of the task
// on the other thread, so it includes making the task but not waking the poster.
template <typename Target>
void Latency(benchmark::State& state, Figures& figures) {
  Target target;
  std::vector<double> samples;
  // Room for more than the 20,000 registered iterations, so push_back does not reallocate inside a
  // timed task.
  samples.reserve(100000);
  for (auto _ : state) {
    Countdown done(1);
    auto start = Clock::now();
    target.Post([&] {
      samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      done.Done();
    });
    // Also what lets samples go without a lock: the next post, and the percentiles below, come
    // after the task's write.
    done.Wait();
  }
  figures.p50Us = Percentile(samples, 50);
  figures.p99Us = Percentile(samples, 99);
  state.counters["p50_us"] = figures.p50Us;
  state.counters["p99_us"] = figures.p99Us;
}

// Each iteration is one run: a batch posted from this thread, waited for to the last task.
template <typename Target>
void Throughput(benchmark::State& state, Figures& figures) {
  constexpr int kBatch = 20000;
  Target target;
  for (auto _ : state) {
    Countdown done(kBatch);
    auto start = Clock::now();
    for (int i = 0; i < kBatch; ++i) target.Post([&] { done.Done(); });
    done.Wait();
    // The clock covers both posting and draining. A batch finished in 0.01 s counts as 2,000,000
    // tasks per second.
    figures.tasksPerSecond.push_back(kBatch / std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.counters["p50_tasks_per_s"] = Percentile(figures.tasksPerSecond, 50);
  // Higher is better here, so p10 is the slow end of the runs and p90 the fast end.
  state.counters["p10_tasks_per_s"] = Percentile(figures.tasksPerSecond, 10);
  state.counters["p90_tasks_per_s"] = Percentile(figures.tasksPerSecond, 90);
}

void BM_DispatcherLatency(benchmark::State& state) { Latency<DispatcherOwner>(state, gDispatcher); }
void BM_PlainQueueLatency(benchmark::State& state) { Latency<PlainQueue>(state, gPlain); }
void BM_DispatcherThroughput(benchmark::State& state) { Throughput<DispatcherOwner>(state, gDispatcher); }
void BM_PlainQueueThroughput(benchmark::State& state) { Throughput<PlainQueue>(state, gPlain); }
void BM_PlainQueueSharedTasksThroughput(benchmark::State& state) {
  Throughput<PlainQueueOf<true>>(state, gPlainShared);
}

// A fixed iteration count makes the library call the function once, with no trial calls to
// estimate a count, so the figures hold just the registered samples or runs. Wall time is reported
// because the poster spends much of it blocked.
BENCHMARK(BM_DispatcherLatency)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_PlainQueueLatency)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_DispatcherThroughput)->Iterations(15)->UseRealTime();
BENCHMARK(BM_PlainQueueThroughput)->Iterations(15)->UseRealTime();
BENCHMARK(BM_PlainQueueSharedTasksThroughput)->Iterations(15)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Gives 0 when the divisor is 0, as when a filter left a benchmark out. Below 1 favours the
  // dispatcher for latency, above 1 for throughput.
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf(
      "dispatcher vs plain queue: latency p50 %.2f us vs %.2f us (x%.2f), p99 %.2f us vs %.2f us (x%.2f)\n",
      gDispatcher.p50Us, gPlain.p50Us, ratio(gDispatcher.p50Us, gPlain.p50Us), gDispatcher.p99Us,
      gPlain.p99Us, ratio(gDispatcher.p99Us, gPlain.p99Us));
  for (int p : {10, 50, 90}) {
    const double a = Percentile(gDispatcher.tasksPerSecond, p), b = Percentile(gPlain.tasksPerSecond, p);
    std::printf("dispatcher vs plain queue, p%d of %zu runs: %.0f vs %.0f tasks/s (x%.2f)\n", p,
                gDispatcher.tasksPerSecond.size(), a, b, ratio(a, b));
  }
  const double shared = Percentile(gPlainShared.tasksPerSecond, 50);
  std::printf("plain queue with a shared task object per post, p50: %.0f tasks/s (dispatcher x%.2f of it)\n",
              shared, ratio(Percentile(gDispatcher.tasksPerSecond, 50), shared));
  const double a = Percentile(gDispatcher.tasksPerSecond, 50), b = Percentile(gPlain.tasksPerSecond, 50);
  // No summary row unless both throughput benchmarks ran.
  if (a > 0 && b > 0) {
    char product[48], peer[64];
    std::snprintf(product, sizeof product, "%.0f tasks/s", a);
    std::snprintf(peer, sizeof peer, "mutex+condvar queue %.0f tasks/s", b);
    bench::SummaryRow("dispatcher throughput (median run)", product, peer, a / b, ">= 0.6");
  }
  return 0;
}
