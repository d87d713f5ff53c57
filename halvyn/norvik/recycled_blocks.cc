// Per-thread lists of freed blocks by size class, with a shared stock of whole batches between them.
#include "norvik/recycled_blocks.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "norvik/thread_exit.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define NORVIK_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define NORVIK_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define NORVIK_POISON(p, n) static_cast<void>(0)
#define NORVIK_UNPOISON(p, n) static_cast<void>(0)
#endif

namespace norvik {
namespace {

// Every block of a class is made at the class's full size, so any block of it serves any request
// of that class.
constexpr size_t kGrain = 64;
constexpr size_t kClasses = RecycledBlocks::kLargest / kGrain;
// A thread hands kBatch blocks to the stock when it holds twice that many of a class; the stock
// keeps at most kStockBatches batches of a class and frees what comes beyond.
constexpr size_t kBatch = 64;
constexpr size_t kStockBatches = 64;

struct Link {
  Link* next;
};

struct Stock {
  std::mutex mutex;
  std::vector<Link*> batches[kClasses];  // each a list of kBatch blocks
};

// Never destroyed: threads still running at exit keep handing blocks to it. Its blocks are freed when
// the library goes (see ThreadExits).
Stock& TheStock() {
  alignas(Stock) static unsigned char storage[sizeof(Stock)];
  static Stock* stock = new (storage) Stock();
  return *stock;
}

// Trivially destructible, like every thread_local here: one with a destructor would keep the plug-in
// mapped after the host unloads it. The lists go at the thread's end through ThreadExits.
struct ThreadBlocks {
  Link* heads[kClasses] = {};
  size_t counts[kClasses] = {};
};

// A thread's lists are unused until it is watched, in use until released; once released (the thread
// ending, or the library going) blocks go straight to and from the heap.
enum : unsigned char { kUnwatched, kInUse, kReleased };
thread_local unsigned char tState = kUnwatched;
thread_local ThreadBlocks tBlocks;

size_t ClassOf(size_t bytes) { return bytes == 0 ? 0 : (bytes + kGrain - 1) / kGrain; }

void FreeList(Link* head, size_t blockBytes) {
  while (head) {
    NORVIK_UNPOISON(head, blockBytes);
    Link* next = head->next;
    std::free(head);
    head = next;
  }
}

void ReleaseThread(void* state) {
  tState = kReleased;
  auto* blocks = static_cast<ThreadBlocks*>(state);
  for (size_t c = 0; c < kClasses; ++c) {
    FreeList(blocks->heads[c], (c + 1) * kGrain);
    blocks->heads[c] = nullptr;
    blocks->counts[c] = 0;
  }
}

// Destroyed when the library is unloaded or the process exits: the stock's batches go too, which an
// unloaded library could no longer reach.
struct ThreadExits : ThreadExitRelease {
  ThreadExits() : ThreadExitRelease(ReleaseThread) {}
  ~ThreadExits() {
    Stock& stock = TheStock();
    std::lock_guard lock(stock.mutex);
    for (size_t c = 0; c < kClasses; ++c) {
      for (Link* batch : stock.batches[c]) FreeList(batch, (c + 1) * kGrain);
      std::vector<Link*>().swap(stock.batches[c]);
    }
  }
};

// The calling thread's lists, or null when it has none.
ThreadBlocks* Mine() {
  if (tState == kInUse) [[likely]]
    return &tBlocks;
  if (tState == kReleased) return nullptr;
  static ThreadExits exits;
  tState = exits.Watch(&tBlocks) ? kInUse : kReleased;
  return tState == kInUse ? &tBlocks : nullptr;
}

Link* Pop(Link*& head, size_t blockBytes) {
  Link* block = head;
  head = block->next;
  // The next block was last written on the thread that freed it: fetched now, it is at hand when the
  // next allocation reads its link and writes its object.
  if (head) __builtin_prefetch(head, 1);
  NORVIK_UNPOISON(block, blockBytes);
  return block;
}

}  // namespace

void* RecycledBlocks::Allocate(size_t bytes) {
  const size_t c = ClassOf(bytes);
  if (c == 0 || c > kClasses) {
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) throw std::bad_alloc();
    return block;
  }
  const size_t blockBytes = c * kGrain;
  if (ThreadBlocks* blocks = Mine()) {
    ThreadBlocks& mine = *blocks;
    if (mine.heads[c - 1] == nullptr) {
      Stock& stock = TheStock();
      std::lock_guard lock(stock.mutex);
      if (!stock.batches[c - 1].empty()) {
        mine.heads[c - 1] = stock.batches[c - 1].back();
        mine.counts[c - 1] = kBatch;
        stock.batches[c - 1].pop_back();
      }
    }
    if (mine.heads[c - 1] != nullptr) {
      --mine.counts[c - 1];
      return Pop(mine.heads[c - 1], blockBytes);
    }
  }
  void* block = std::malloc(blockBytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void RecycledBlocks::Free(void* block, size_t bytes) noexcept {
  if (block == nullptr) return;
  const size_t c = ClassOf(bytes);
  const size_t blockBytes = c * kGrain;
  ThreadBlocks* blocks = c == 0 || c > kClasses ? nullptr : Mine();
  if (blocks == nullptr) {
    NORVIK_UNPOISON(block, blockBytes);
    std::free(block);
    return;
  }
  ThreadBlocks& mine = *blocks;
  auto* link = static_cast<Link*>(block);
  link->next = mine.heads[c - 1];
  mine.heads[c - 1] = link;
  // A recycled block is freed memory to the sanitizer, but for its link, which the leak checker
  // follows: a use after its free is still reported.
  NORVIK_POISON(link + 1, blockBytes - sizeof(Link));
  if (++mine.counts[c - 1] < 2 * kBatch) return;

  // The first kBatch blocks of the list go to the stock as one batch.
  Link* batch = mine.heads[c - 1];
  Link* last = batch;
  for (size_t i = 1; i < kBatch; ++i) last = last->next;
  mine.heads[c - 1] = last->next;
  last->next = nullptr;
  mine.counts[c - 1] -= kBatch;
  {
    Stock& stock = TheStock();
    std::lock_guard lock(stock.mutex);
    if (stock.batches[c - 1].size() < kStockBatches) {
      try {
        stock.batches[c - 1].push_back(batch);
        batch = nullptr;
      } catch (...) {
      }
    }
  }
  FreeList(batch, blockBytes);
}

}  // namespace norvik
