// The striped spin locks: one 32-bit word per lock, each on its own cache line.
#include "norvik/spin_lock.h"

#include <windows.h>

#include <atomic>

namespace norvik {
namespace {

struct alignas(64) Slot {
  std::atomic<uint32_t> word{0};
};

// Zero-initialised before any dynamic initialiser runs.
Slot gSlots[AddressSpinLock::kCount];

inline void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

void AddressSpinLock::Acquire(uintptr_t key) {
  auto& word = gSlots[IndexOf(key)].word;
  for (unsigned attempt = 0;; ++attempt) {
    uint32_t expected = 0;
    if (word.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
    if (attempt < 4) continue;
    if (attempt < 16) {
      CpuPause();
    } else if (attempt < 32) {
      Sleep(0);
    } else {
      Sleep(1);
    }
  }
}

void AddressSpinLock::Release(uintptr_t key) {
  gSlots[IndexOf(key)].word.exchange(0, std::memory_order_release);
}

}  // namespace norvik
