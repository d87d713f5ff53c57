// Release of per-thread state without a thread_local destructor, which would keep the library that
// holds it mapped after the host unloads it.
#pragma once

#include <pthread.h>

#include <atomic>

namespace norvik {

// Calls the release function with a thread's state when the thread ends, and with the state of the
// thread that destroys this object (the one unloading the library, or running exit). Kept in a
// function-local static; any thread.
class ThreadExitRelease {
 public:
  using Release = void (*)(void* state);
  explicit ThreadExitRelease(Release release) noexcept;
  ~ThreadExitRelease();
  ThreadExitRelease(const ThreadExitRelease&) = delete;
  ThreadExitRelease& operator=(const ThreadExitRelease&) = delete;

  // Arranges the release of the calling thread's state; false when it cannot be arranged (no key, or
  // the library is going), and the caller then keeps no state for the thread.
  bool Watch(void* state) noexcept;

 private:
  Release release_;
  pthread_key_t key_{};
  std::atomic<bool> live_{false};
};

}  // namespace norvik
