// Aligned blocks inside raw blocks of the allocation hooks.
#include "core/VexaMemoryPrivate.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "core/InternalCheck.h"

namespace Vexa_private {
namespace {
// Takes a block from the allocation hook that is larger than asked for, moves up to the next
// aligned address and stores the raw address in the 8 bytes below it. Release reads that address
// back, so the hook gets the very pointer it handed out. Both calls must name the same memory
// type, since it picks the type and source position reported to the hook.
constexpr int kAllocateArrayLine = 34;
constexpr int kAllocateObjectLine = 38;
constexpr int kAlignmentLine = 30;
constexpr int kReleaseArrayLine = 59;
constexpr int kReleaseObjectLine = 63;
constexpr std::size_t kHeader = sizeof(void*);
static_assert(kHeader == 8);
}  // namespace

void* NewAlignedMemory(Vexa::MemoryType type, std::size_t size, int alignment) {
  VEXA_CHECK(alignment > 0, kAlignmentLine);
  const auto align = static_cast<std::size_t>(alignment);
  // Subtracting from the limit keeps the test itself from wrapping, as the sum could.
  if (size > std::numeric_limits<std::size_t>::max() - align - kHeader) return nullptr;
  const std::size_t total = size + align + kHeader;

  void* raw = type == Vexa::MEMORY_TYPE_ARRAY
                  ? Allocate(total, Vexa::MEMORY_TYPE_ARRAY, VEXA_SOURCE_FILE, kAllocateArrayLine)
                  : Allocate(total, Vexa::MEMORY_TYPE_OBJECT, VEXA_SOURCE_FILE, kAllocateObjectLine);
  if (raw == nullptr) return nullptr;

  std::uintptr_t aligned = reinterpret_cast<std::uintptr_t>(raw) + kHeader;
  // With raw 1000 and align 64, 1008 leaves remainder 48, so 16 more bytes lead to 1024.
  if (const std::size_t remainder = aligned % align; remainder != 0) aligned += align - remainder;
  // memcpy because with a small alignment, such as 1, this slot need not be aligned for a pointer.
  std::memcpy(reinterpret_cast<void*>(aligned - kHeader), &raw, kHeader);
  return reinterpret_cast<void*>(aligned);
}

void DeleteAlignedMemory(Vexa::MemoryType type, void* block) noexcept {
  if (block == nullptr) return;
  void* raw;
  std::memcpy(&raw, static_cast<char*>(block) - kHeader, kHeader);
  if (type == Vexa::MEMORY_TYPE_ARRAY) {
    Deallocate(raw, Vexa::MEMORY_TYPE_ARRAY, VEXA_SOURCE_FILE, kReleaseArrayLine);
  } else {
    Deallocate(raw, Vexa::MEMORY_TYPE_OBJECT, VEXA_SOURCE_FILE, kReleaseObjectLine);
  }
}

}  // namespace Vexa_private
