// The task pool's helpers and the caller wait for each other's steps by polling first, then sleeping.
#include "engine/task_pool.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include <immintrin.h>

namespace caffe {

namespace {

// Waits for ready() by polling, for up to kSpin: the jobs of one call (an alignment, a
// network's products) follow each other within a millisecond or so, far sooner than a sleeping thread is
// woken, so helpers and the caller look for the next step this long before they sleep. Yielding lets other
// threads have the core meanwhile.
constexpr auto kSpin = std::chrono::milliseconds(2);

template <typename Ready>
bool spinUntil(const Ready& ready) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (unsigned i = 1; !ready(); ++i) {
    if (i % 64 != 0) {
      _mm_pause();
    } else if (std::chrono::steady_clock::now() > until) {
      return false;
    } else {
      std::this_thread::yield();
    }
  }
  return true;
}

}  // namespace

TaskPool::~TaskPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) {
    t.join();
  }
}

void TaskPool::run(std::size_t count, std::size_t helpers, const std::function<void(std::size_t)>& task) {
  std::unique_lock<std::mutex> job(jobMutex_, std::try_to_lock);
  if (!job.owns_lock() || helpers == 0 || count < 2) {
    for (std::size_t i = 0; i < count; ++i) task(i);
    return;
  }
  helpers = std::min(helpers, count - 1);
  std::unique_lock<std::mutex> lock(mutex_);
  while (threads_.size() < helpers) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      helpers = threads_.size();  // the caller takes the shares no thread could be started for
      break;
    }
  }
  task_ = &task;
  count_ = count;
  next_ = 0;
  finished_ = 0;
  seats_ = helpers;
  generation_.fetch_add(1);
  lock.unlock();
  wake_.notify_all();
  finished_ += takeTasks();
  // Helpers that took a seat leave the job before it is cleared; seats nobody took are withdrawn.
  const auto over = [this] { return finished_ == count_ && active_ == 0; };
  spinUntil(over);
  lock.lock();
  done_.wait(lock, over);
  seats_ = 0;
  task_ = nullptr;
  if (error_) {
    std::rethrow_exception(std::exchange(error_, nullptr));
  }
}

// A task that throws counts as run.
std::size_t TaskPool::takeTasks() {
  std::size_t ran = 0;
  for (std::size_t i = next_.fetch_add(1); i < count_; i = next_.fetch_add(1)) {
    try {
      (*task_)(i);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!error_) {
        error_ = std::current_exception();
      }
    }
    ++ran;
  }
  return ran;
}

void TaskPool::work() {
  std::uint64_t seen = 0;
  for (;;) {
    spinUntil([&] { return generation_ != seen || stopping_; });
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) {
      return;
    }
    seen = generation_;
    if (seats_ == 0) {
      continue;  // that job is over already
    }
    --seats_;
    ++active_;
    lock.unlock();
    finished_ += takeTasks();
    lock.lock();
    if (--active_ == 0) {
      done_.notify_one();
    }
  }
}

}  // namespace caffe
