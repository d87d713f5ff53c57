// Vector value types: construction, component-wise arithmetic, order, NaN rules and text.
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>

#include "core/Half.h"
#include "core/Vector.h"

namespace {

using namespace Vexa;

// Checks the vector types through their public constructors and operators, mostly by comparing
// whole vectors, so most tests also lean on operator==. Each test builds its own values and shares
// only the NaN constant and the text helper. Results are compared exactly where float can hold
// them; normalized components get a tolerance, and NaN components are tested with isnan because
// NaN never equals itself.
constexpr float kQuietNaN = std::numeric_limits<float>::quiet_NaN();

template <class T>
std::string Text(const T& value) {
  std::ostringstream os;
  os << value;
  return os.str();
}

TEST(Vector, ConstructionAndLayout) {
  EXPECT_EQ(int3(), int3(0, 0, 0));
  EXPECT_EQ(float4(2.5f), float4(2.5f, 2.5f, 2.5f, 2.5f));
  static_assert(float2::dimension == 2 && int2::dimension == 2 && size2::dimension == 2);
  static_assert(float3::dimension == 3 && int3::dimension == 3);
  static_assert(float4::dimension == 4 && int4::dimension == 4);
  // Components are packed without padding. The 16 bytes for size2 mean an 8-byte size_t, so this
  // line compiles only for 64-bit targets.
  static_assert(sizeof(float4) == 16 && sizeof(int2) == 8 && sizeof(size2) == 16);
  EXPECT_EQ(float3().size(), 3u);

  // A write through an index must show in the named member and in iteration: 1 + 2 + 7 + 4 = 14.
  float4 v(1, 2, 3, 4);
  v[2] = 7;
  EXPECT_EQ(v.z, 7);
  float sum = 0;
  for (float c : v) sum += c;
  EXPECT_EQ(sum, 14);
}

TEST(Vector, ComponentWiseArithmetic) {
  // Integer division truncates toward zero, so -7 / 2 is -3 and the remainder is -1: -3 * 2 - 1 =
  // -7.
  EXPECT_EQ(int2(-7, 7) / int2(2, 2), int2(-3, 3));
  EXPECT_EQ(int2(-7, 7) % int2(2, 2), int2(-1, 1));
  EXPECT_EQ(float3(1, 2, 3) + float3(4, 5, 6), float3(5, 7, 9));
  EXPECT_EQ(float2(1, 2) - float2(4, 8), float2(-3, -6));
  EXPECT_EQ(int4(1, 2, 3, 4) * int4(2, 2, 2, 2), int4(2, 4, 6, 8));
  EXPECT_EQ(size2(7, 9) % size2(4, 4), size2(3, 1));
  EXPECT_EQ(size2(3, 4) + size2(1, 1), size2(4, 5));
  EXPECT_EQ(2.f * float4(1, 2, 3, 4), float4(2, 4, 6, 8));

  // The sum must return a reference to a, or the product would change a temporary: (1, 2) becomes
  // (2, 3), then (4, 9).
  float2 a(1, 2);
  (a += float2(1, 1)) *= float2(2, 3);
  EXPECT_EQ(a, float2(4, 9));
  a *= 0.5f;
  EXPECT_EQ(a, float2(2, 4.5f));
  int3 r(9, 8, 7);
  r %= int3(5, 5, 5);
  EXPECT_EQ(r, int3(4, 3, 2));
}

TEST(Vector, EqualityAndOrder) {
  // The first differing component decides: 1 < 2 settles it although 5 > 0.
  EXPECT_TRUE(float2(1, 5) < float2(2, 0));
  EXPECT_FALSE(float2(1, 5) < float2(1, 5));
  // Neither NaN is less than the other, so x counts as a tie and y decides. A test with != would
  // stop at x and return false.
  EXPECT_TRUE(float2(kQuietNaN, 1) < float2(kQuietNaN, 2));
  EXPECT_FALSE(int3(1, 2, 4) < int3(1, 2, 3));
  EXPECT_TRUE(size2(0, 9) < size2(1, 0));
  EXPECT_NE(float2(kQuietNaN, 1), float2(kQuietNaN, 1));
  EXPECT_EQ(float2(0.f, 1), float2(-0.f, 1));
}

TEST(Vector, GeometryFunctions) {
  EXPECT_EQ(dot(float3(1, 2, 3), float3(4, 5, 6)), 32);
  EXPECT_EQ(norm(float2(3, 4)), 5);
  EXPECT_EQ(cross(float3(1, 0, 0), float3(0, 1, 0)), float3(0, 0, 1));

  float3 v(3, 0, 4);
  normalize(v);
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  EXPECT_FLOAT_EQ(v.z, 0.8f);
  // A zero length must leave the vector at zero, not turn it into NaN through 0 / 0.
  float3 zero;
  normalize(zero);
  EXPECT_EQ(zero, float3());
  float2 tiny(1e-30f, 0);  // the squared length underflows to 0
  normalize(tiny);
  EXPECT_EQ(tiny, float2());
}

TEST(Vector, MinMaxNaNRules) {
  float2 a(1, 5);
  a.min(float2(kQuietNaN, 2));
  EXPECT_EQ(a.x, 1);  // float2 keeps its own component against NaN
  EXPECT_EQ(a.y, 2);
  float3 b(1, 1, 1);
  b.max(float3(kQuietNaN, 0, 3));
  EXPECT_EQ(b, float3(1, 1, 3));
  // A NaN argument replaces the component here, unlike in float2 and float3, so the types cannot
  // share one min or max expression unchanged.
  float4 c(1, 5, 0, 0);
  c.min(float4(kQuietNaN, 2, 0, 0));
  EXPECT_TRUE(std::isnan(c.x));  // float4 takes the argument's
  EXPECT_EQ(c.y, 2);
  float4 d(1, 5, 0, 0);
  d.max(float4(kQuietNaN, 7, 0, 0));
  EXPECT_TRUE(std::isnan(d.x));
  EXPECT_EQ(d.y, 7);
}

TEST(Vector, TextForm) {
  EXPECT_EQ(Text(size2(3, 4)), "(3, 4)");
  EXPECT_EQ(Text(int4(-1, 0, 1, 2)), "(-1, 0, 1, 2)");
  EXPECT_EQ(Text(float3(0.5f, 1, -2)), "(0.5, 1, -2)");
  std::ostringstream os;
  // Stream settings must reach every component. 0.125 is an exact tie, and the expected text has
  // it rounded to the even digit, 0.12.
  os << std::fixed << std::setprecision(2) << float2(1, 0.125f);
  EXPECT_EQ(os.str(), "(1.00, 0.12)");
}

TEST(Half, IsImathHalf) {
  Vexa::half h(1.5f);
  EXPECT_EQ(static_cast<float>(h), 1.5f);
  EXPECT_EQ(sizeof(Vexa::half), 2u);
  EXPECT_EQ(Text(Vexa::half(0.25f)), "0.25");
}

}  // namespace
