// Text form of the vector types.
#include "core/Vector.h"

#include <ostream>

namespace Vexa {
namespace {
// Prints a vector of whatever length V::dimension gives through one shared template, to which the
// public stream operators forward; int3(1, 2, 3) comes out as "(1, 2, 3)".
template <class V>
std::ostream& Write(std::ostream& os, const V& v) {
  // A field width set by the caller is used up by this parenthesis, while precision and number
  // base stay in force for the components.
  os << "(";
  for (std::size_t i = 0; i < V::dimension; ++i) {
    if (i != 0) os << ", ";
    os << v[i];
  }
  return os << ")";
}
}  // namespace

std::ostream& operator<<(std::ostream& os, const float2& v) { return Write(os, v); }
std::ostream& operator<<(std::ostream& os, const float3& v) { return Write(os, v); }
std::ostream& operator<<(std::ostream& os, const float4& v) { return Write(os, v); }
std::ostream& operator<<(std::ostream& os, const int2& v) { return Write(os, v); }
std::ostream& operator<<(std::ostream& os, const int3& v) { return Write(os, v); }
std::ostream& operator<<(std::ostream& os, const int4& v) { return Write(os, v); }
std::ostream& operator<<(std::ostream& os, const size2& v) { return Write(os, v); }

}  // namespace Vexa
