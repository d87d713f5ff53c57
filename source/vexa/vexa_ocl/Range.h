// N work sizes (N of 1, 2 or 3): the global and local sizes of a kernel run and a device's maximum
// work-item sizes.
#pragma once

#include <array>
#include <cstddef>

#include "core/InternalCheck.h"
#include "core/InternalException.h"

namespace Vexa {
namespace OCL {

template <unsigned int N>
struct Range {
  static_assert(N >= 1 && N <= 3, "ranges have one to three dimensions");

  // Starts zeroed, so a range read before assignment holds no stray values.
  Range() : range_{} {}
  Range(size_t value) { range_.fill(value); }  // NOLINT: a single size serves every dimension
  Range(size_t x, size_t y) : range_{} {
    if (N != 2) Fail(kLineTwo, "N==2");
    range_[0] = x;
    range_[1] = y;
  }
  Range(size_t x, size_t y, size_t z) : range_{} {
    if (N != 3) Fail(kLineThree, "N==3");
    range_[0] = x;
    range_[1] = y;
    range_[2] = z;
  }

  void assign(const size_t& value) { range_.fill(value); }

  const size_t& operator[](unsigned int i) const {
    if (!(i < range_.size())) Fail(kLineIndex, "i < range_.size()");
    return range_[i];
  }
  size_t& operator[](unsigned int i) {
    if (!(i < range_.size())) Fail(kLineIndex, "i < range_.size()");
    return range_[i];
  }

  unsigned int size() const { return N; }
  unsigned int dimensions() const { return N; }

  const size_t* begin() const { return range_.data(); }
  const size_t* end() const { return range_.data() + N; }
  size_t* begin() { return range_.data(); }
  size_t* end() { return range_.data() + N; }

  std::array<size_t, N> range_;

 private:
  static constexpr int kLineTwo = 29;
  static constexpr int kLineThree = 35;
  static constexpr int kLineIndex = 46;
  [[noreturn]] static void Fail(int line, const char* text) {
    throw Vexa::InternalException(VEXA_SOURCE_FILE, line, text);
  }
};

template <unsigned int N>
bool operator==(const Range<N>& a, const Range<N>& b) {
  if (&a == &b) return true;
  for (unsigned int i = 0; i < N; ++i)
    if (a.range_[i] != b.range_[i]) return false;
  return true;
}

template <unsigned int N>
bool operator!=(const Range<N>& a, const Range<N>& b) {
  return !(a == b);
}

}  // namespace OCL
}  // namespace Vexa
