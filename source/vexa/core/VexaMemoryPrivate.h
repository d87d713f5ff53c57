// Blocks aligned to any boundary, carved out of a larger block of the allocation hooks.
#pragma once

#include <cstddef>

#include "core/VexaExport.h"
#include "core/VexaMemory.h"

namespace Vexa_private {

// A block of at least `size` bytes at a multiple of `alignment`; the raw block's address sits
// in the 8 bytes before it. Null when the hook yields no block or the size overflows; an
// alignment of 0 or less throws Vexa::InternalException.
VEXA_EXPORT void* NewAlignedMemory(Vexa::MemoryType type, std::size_t size, int alignment);
// Releases a block of NewAlignedMemory with the same memory type. Null is ignored; never throws.
VEXA_EXPORT void DeleteAlignedMemory(Vexa::MemoryType type, void* block) noexcept;

}  // namespace Vexa_private

namespace Vexa {

// Deleter for blocks of NewAlignedMemory with MEMORY_TYPE_ARRAY.
struct VexaImageAlignedDeleter {
  void operator()(void* block) const noexcept { Vexa_private::DeleteAlignedMemory(MEMORY_TYPE_ARRAY, block); }
};

}  // namespace Vexa
