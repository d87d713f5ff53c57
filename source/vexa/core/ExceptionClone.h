// Shared body of the exceptions' clone: a copy in a block of the allocation hook.
#pragma once

#include "core/VexaMemory.h"

namespace Vexa_private {

// Null when the hook yields no block; a throwing copy returns the block and propagates.
template <class T>
T* CloneException(const T& source, const char* file, int line) {
  void* block = Allocate(sizeof(T), Vexa::MEMORY_TYPE_OBJECT, file, line);
  if (block == nullptr) return nullptr;
  try {
    return ::new (block) T(source);
  } catch (...) {
    ::operator delete(block, Vexa::MEMORY_TYPE_OBJECT, file, line);
    throw;
  }
}

}  // namespace Vexa_private
