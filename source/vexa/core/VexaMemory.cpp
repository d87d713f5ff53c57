// The allocation hooks, their setters, the typed global operators and boundary rounding.
#include "core/VexaMemory.h"

#include "core/CoreLibrary.h"
#include "core/InternalCheck.h"

namespace Vexa_private {

// Routes heap blocks either to hooks supplied by the host or to the global operators. Allocate and
// Deallocate look at the process-wide hook pointers on every call, and the typed operators new and
// delete forward to them. Because the route is picked at call time, a block must be released under
// the same hooks and memory type it was allocated with; SetAllocationDeallocationFunction
// therefore refuses to change the pair after initialisation or once it is installed.
Vexa::AllocationFunction gAllocationFunction = nullptr;
Vexa::DeallocationFunction gDeallocationFunction = nullptr;
Vexa::MemoryCheckFunction gMemoryCheckFunction = nullptr;
Vexa::ExecutableAllocationFunction gExecutableAllocationFunction = nullptr;
Vexa::ExecutableDeallocationFunction gExecutableDeallocationFunction = nullptr;
Vexa::HostGetAddressProc gHostGetAddressProc = nullptr;

bool CheckMemoryLegal(const void*, std::size_t) { return true; }

void* Allocate(std::size_t size, Vexa::MemoryType type, const char* file, int line) {
  if (gAllocationFunction != nullptr) return gAllocationFunction(size, type, file, line);
  return type == Vexa::MEMORY_TYPE_ARRAY ? ::operator new[](size) : ::operator new(size);
}

void Deallocate(void* block, Vexa::MemoryType type, const char* file, int line) noexcept {
  // Tested before the route is chosen, so the host's hook is not called from here with a null
  // block.
  if (block == nullptr) return;
  if (gDeallocationFunction != nullptr) {
    gDeallocationFunction(block, type, file, line);
  } else if (type == Vexa::MEMORY_TYPE_ARRAY) {
    ::operator delete[](block);
  } else {
    ::operator delete(block);
  }
}

}  // namespace Vexa_private

namespace Vexa {
namespace {
constexpr int kHooksAfterInitializeLine = 57;
constexpr int kAllocationInstalledLine = 59;
constexpr int kDeallocationInstalledLine = 60;
constexpr int kHooksPairedLine = 61;
constexpr int kCheckAfterInitializeLine = 82;
constexpr int kCheckInstalledLine = 84;
constexpr int kBoundaryLine = 97;
}  // namespace

void SetAllocationDeallocationFunction(AllocationFunction allocate, DeallocationFunction deallocate) {
  // The checks all come before the assignments, so a throw leaves both hooks as they were. A call
  // with two nulls passes them too and still leaves room for a later call to install a real pair.
  VEXA_CHECK(!Core::Library::IsInitialized(), kHooksAfterInitializeLine);
  VEXA_CHECK_TEXT(Vexa_private::gAllocationFunction == nullptr, kAllocationInstalledLine,
                  "Vexa_private::gAllocationFunction == NULL");
  VEXA_CHECK_TEXT(Vexa_private::gDeallocationFunction == nullptr, kDeallocationInstalledLine,
                  "Vexa_private::gDeallocationFunction == NULL");
  VEXA_CHECK_TEXT((allocate == nullptr) == (deallocate == nullptr), kHooksPairedLine,
                  "(allocate == NULL) == (deallocate == NULL)");
  Vexa_private::gAllocationFunction = allocate;
  Vexa_private::gDeallocationFunction = deallocate;
}

void SetMemoryCheckFunction(MemoryCheckFunction check) {
  VEXA_CHECK(!Core::Library::IsInitialized(), kCheckAfterInitializeLine);
  VEXA_CHECK_TEXT(Vexa_private::gMemoryCheckFunction == nullptr, kCheckInstalledLine,
                  "Vexa_private::gMemoryCheckFunction == NULL");
  Vexa_private::gMemoryCheckFunction = check;
}

void SetHostGetAddressProc(HostGetAddressProc proc) { Vexa_private::gHostGetAddressProc = proc; }
HostGetAddressProc GetHostGetAddressProc() { return Vexa_private::gHostGetAddressProc; }

int IncrementToBoundary(int value, int boundary) {
  // A modulo by 0 is undefined, so this has to come before the division.
  VEXA_CHECK(boundary != 0, kBoundaryLine);
  // For value 13 and boundary 8 the remainder is 5 and the result 13 + 8 - 5 = 16, while 16 itself
  // is returned unchanged. The sum value + boundary is formed first and must fit in an int.
  const int remainder = value % boundary;
  return remainder == 0 ? value : value + boundary - remainder;
}

std::size_t IncrementToBoundaryPtr(std::size_t value, int boundary) {
  VEXA_CHECK(boundary != 0, kBoundaryLine);
  // Brings the boundary to the width of value before the modulo. With boundary 4096, value 4097
  // leaves 1 and yields 4097 + 4096 - 1 = 8192.
  const auto wide = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(boundary));
  const std::size_t remainder = value % wide;
  return remainder == 0 ? value : value + wide - remainder;
}

}  // namespace Vexa

void* operator new(std::size_t size, Vexa::MemoryType type, const char* file, int line) {
  void* block = Vexa_private::Allocate(size, type, file, line);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void operator delete(void* block, Vexa::MemoryType type, const char* file, int line) noexcept {
  Vexa_private::Deallocate(block, type, file, line);
}
