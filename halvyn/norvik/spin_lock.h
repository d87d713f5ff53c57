// The process-wide table of 61 address-striped spin locks for short, non-blocking sections.
#pragma once

#include <cstdint>

namespace norvik {

class AddressSpinLock {
 public:
  static constexpr int kCount = 61;
  // The lock of an object is entry (address mod 61). Not re-entrant; never held while blocking.
  static void Acquire(uintptr_t key);
  static void Release(uintptr_t key);
  static void Acquire(const void* object) { Acquire(reinterpret_cast<uintptr_t>(object)); }
  static void Release(const void* object) { Release(reinterpret_cast<uintptr_t>(object)); }
  static int IndexOf(uintptr_t key) { return static_cast<int>(key % kCount); }
};

// Holds the lock of one key for a scope.
class AddressSpinLockGuard {
 public:
  explicit AddressSpinLockGuard(uintptr_t key) : key_(key) { AddressSpinLock::Acquire(key_); }
  explicit AddressSpinLockGuard(const void* object)
      : AddressSpinLockGuard(reinterpret_cast<uintptr_t>(object)) {}
  ~AddressSpinLockGuard() { AddressSpinLock::Release(key_); }
  AddressSpinLockGuard(const AddressSpinLockGuard&) = delete;
  AddressSpinLockGuard& operator=(const AddressSpinLockGuard&) = delete;

 private:
  uintptr_t key_;
};

}  // namespace norvik
