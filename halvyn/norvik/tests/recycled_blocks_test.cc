// Blocks recycled between threads: handed back in batches, and the heap for whatever is not recycled.
#include "norvik/recycled_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace norvik {
namespace {

// A size that nothing else in this program recycles, so the newest batches in stock are this test's.
constexpr size_t kSize = RecycledBlocks::kLargest - 8;

TEST(RecycledBlocks, BlocksFreedOnAnotherThreadComeBackToTheAllocatingThread) {
  std::vector<void*> blocks;
  for (int i = 0; i < 256; ++i) blocks.push_back(RecycledBlocks::Allocate(kSize));
  // The freeing thread hands three batches on; what it still holds goes to the heap when it ends.
  std::thread([&] {
    for (void* b : blocks) RecycledBlocks::Free(b, kSize);
  }).join();
  const std::set<void*> freed(blocks.begin(), blocks.end());
  std::vector<void*> again;
  size_t recycled = 0;
  for (int i = 0; i < 256; ++i) {
    again.push_back(RecycledBlocks::Allocate(kSize));
    std::memset(again.back(), i, kSize);
    recycled += freed.count(again.back());
  }
  EXPECT_GE(recycled, 192u);
  for (void* b : again) RecycledBlocks::Free(b, kSize);
}

TEST(RecycledBlocks, OtherSizesAndBlocksFreedAfterTheThreadsListsAreGoneUseTheHeap) {
  for (size_t size :
       {size_t{0}, size_t{1}, RecycledBlocks::kLargest, RecycledBlocks::kLargest + 1, size_t{1} << 20}) {
    SCOPED_TRACE(size);
    void* b = RecycledBlocks::Allocate(size);
    ASSERT_NE(b, nullptr);
    std::memset(b, 0xab, size);
    RecycledBlocks::Free(b, size);
  }
  int value = 0;
  std::thread([&] {
    // Made before the thread's lists, so destroyed after them when the thread ends.
    thread_local std::shared_ptr<int> held;
    held = std::allocate_shared<int>(RecyclingAllocator<int>(), 7);
    value = *held;
  }).join();
  EXPECT_EQ(value, 7);
}

}  // namespace
}  // namespace norvik
