// Array routines over float4. The SSE forms use unaligned loads and stores: the host's arrays
// need not be 16-byte aligned, and on aligned data they cost the same.
#include "core/ArrayRoutines.h"

#include <cpuid.h>
#include <emmintrin.h>

#include <cmath>

namespace Vexa {
namespace {
// Normalizes and homogenizes half-open ranges of float4 in place, in scalar and SSE forms, and
// answers two small queries. Each SSE form hands a step to ForEach, which loads one element into a
// register, applies the step and stores the result back. Elements are independent, and an empty
// range does nothing.
constexpr float kEpsilon = 1.1920929e-7f;  // 2^-23

// (y² + w²) + (x² + z²) in every lane.
__m128 SquaredLength(__m128 v) {
  const __m128 squares = _mm_mul_ps(v, v);
  // For v = (1, 2, 3, 4), pairs becomes (10, 20, 10, 20), and the last add gives 30 in every lane.
  const __m128 pairs = _mm_add_ps(squares, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(1, 0, 3, 2)));
  return _mm_add_ps(pairs, _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(2, 3, 0, 1)));
}

template <class Step>
void ForEach(float4* begin, float4* end, Step step) {
  for (float4* p = begin; p < end; ++p) {
    float* f = &p->x;
    _mm_storeu_ps(f, step(_mm_loadu_ps(f)));
  }
}
}  // namespace

void Normalize(float4* begin, float4* end) {
  for (float4* p = begin; p < end; ++p) {
    float sum = 0.f;
    for (float c : *p) sum += c * c;
    const float n = std::sqrt(sum);
    // Testing n first keeps a zero element zero; 0 times infinity would be NaN.
    const float factor = n != 0.f ? 1.f / n : 0.f;
    for (float& c : *p) c *= factor;
  }
}

void NormalizeSSE(float4* begin, float4* end) {
  const __m128 epsilon = _mm_set1_ps(kEpsilon);
  const __m128 one = _mm_set1_ps(1.f);
  ForEach(begin, end, [&](__m128 v) {
    const __m128 s = SquaredLength(v);
    const __m128 large = _mm_cmpge_ps(s, epsilon);  // false for NaN
    // A zero length divides to infinity here, and the mask clears it before the multiply.
    const __m128 factor = _mm_and_ps(large, _mm_div_ps(one, _mm_sqrt_ps(s)));
    return _mm_mul_ps(v, factor);
  });
}

void NormalizeFastSSE(float4* begin, float4* end) {
  ForEach(begin, end, [](__m128 v) { return _mm_mul_ps(v, _mm_rsqrt_ps(SquaredLength(v))); });
}

void Homogenize(float4* begin, float4* end) {
  for (float4* p = begin; p < end; ++p) {
    if (p->w > kEpsilon) {
      // w is overwritten last because the three divisions read it: (2, 4, 6, 2) becomes (1, 2, 3,
      // 1).
      p->x /= p->w;
      p->y /= p->w;
      p->z /= p->w;
      p->w = 1.f;
    }
  }
}

void HomogenizeSSE(float4* begin, float4* end) {
  const __m128 epsilon = _mm_set1_ps(kEpsilon);
  const __m128 one = _mm_set1_ps(1.f);
  ForEach(begin, end, [&](__m128 v) {
    const __m128 w = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 use = _mm_cmpgt_ps(w, epsilon);
    const __m128 scaled = _mm_mul_ps(v, _mm_div_ps(one, w));
    // Selects per element: lanes of scaled where use is set, the original v elsewhere, which
    // discards the infinity from w = 0.
    return _mm_or_ps(_mm_and_ps(use, scaled), _mm_andnot_ps(use, v));
  });
}

bool SupportsSSE() {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  // CPUID leaf 1 reports SSE2 in EDX bit 26; a zero return means the leaf is unavailable.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (edx & (1u << 26)) != 0;
}

bool IsPowerOfTwo(unsigned int x) { return (x & (x - 1)) == 0; }

}  // namespace Vexa
