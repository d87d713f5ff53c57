// float4x4: a 4x4 single-precision matrix in OpenGL's column-major element order, so `data`
// goes to a uniform-matrix call without transposition.
#pragma once

#include <cstddef>
#include <iosfwd>

#include "core/VexaExport.h"

namespace Vexa {

class VEXA_EXPORT float4x4 {
 public:
  // All zero (not the identity).
  float4x4();
  // v on the diagonal; float4x4(1) is the identity.
  explicit float4x4(float v);

  const float* data() const { return elements_; }
  // Element a * 4 + b: column a, row b.
  float operator()(std::size_t a, std::size_t b) const { return elements_[a * 4 + b]; }
  float& operator()(std::size_t a, std::size_t b) { return elements_[a * 4 + b]; }

  // The transform that applies this matrix first and then `other`.
  float4x4 operator*(const float4x4& other) const;

  static float4x4 Translate(float x, float y, float z);
  // Angle in radians.
  static float4x4 RotateAroundZ(float angle);
  static float4x4 Scale(float x, float y, float z);
  // The matrix of glOrtho.
  static float4x4 Ortho(float left, float right, float bottom, float top, float zNear, float zFar);

 private:
  float elements_[16];
};

// Four lines of four elements in storage order, each element followed by a blank.
VEXA_EXPORT std::ostream& operator<<(std::ostream& os, const float4x4& m);

}  // namespace Vexa
