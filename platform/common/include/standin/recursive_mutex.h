// A recursive mutex for the stand-ins' process-wide locks, which nearly every call takes: taking it
// again on the owning thread is a plain count, and an uncontended first take is one atomic exchange
// each way (a waiter sleeps on the state word through the futex itself).
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace standin {

class RecursiveMutex {
 public:
  RecursiveMutex() = default;
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void lock() {
    const std::thread::id me = std::this_thread::get_id();
    // Only this thread ever stores its own id, so a relaxed read that sees it is this thread's own store.
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return;
    }
    Acquire();
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
  }

  bool try_lock() {
    const std::thread::id me = std::this_thread::get_id();
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return true;
    }
    uint32_t free = kFree;
    if (!state_.compare_exchange_strong(free, kLocked, std::memory_order_acquire)) return false;
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
    return true;
  }

  void unlock() {
    if (--depth_ > 0) return;
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    if (state_.exchange(kFree, std::memory_order_release) == kContended) Futex(FUTEX_WAKE_PRIVATE, 1);
  }

 private:
  static constexpr uint32_t kFree = 0, kLocked = 1, kContended = 2;

  void Acquire() {
    uint32_t seen = kFree;
    if (state_.compare_exchange_strong(seen, kLocked, std::memory_order_acquire)) return;
    // Marked contended while anyone waits, so the releasing thread knows to wake one.
    if (seen != kContended) seen = state_.exchange(kContended, std::memory_order_acquire);
    while (seen != kFree) {
      Futex(FUTEX_WAIT_PRIVATE, kContended);
      seen = state_.exchange(kContended, std::memory_order_acquire);
    }
  }

  // std::atomic's own wait and notify go through a shared table of waiters and spin and yield before
  // they sleep; a waiter then stalls for tens of milliseconds behind a thread that keeps retaking the
  // lock, so the kernel's futex is used directly. A wait that returns early (a signal, a changed word)
  // only loops.
  void Futex(int op, uint32_t value) {
    static_assert(sizeof(state_) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), op, value, nullptr, nullptr, 0);
  }

  std::atomic<uint32_t> state_{kFree};
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;  // touched by the owner only
};

}  // namespace standin
