// Global memory: fixed blocks whose handle is their address, and movable blocks reached through a
// handle and locked for access.
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "internal.h"
#include "win32_standin_system.h"

namespace {

struct Block {
  void* data = nullptr;  // null for a movable block of size 0
  SIZE_T size = 0;
  bool moveable = false;
  int locks = 0;
  ~Block() { std::free(data); }
};

struct Heap {
  std::mutex lock;
  // Keyed by handle: the data address for fixed blocks, the block record's address for movable ones.
  std::map<HGLOBAL, std::unique_ptr<Block>> blocks;
  int failures = 0;
};

Heap& TheHeap() {
  static Heap* heap = new Heap;
  return *heap;
}

Block* FindLocked(HGLOBAL memory) {
  auto& blocks = TheHeap().blocks;
  auto it = blocks.find(memory);
  if (it == blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second.get();
}

}  // namespace

namespace win32_standin {

size_t LiveGlobalBlocks() {
  std::lock_guard lock(TheHeap().lock);
  return TheHeap().blocks.size();
}

void FailGlobalAllocations(int count) {
  std::lock_guard lock(TheHeap().lock);
  TheHeap().failures = count;
}

}  // namespace win32_standin

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  auto& heap = TheHeap();
  std::lock_guard lock(heap.lock);
  if (heap.failures > 0) {
    --heap.failures;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto block = std::make_unique<Block>();
  block->moveable = flags & GMEM_MOVEABLE;
  block->size = bytes;
  // A fixed block always has an address; a movable one of size 0 has none (it reads as discarded).
  if (bytes > 0 || !block->moveable) {
    block->data =
        (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    if (!block->data) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  HGLOBAL handle = block->moveable ? static_cast<HGLOBAL>(block.get()) : static_cast<HGLOBAL>(block->data);
  heap.blocks.emplace(handle, std::move(block));
  return handle;
}

LPVOID WINAPI GlobalLock(HGLOBAL memory) {
  std::lock_guard lock(TheHeap().lock);
  Block* block = FindLocked(memory);
  if (!block) return nullptr;
  if (!block->moveable) return block->data;
  if (!block->data) return nullptr;
  ++block->locks;
  return block->data;
}

BOOL WINAPI GlobalUnlock(HGLOBAL memory) {
  std::lock_guard lock(TheHeap().lock);
  Block* block = FindLocked(memory);
  if (!block) return FALSE;
  if (!block->moveable || block->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  if (--block->locks > 0) return TRUE;
  SetLastError(0);
  return FALSE;
}

SIZE_T WINAPI GlobalSize(HGLOBAL memory) {
  std::lock_guard lock(TheHeap().lock);
  Block* block = FindLocked(memory);
  return block ? block->size : 0;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL memory) {
  if (!memory) return nullptr;
  std::lock_guard lock(TheHeap().lock);
  auto& blocks = TheHeap().blocks;
  auto it = blocks.find(memory);
  if (it == blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return memory;
  }
  blocks.erase(it);
  return nullptr;
}
