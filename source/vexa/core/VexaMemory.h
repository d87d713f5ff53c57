// Allocation hooks of the library: the host may route every heap block through its own
// allocator. Also typed object creation over the hooks, deleters and boundary rounding.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "core/InternalCheck.h"
#include "core/VexaExport.h"

namespace Vexa {

enum MemoryType {
  MEMORY_TYPE_OBJECT = 0,
  MEMORY_TYPE_ARRAY = 1,
};

using AllocationFunction = void* (*)(std::size_t size, MemoryType type, const char* file, int line);
using DeallocationFunction = void (*)(void* block, MemoryType type, const char* file, int line);
using MemoryCheckFunction = bool (*)(const void* block, std::size_t size);
using ExecutableAllocationFunction = void* (*)(std::size_t size, const char* file, int line);
using ExecutableDeallocationFunction = void (*)(void* block, const char* file, int line);
using HostGetAddressProc = void* (*)(const char*, const char*, const char*);

// Installs both hooks, once per process and only before Core::Library::Initialize; throws
// InternalException otherwise. Both or neither must be given: a block from one allocator must
// never reach the other. Two nulls install nothing.
VEXA_EXPORT void SetAllocationDeallocationFunction(AllocationFunction allocate,
                                                   DeallocationFunction deallocate);
// Stores the memory-check hook (once, before initialisation). The library never calls it.
VEXA_EXPORT void SetMemoryCheckFunction(MemoryCheckFunction check);
// Stores a host procedure for the host's own use; the library never calls it.
VEXA_EXPORT void SetHostGetAddressProc(HostGetAddressProc proc);
VEXA_EXPORT HostGetAddressProc GetHostGetAddressProc();

// value rounded up to a multiple of boundary (signed division); boundary 0 throws.
VEXA_EXPORT int IncrementToBoundary(int value, int boundary);
// value rounded up to a multiple of boundary, the boundary widened with its sign; boundary 0 throws.
VEXA_EXPORT std::size_t IncrementToBoundaryPtr(std::size_t value, int boundary);

}  // namespace Vexa

namespace Vexa_private {

VEXA_EXPORT extern Vexa::AllocationFunction gAllocationFunction;
VEXA_EXPORT extern Vexa::DeallocationFunction gDeallocationFunction;
VEXA_EXPORT extern Vexa::MemoryCheckFunction gMemoryCheckFunction;
VEXA_EXPORT extern Vexa::ExecutableAllocationFunction gExecutableAllocationFunction;
VEXA_EXPORT extern Vexa::ExecutableDeallocationFunction gExecutableDeallocationFunction;
extern Vexa::HostGetAddressProc gHostGetAddressProc;

VEXA_EXPORT bool CheckMemoryLegal(const void* block, std::size_t size);

// A block through the allocation hook, or the global operator new (array form for
// MEMORY_TYPE_ARRAY) without one. A hook may answer null; the ordinary allocator throws.
VEXA_EXPORT void* Allocate(std::size_t size, Vexa::MemoryType type, const char* file, int line);
// Returns a block of Allocate the same way, with the same memory type. Null is ignored.
VEXA_EXPORT void Deallocate(void* block, Vexa::MemoryType type, const char* file, int line) noexcept;

// Creates a T in a block of the allocation hook (MEMORY_TYPE_OBJECT, the caller's file and
// line). Null when the hook yields no block (no constructor runs); when the constructor
// throws, the block goes back through the deallocation hook and the exception propagates.
template <class T, class... Args>
T* NewObject(const char* file, int line, Args&&... args) {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned objects need NewAlignedMemory");
  void* block = Allocate(sizeof(T), Vexa::MEMORY_TYPE_OBJECT, file, line);
  if (block == nullptr) return nullptr;
  try {
    return ::new (block) T(std::forward<Args>(args)...);
  } catch (...) {
    Deallocate(block, Vexa::MEMORY_TYPE_OBJECT, file, line);
    throw;
  }
}

// Destroys an object of NewObject and returns its block (the whole most-derived object for
// polymorphic types). Null is ignored.
template <class T>
void DeleteObject(T* object, const char* file, int line) noexcept {
  if (object == nullptr) return;
  void* block;
  if constexpr (std::is_polymorphic_v<T>) {
    block = dynamic_cast<void*>(const_cast<std::remove_cv_t<T>*>(object));
  } else {
    block = const_cast<std::remove_cv_t<T>*>(object);
  }
  object->~T();
  Deallocate(block, Vexa::MEMORY_TYPE_OBJECT, file, line);
}

}  // namespace Vexa_private

namespace Vexa {

// Deleter of the library's shared pointers: destroys the object and returns its block through
// the deallocation hook (MEMORY_TYPE_OBJECT).
struct VexaDeleter {
  static constexpr int kReleaseLine = 112;
  template <class T>
  void operator()(T* object) const noexcept {
    Vexa_private::DeleteObject(object, VEXA_SOURCE_FILE, kReleaseLine);
  }
};

// Deleter for pointers the caller does not own.
struct NullDeleter {
  void operator()(const void*) const noexcept {}
};

}  // namespace Vexa

// Typed allocation for new-expressions: through the allocation hook when installed, else the
// global operator new (array form for MEMORY_TYPE_ARRAY). A new-expression cannot take a null
// block, so a hook that yields none makes this throw std::bad_alloc; use
// Vexa_private::NewObject where null is to be handled.
VEXA_EXPORT void* operator new(std::size_t size, Vexa::MemoryType type, const char* file, int line);
// Releases a block of the typed operator new: through the deallocation hook when installed, else
// the global operator delete of the matching form. Runs when a constructor so allocated throws.
VEXA_EXPORT void operator delete(void* block, Vexa::MemoryType type, const char* file, int line) noexcept;
