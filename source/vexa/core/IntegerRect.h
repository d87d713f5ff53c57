// A rectangle of pixels: integer offset and unsigned size. Empty when either size is 0.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

#include "core/Vector.h"
#include "core/VexaExport.h"

namespace Vexa {

class VEXA_EXPORT IntegerRect {
 public:
  IntegerRect() = default;
  IntegerRect(const int2& offset, const size2& size) : offset_(offset), size_(size) {}

  const int2& offset() const { return offset_; }
  const size2& size() const { return size_; }
  std::size_t width() const { return size_.x; }
  std::size_t height() const { return size_.y; }

  void setOffset(const int2& offset) { offset_ = offset; }
  void setSize(const size2& size) { size_ = size; }
  void translate(const int2& v) { offset_ += v; }

  bool isEmpty() const { return size_.x == 0 || size_.y == 0; }
  // "Empty", or "[o=" offset ", s=" size "]" in the vector text form.
  std::string toString() const;

 private:
  int2 offset_;
  size2 size_;
};

inline bool operator==(const IntegerRect& a, const IntegerRect& b) {
  return a.offset() == b.offset() && a.size() == b.size();
}
inline bool operator!=(const IntegerRect& a, const IntegerRect& b) { return !(a == b); }
VEXA_EXPORT std::ostream& operator<<(std::ostream& os, const IntegerRect& rect);

}  // namespace Vexa
