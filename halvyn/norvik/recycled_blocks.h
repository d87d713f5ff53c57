// Small blocks recycled between threads: each thread keeps the blocks it frees and hands them on in
// batches, so that objects made on one thread and freed on another (tasks posted to an owner thread)
// cost neither thread a trip into the heap.
#pragma once

#include <cstddef>
#include <new>

namespace norvik {

class RecycledBlocks {
 public:
  // Any thread. Blocks up to kLargest bytes are recycled; larger ones come from the heap. Throws
  // std::bad_alloc.
  static void* Allocate(size_t bytes);
  // Any thread, whichever allocated the block; |bytes| as given to Allocate.
  static void Free(void* block, size_t bytes) noexcept;

  static constexpr size_t kLargest = 256;
};

// An allocator over RecycledBlocks, for std::allocate_shared and containers.
template <class T>
struct RecyclingAllocator {
  using value_type = T;
  RecyclingAllocator() = default;
  template <class U>
  RecyclingAllocator(const RecyclingAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(RecycledBlocks::Allocate(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { RecycledBlocks::Free(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const RecyclingAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace norvik
