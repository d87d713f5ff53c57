// The region interface's own operations: outset and inset by a non-negative margin.
#include "core/BoundingRegionBase.h"

#include <new>
#include <ostream>

#include "core/BoundingRect.h"
#include "core/InternalCheck.h"
#include "core/VexaMemory.h"

namespace Vexa {
namespace {
// Expresses outset and inset as dilate and erode by a box centred on the origin, and routes heap
// regions through the allocation hooks.
constexpr int kOutsetLine = 36;
constexpr int kInsetLine = 44;
constexpr int kHeapLine = 60;
}  // namespace

BoundingRegionBase::~BoundingRegionBase() = default;

void BoundingRegionBase::outset(const float2& vOutset) {
  VEXA_CHECK(vOutset.x >= 0.f && vOutset.y >= 0.f, kOutsetLine);
  // A margin of (1, 2) turns the rectangle (0, 0)-(4, 4) into (-1, -2)-(5, 6).
  dilate(BoundingRect(float2(-vOutset.x, -vOutset.y), vOutset));
}

void BoundingRegionBase::inset(const float2& vInset) {
  VEXA_CHECK(vInset.x >= 0.f && vInset.y >= 0.f, kInsetLine);
  // Too large a margin empties a rectangle: (0, 0)-(4, 4) inset by (3, 3) has minimum 3 and
  // maximum 1.
  erode(BoundingRect(float2(-vInset.x, -vInset.y), vInset));
}

BoundingRegionBase::Representation BoundingRegionBase::representation() const { return REPRESENTATION_OTHER; }

void* BoundingRegionBase::operator new(std::size_t size) {
  void* block = Vexa_private::Allocate(size, MEMORY_TYPE_OBJECT, VEXA_SOURCE_FILE, kHeapLine);
  // This form must not return null, because the new expression would then construct an object
  // there.
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void BoundingRegionBase::operator delete(void* block) noexcept {
  Vexa_private::Deallocate(block, MEMORY_TYPE_OBJECT, VEXA_SOURCE_FILE, kHeapLine);
}

void* BoundingRegionBase::operator new(std::size_t size, MemoryType type, const char* file, int line) {
  // The leading :: selects the global operator; an unqualified call would find this member and
  // recurse.
  return ::operator new(size, type, file, line);
}

// The language calls this form when a constructor throws after the matching typed new.
void BoundingRegionBase::operator delete(void* block, MemoryType type, const char* file, int line) noexcept {
  ::operator delete(block, type, file, line);
}

std::ostream& operator<<(std::ostream& os, const BoundingRegionBase& region) {
  return os << region.toString();
}

}  // namespace Vexa
