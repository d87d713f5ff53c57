// The 4x4 matrix: factories, product order and text form.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <sstream>

#include "core/Matrix.h"

namespace {

using Vexa::float4x4;

// Applies m to the point (x, y, z, 1) in the column-major reading.
std::array<float, 4> Transform(const float4x4& m, float x, float y, float z) {
  // The fourth component of 1 lets the translation elements take part in the sum.
  const float in[4] = {x, y, z, 1};
  std::array<float, 4> out{};
  for (int r = 0; r < 4; ++r) {
    // The first index picks the column and the second the row, so m(c, r) is element 4 * c + r of
    // data().
    for (int c = 0; c < 4; ++c) out[r] += m(c, r) * in[c];
  }
  return out;
}

void ExpectEqual(const float4x4& a, const float4x4& b) {
  // Exact comparison, though -0 and 0 count as equal.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a.data()[i], b.data()[i]) << "element " << i;
}

float4x4 Sample() {
  float4x4 m;
  // Element i is 3 * i - 7, from -7 to 38: all distinct, so swapped elements show up, and all
  // exact in float.
  for (int i = 0; i < 16; ++i) m(i / 4, i % 4) = static_cast<float>(i * 3 - 7);
  return m;
}

TEST(Matrix, IdentityAndZero) {
  const float4x4 m = Sample();
  ExpectEqual(float4x4(1) * m, m);
  ExpectEqual(m * float4x4(1), m);
  ExpectEqual(float4x4() * m, float4x4());
  ExpectEqual(float4x4::RotateAroundZ(0), float4x4(1));
  float4x4 t = float4x4::Translate(4, 5, 6);
  EXPECT_EQ(&t(3, 0), t.data() + 12);
  EXPECT_EQ(t(3, 0), 4);
}

TEST(Matrix, ProductAppliesLeftFirst) {
  // Translate then scale: x -> 2x + 2.
  const auto p = Transform(float4x4::Translate(1, 0, 0) * float4x4::Scale(2, 2, 2), 3, 1, 0);
  // (3 + 1) * 2 = 8; with the scale applied first it would be 3 * 2 + 1 = 7.
  EXPECT_EQ(p[0], 8);
  EXPECT_EQ(p[1], 2);
  EXPECT_EQ(p[3], 1);
  // Associativity holds exactly with small integers.
  const float4x4 a = Sample(), b = float4x4::Scale(2, 3, 4), c = float4x4::Translate(1, -2, 3);
  ExpectEqual((a * b) * c, a * (b * c));
}

TEST(Matrix, RotationAboutZ) {
  // Half of pi is not exact in float, hence the tolerances. The turn takes the x axis to the y
  // axis, and z passes through exactly.
  const float4x4 r = float4x4::RotateAroundZ(std::numbers::pi_v<float> / 2);
  EXPECT_NEAR(r.data()[1], 1, 1e-6);
  EXPECT_NEAR(r.data()[4], -1, 1e-6);
  const auto p = Transform(r, 1, 0, 5);
  EXPECT_NEAR(p[0], 0, 1e-6);
  EXPECT_NEAR(p[1], 1, 1e-6);
  EXPECT_EQ(p[2], 5);
}

TEST(Matrix, OrthoMapsBoxToClipCube) {
  const float4x4 o = float4x4::Ortho(0, 1, 0, 1, -1, 1);
  // Depth scale is -2 / (1 - -1) = -1, and x offset is -(1 + 0) / (1 - 0) = -1.
  const float expected[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, 0, -1, -1, -0.f, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(o.data()[i], expected[i]) << i;
  // The loop cannot tell -0 from 0, so the sign needs its own test.
  EXPECT_TRUE(std::signbit(o.data()[14]));

  const float4x4 box = float4x4::Ortho(10, 30, -5, 15, 1, 101);
  // Depth here is 0.02 - 1.02 = -1; at the far plane it is 2.02 - 1.02 = 1.
  const auto low = Transform(box, 10, -5, -1);  // near plane at z = -near
  const auto high = Transform(box, 30, 15, -101);
  EXPECT_FLOAT_EQ(low[0], -1);
  EXPECT_FLOAT_EQ(low[1], -1);
  EXPECT_FLOAT_EQ(low[2], -1);
  EXPECT_FLOAT_EQ(high[0], 1);
  EXPECT_FLOAT_EQ(high[1], 1);
  EXPECT_FLOAT_EQ(high[2], 1);
}

TEST(Matrix, TextForm) {
  std::ostringstream os;
  os << float4x4(1);
  // Each value is followed by a space, also the last one in a row.
  EXPECT_EQ(os.str(), "1 0 0 0 \n0 1 0 0 \n0 0 1 0 \n0 0 0 1 \n");
}

}  // namespace
