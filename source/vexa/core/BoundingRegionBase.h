// The abstract 2-D region with set-like operations; BoundingRect is its one concrete form.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/Vector.h"
#include "core/VexaExport.h"
#include "core/VexaMemory.h"

namespace Vexa {

class BoundingRect;

class VEXA_EXPORT BoundingRegionBase {
 public:
  enum Representation {
    REPRESENTATION_RECT = 0,
    REPRESENTATION_OTHER = 1,
  };

  BoundingRegionBase() = default;
  BoundingRegionBase(const BoundingRegionBase&) = default;
  BoundingRegionBase& operator=(const BoundingRegionBase&) = default;
  virtual ~BoundingRegionBase();

  // A heap copy of the same dynamic type from the allocation hook; null when it yields none.
  virtual BoundingRegionBase* clone() const = 0;
  virtual bool isEmpty() const = 0;
  virtual void makeNowhere() = 0;
  virtual void makeEverywhere() = 0;
  virtual void include(const BoundingRegionBase& region) = 0;
  virtual void include(const float2& point) = 0;
  virtual bool contains(const BoundingRegionBase& region) const = 0;
  virtual bool contains(const float2& point) const = 0;
  virtual void intersect(const BoundingRegionBase& region) = 0;
  virtual void subtract(const BoundingRegionBase& region) = 0;
  virtual void dilate(const BoundingRegionBase& region) = 0;
  virtual void erode(const BoundingRect& rect) = 0;
  // Grows by v on every side; a negative or NaN component throws InternalException.
  virtual void outset(const float2& v);
  // Shrinks by v on every side; a negative or NaN component throws InternalException.
  virtual void inset(const float2& v);
  virtual void translate(const float2& v) = 0;
  virtual std::vector<float2> convexHull() const = 0;
  virtual BoundingRect boundingRect() const = 0;
  virtual Representation representation() const;
  virtual std::string toString() const = 0;

  // Heap regions live in blocks of the allocation hooks, so a clone deleted through the
  // virtual destructor goes back the way it came.
  static void* operator new(std::size_t size);
  static void operator delete(void* block) noexcept;
  // The typed and placement forms stay usable on the family despite the members above.
  static void* operator new(std::size_t size, MemoryType type, const char* file, int line);
  static void operator delete(void* block, MemoryType type, const char* file, int line) noexcept;
  static void* operator new(std::size_t, void* place) noexcept { return place; }
  static void operator delete(void*, void*) noexcept {}
};

VEXA_EXPORT std::ostream& operator<<(std::ostream& os, const BoundingRegionBase& region);

}  // namespace Vexa
