// The root exception class, its heap form and the stream operator of the family.
#include "core/ExceptionBase.h"

#include <ostream>

#include "core/ExceptionClone.h"
#include "core/InternalCheck.h"
#include "core/InternalException.h"
#include "core/VexaMemory.h"

namespace Vexa {
namespace {
// Implements copying, assignment, printing and heap storage for the root of the exception family.
// Heap objects take their blocks from Vexa_private::Allocate and return them through Deallocate
// with the same memory type, and streaming goes through the virtual write, which at this level
// prints what().
constexpr int kCloneLine = 49;
}  // namespace

ExceptionBase::ExceptionBase() : description_("Vexa exception") {}
ExceptionBase::ExceptionBase(const char* description) : description_(description ? description : "") {}
ExceptionBase::ExceptionBase(const ExceptionBase& other) = default;

ExceptionBase& ExceptionBase::operator=(const ExceptionBase& other) {
  if (this != &other) {
    std::exception::operator=(other);
    description_ = other.description_;
  }
  return *this;
}

ExceptionBase::~ExceptionBase() = default;

const char* ExceptionBase::what() const noexcept { return description_.c_str(); }

// The copied type is the static type of *this, so a derived class needs its own override; one that
// inherited this body would be sliced to ExceptionBase.
ExceptionBase* ExceptionBase::clone() const {
  return Vexa_private::CloneException(*this, VEXA_SOURCE_FILE, kCloneLine);
}

void ExceptionBase::write(std::ostream& os) const { os << what(); }

void* ExceptionBase::operator new(std::size_t size) {
  void* block = Vexa_private::Allocate(size, MEMORY_TYPE_OBJECT, VEXA_SOURCE_FILE, kCloneLine);
  // An allocation function that is not noexcept may not return null, because the new-expression
  // would go on to construct an object there.
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void ExceptionBase::operator delete(void* block) noexcept {
  Vexa_private::Deallocate(block, MEMORY_TYPE_OBJECT, VEXA_SOURCE_FILE, kCloneLine);
}

void* ExceptionBase::operator new(std::size_t size, MemoryType type, const char* file, int line) {
  return ::operator new(size, type, file, line);
}

void ExceptionBase::operator delete(void* block, MemoryType type, const char* file, int line) noexcept {
  ::operator delete(block, type, file, line);
}

std::ostream& operator<<(std::ostream& os, const ExceptionBase& e) {
  e.write(os);
  return os;
}

}  // namespace Vexa

namespace Vexa_private {

// Kept out of line so that InternalCheck.h needs no exception header: InternalException.h leads
// through ExceptionBase.h and VexaMemory.h back to InternalCheck.h, and including it there would
// close a cycle.
void ThrowInternalException(const char* file, int line, const char* text) {
  throw Vexa::InternalException(file, line, text);
}

}  // namespace Vexa_private
