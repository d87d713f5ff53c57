// The key whose destructor releases a thread's state, and the release at unload.
#include "norvik/thread_exit.h"

namespace norvik {

ThreadExitRelease::ThreadExitRelease(Release release) noexcept : release_(release) {
  live_.store(pthread_key_create(&key_, release) == 0, std::memory_order_release);
}

ThreadExitRelease::~ThreadExitRelease() {
  if (!live_.exchange(false, std::memory_order_acq_rel)) return;
  if (void* mine = pthread_getspecific(key_)) {
    pthread_setspecific(key_, nullptr);
    release_(mine);
  }
  // Threads that end later find no destructor of the unloaded code to run.
  pthread_key_delete(key_);
}

bool ThreadExitRelease::Watch(void* state) noexcept {
  return live_.load(std::memory_order_acquire) && pthread_setspecific(key_, state) == 0;
}

}  // namespace norvik
