// The root of the library's exceptions: a description that `what` returns, polymorphic copies
// through the allocation hooks and printing through the virtual `write`.
#pragma once

#include <cstddef>
#include <exception>
#include <iosfwd>
#include <string>

#include "core/VexaExport.h"
#include "core/VexaMemory.h"

namespace Vexa {

class VEXA_EXPORT ExceptionBase : public std::exception {
 public:
  ExceptionBase();
  // The text is copied; a null pointer gives an empty description.
  explicit ExceptionBase(const char* description);
  ExceptionBase(const ExceptionBase& other);
  ExceptionBase& operator=(const ExceptionBase& other);
  ~ExceptionBase() override;

  const char* what() const noexcept override;
  // A heap copy of the same dynamic type from the allocation hook, owned by the caller and
  // released with delete (which returns the block through the deallocation hook); null when
  // the hook yields no block.
  virtual ExceptionBase* clone() const;
  virtual void write(std::ostream& os) const;

  // Heap objects of the family live in blocks of the allocation hooks, so a clone deleted
  // through the virtual destructor goes back the way it came.
  static void* operator new(std::size_t size);
  static void operator delete(void* block) noexcept;
  // The typed and placement forms stay usable on the family despite the members above.
  static void* operator new(std::size_t size, MemoryType type, const char* file, int line);
  static void operator delete(void* block, MemoryType type, const char* file, int line) noexcept;
  static void* operator new(std::size_t, void* place) noexcept { return place; }
  static void operator delete(void*, void*) noexcept {}

 protected:
  std::string description_;
};

VEXA_EXPORT std::ostream& operator<<(std::ostream& os, const ExceptionBase& e);

}  // namespace Vexa
