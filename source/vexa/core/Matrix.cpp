// The 4x4 matrix: factories, product and text form.
#include "core/Matrix.h"

#include <cmath>
#include <ostream>

namespace Vexa {

// Builds and combines transforms stored column after column, with element 4 * column + row. The
// factories start from a zero or identity matrix and write the entries that differ, so they rely
// on the clearing of the elements done here.
float4x4::float4x4() : elements_{} {}

float4x4::float4x4(float v) : elements_{} { elements_[0] = elements_[5] = elements_[10] = elements_[15] = v; }

// In column-vector notation this is other times this matrix. For example, Scale(2, 2, 2) *
// Translate(1, 0, 0) scales first and leaves element 12 at 1, while the reverse order gives 2.
float4x4 float4x4::operator*(const float4x4& other) const {
  const float* a = elements_;
  const float* b = other.elements_;
  float4x4 r;
  for (int n = 0; n < 4; ++n) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0.f;
      sum += a[4 * n] * b[j];
      sum += a[4 * n + 1] * b[4 + j];
      sum += a[4 * n + 2] * b[8 + j];
      sum += a[4 * n + 3] * b[12 + j];
      r.elements_[4 * n + j] = sum;
    }
  }
  return r;
}

float4x4 float4x4::Translate(float x, float y, float z) {
  float4x4 m(1.f);
  m.elements_[12] = x;
  m.elements_[13] = y;
  m.elements_[14] = z;
  return m;
}

float4x4 float4x4::RotateAroundZ(float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  float4x4 m;
  m.elements_[0] = c;
  m.elements_[1] = s;
  m.elements_[4] = -s;
  m.elements_[5] = c;
  m.elements_[10] = 1.f;
  m.elements_[15] = 1.f;
  return m;
}

float4x4 float4x4::Scale(float x, float y, float z) {
  float4x4 m;
  m.elements_[0] = x;
  m.elements_[5] = y;
  m.elements_[10] = z;
  m.elements_[15] = 1.f;
  return m;
}

// Each pair of bounds must differ, because the differences are divisors. With left 0 and right
// 800, element 0 is 0.0025 and element 12 is -1, so x = 800 maps to 2 - 1 = 1.
float4x4 float4x4::Ortho(float left, float right, float bottom, float top, float zNear, float zFar) {
  float4x4 m;
  m.elements_[0] = 2.f / (right - left);
  m.elements_[5] = 2.f / (top - bottom);
  m.elements_[10] = -2.f / (zFar - zNear);
  m.elements_[12] = -((left + right) / (right - left));
  m.elements_[13] = -((bottom + top) / (top - bottom));
  m.elements_[14] = -((zNear + zFar) / (zFar - zNear));
  m.elements_[15] = 1.f;
  return m;
}

std::ostream& operator<<(std::ostream& os, const float4x4& m) {
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = 0; j < 4; ++j) os << m(i, j) << " ";
    os << "\n";
  }
  return os;
}

}  // namespace Vexa
