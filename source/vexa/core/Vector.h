// Small vector value types (float2..4, int2..4, size2) with component-wise operators.
#pragma once

#include <cmath>
#include <cstddef>
#include <iosfwd>
#include <type_traits>

#include "core/VexaExport.h"

namespace Vexa {

// The component access every vector type shares; the components follow one another in memory.
#define VEXA_VECTOR_ACCESS(Component, Count)                              \
  static constexpr std::size_t dimension = Count;                         \
  Component& operator[](std::size_t i) { return begin()[i]; }             \
  const Component& operator[](std::size_t i) const { return begin()[i]; } \
  Component* begin() { return &x; }                                       \
  Component* end() { return &x + Count; }                                 \
  const Component* begin() const { return &x; }                           \
  const Component* end() const { return &x + Count; }

// Defines plain value types whose components can be reached by name, by index or as a range, and
// builds the arithmetic on top of that access. The compound operators run a lambda over the
// components through Apply, and the binary operators copy their left operand and call the compound
// ones. Concepts decide which types get which operator, so a new vector type must be added to the
// kFloat, kInt or kSize test before any of them accept it. The geometric functions are limited to
// the float types, and normalize builds on norm, which builds on dot.
struct VEXA_EXPORT float2 {
  // Indexing starts from the address of x, so the components must stay adjacent, in this order and
  // of one type; a member placed between them would be read as a component.
  float x, y;
  float2() : float2(0.f) {}
  // Explicit, so a scalar does not silently turn into a vector in a call or an expression.
  explicit float2(float v) : x(v), y(v) {}
  float2(float x_, float y_) : x(x_), y(y_) {}
  VEXA_VECTOR_ACCESS(float, 2)
  std::size_t size() const { return dimension; }
  // Per component: the argument's value when it beats this one, so a NaN argument is ignored.
  void min(const float2& o) {
    if (x > o.x) x = o.x;
    if (y > o.y) y = o.y;
  }
  void max(const float2& o) {
    if (o.x > x) x = o.x;
    if (o.y > y) y = o.y;
  }
};

struct VEXA_EXPORT float3 {
  float x, y, z;
  float3() : float3(0.f) {}
  explicit float3(float v) : x(v), y(v), z(v) {}
  float3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  VEXA_VECTOR_ACCESS(float, 3)
  std::size_t size() const { return dimension; }
  // The test is false when either side is NaN, so this component then stays as it is: 1 against
  // NaN gives 1, and NaN against 1 stays NaN.
  void min(const float3& o) {
    for (std::size_t i = 0; i < dimension; ++i)
      if ((*this)[i] > o[i]) (*this)[i] = o[i];
  }
  void max(const float3& o) {
    for (std::size_t i = 0; i < dimension; ++i)
      if (o[i] > (*this)[i]) (*this)[i] = o[i];
  }
};

struct VEXA_EXPORT float4 {
  float x, y, z, w;
  float4() : float4(0.f) {}
  explicit float4(float v) : x(v), y(v), z(v), w(v) {}
  float4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  VEXA_VECTOR_ACCESS(float, 4)
  std::size_t size() const { return dimension; }
  // Per component: this value only when it wins the comparison, so a NaN argument is taken.
  void min(const float4& o) {
    for (std::size_t i = 0; i < dimension; ++i) (*this)[i] = (*this)[i] < o[i] ? (*this)[i] : o[i];
  }
  // When the comparison fails the argument is taken, so NaN handling differs from float3: 1
  // against NaN gives NaN, and NaN against 1 gives 1.
  void max(const float4& o) {
    for (std::size_t i = 0; i < dimension; ++i) (*this)[i] = (*this)[i] > o[i] ? (*this)[i] : o[i];
  }
};

struct VEXA_EXPORT int2 {
  int x, y;
  int2() : int2(0) {}
  explicit int2(int v) : x(v), y(v) {}
  int2(int x_, int y_) : x(x_), y(y_) {}
  VEXA_VECTOR_ACCESS(int, 2)
};

struct VEXA_EXPORT int3 {
  int x, y, z;
  int3() : int3(0) {}
  explicit int3(int v) : x(v), y(v), z(v) {}
  int3(int x_, int y_, int z_) : x(x_), y(y_), z(z_) {}
  VEXA_VECTOR_ACCESS(int, 3)
};

struct VEXA_EXPORT int4 {
  int x, y, z, w;
  int4() : int4(0) {}
  explicit int4(int v) : x(v), y(v), z(v), w(v) {}
  int4(int x_, int y_, int z_, int w_) : x(x_), y(y_), z(z_), w(w_) {}
  VEXA_VECTOR_ACCESS(int, 4)
};

// Holds unsigned extents. The Signed concept leaves this type out, so it has no subtraction, whose
// result would wrap round for a negative difference.
struct VEXA_EXPORT size2 {
  std::size_t x, y;
  size2() : size2(0) {}
  explicit size2(std::size_t v) : x(v), y(v) {}
  size2(std::size_t x_, std::size_t y_) : x(x_), y(y_) {}
  VEXA_VECTOR_ACCESS(std::size_t, 2)
};

#undef VEXA_VECTOR_ACCESS

namespace vector_detail {
template <class V>
inline constexpr bool kFloat =
    std::is_same_v<V, float2> || std::is_same_v<V, float3> || std::is_same_v<V, float4>;
template <class V>
inline constexpr bool kInt = std::is_same_v<V, int2> || std::is_same_v<V, int3> || std::is_same_v<V, int4>;
template <class V>
inline constexpr bool kSize = std::is_same_v<V, size2>;
// Constrains the operator templates below to the listed vector types, so they do not take part in
// overload resolution for other types in the namespace.
template <class V>
concept Any = kFloat<V> || kInt<V> || kSize<V>;
template <class V>
concept Float = kFloat<V>;
template <class V>
concept Signed = kFloat<V> || kInt<V>;
// The remainder operator is not defined for floating-point operands, so the float vectors are kept
// out here.
template <class V>
concept Integral = kInt<V> || kSize<V>;

template <class V, class Op>
V& Apply(V& a, const V& b, Op op) {
  // Both operands of a component are read before that component is written, so a and b may be the
  // same object: v += v doubles v.
  for (std::size_t i = 0; i < V::dimension; ++i) a[i] = op(a[i], b[i]);
  return a;
}
}  // namespace vector_detail

template <vector_detail::Any V>
V& operator+=(V& a, const V& b) {
  return vector_detail::Apply(a, b, [](auto l, auto r) { return l + r; });
}
template <vector_detail::Signed V>
V& operator-=(V& a, const V& b) {
  return vector_detail::Apply(a, b, [](auto l, auto r) { return l - r; });
}
template <vector_detail::Any V>
V& operator*=(V& a, const V& b) {
  return vector_detail::Apply(a, b, [](auto l, auto r) { return l * r; });
}
// Integer components truncate toward zero, so int2(-7, 7) / int2(2, 2) is (-3, 3). No integer
// divisor component may be 0, while float components then give an infinity or NaN.
template <vector_detail::Any V>
V& operator/=(V& a, const V& b) {
  return vector_detail::Apply(a, b, [](auto l, auto r) { return l / r; });
}
// The remainder takes the sign of the left component, so -7 with 3 gives -1; a divisor component
// of 0 is not allowed.
template <vector_detail::Integral V>
V& operator%=(V& a, const V& b) {
  return vector_detail::Apply(a, b, [](auto l, auto r) { return l % r; });
}

// The left operand is taken by value, so the compound operator changes a copy and the caller's
// vector is untouched.
template <vector_detail::Any V>
V operator+(V a, const V& b) {
  return a += b;
}
template <vector_detail::Signed V>
V operator-(V a, const V& b) {
  return a -= b;
}
template <vector_detail::Any V>
V operator*(V a, const V& b) {
  return a *= b;
}
template <vector_detail::Any V>
V operator/(V a, const V& b) {
  return a /= b;
}
template <vector_detail::Integral V>
V operator%(V a, const V& b) {
  return a %= b;
}

template <vector_detail::Float V>
V& operator*=(V& a, float s) {
  for (float& c : a) c *= s;
  return a;
}
// The scalar goes on the left: 2.f * v is accepted, while v * 2.f matches no overload because both
// operands would have to be the same vector type.
template <vector_detail::Float V>
V operator*(float s, V a) {
  return a *= s;
}

template <vector_detail::Any V>
bool operator==(const V& a, const V& b) {
  for (std::size_t i = 0; i < V::dimension; ++i) {
    // Written as a negated equality so that a NaN component makes the vectors unequal, even when a
    // vector is compared with itself.
    if (!(a[i] == b[i])) return false;
  }
  return true;
}
template <vector_detail::Any V>
bool operator!=(const V& a, const V& b) {
  return !(a == b);
}

// Lexicographic; an unordered (NaN) pair passes the decision to the next component.
template <vector_detail::Any V>
bool operator<(const V& a, const V& b) {
  for (std::size_t i = 0; i < V::dimension; ++i) {
    // The first component that differs decides, so (1, 9) is less than (2, 0). Testing for greater
    // first stops a later component from overruling an earlier one.
    if (a[i] > b[i]) return false;
    if (a[i] < b[i]) return true;
  }
  // Reached when no component decided, so equal vectors are not less than each other.
  return false;
}

template <vector_detail::Float V>
float dot(const V& a, const V& b) {
  float sum = 0.f;
  for (std::size_t i = 0; i < V::dimension; ++i) sum += a[i] * b[i];
  return sum;
}
template <vector_detail::Float V>
float norm(const V& v) {
  return std::sqrt(dot(v, v));
}

// Scales v to length 1; a zero length gives the zero vector (a NaN length is not zero).
template <vector_detail::Float V>
void normalize(V& v) {
  const float n = norm(v);
  // For (3, 4) the length is 5 and the factor 0.2, giving (0.6, 0.8). Without the zero case the
  // factor would be infinite, and infinity times 0 is NaN.
  v *= n != 0.f ? 1.f / n : 0.f;
}

// Follows the right-hand rule: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and swapping the
// arguments flips the sign.
inline float3 cross(const float3& a, const float3& b) {
  return float3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// "(" components separated by ", " ")", in the stream's own formatting.
VEXA_EXPORT std::ostream& operator<<(std::ostream& os, const float2& v);
VEXA_EXPORT std::ostream& operator<<(std::ostream& os, const float3& v);
VEXA_EXPORT std::ostream& operator<<(std::ostream& os, const float4& v);
VEXA_EXPORT std::ostream& operator<<(std::ostream& os, const int2& v);
VEXA_EXPORT std::ostream& operator<<(std::ostream& os, const int3& v);
VEXA_EXPORT std::ostream& operator<<(std::ostream& os, const int4& v);
VEXA_EXPORT std::ostream& operator<<(std::ostream& os, const size2& v);

}  // namespace Vexa
