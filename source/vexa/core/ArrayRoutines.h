// In-place routines over arrays of float4 (scalar and SSE forms), a processor test and a
// power-of-two test. The SSE forms accept any element alignment.
#pragma once

#include "core/Vector.h"
#include "core/VexaExport.h"

namespace Vexa {

// Each element scaled to length 1; a zero element stays zero.
VEXA_EXPORT void Normalize(float4* begin, float4* end);
// As Normalize, but elements whose squared length is below 2^-23 (or NaN) become zero.
VEXA_EXPORT void NormalizeSSE(float4* begin, float4* end);
// Scaled by the processor's approximate reciprocal square root; a zero element becomes NaN.
VEXA_EXPORT void NormalizeFastSSE(float4* begin, float4* end);
// Elements with w > 2^-23: x, y, z divided by w, w set to 1; others unchanged.
VEXA_EXPORT void Homogenize(float4* begin, float4* end);
// Elements with w > 2^-23: all four times 1/w; others unchanged.
VEXA_EXPORT void HomogenizeSSE(float4* begin, float4* end);

// True when the processor reports SSE2.
VEXA_EXPORT bool SupportsSSE();
// x & (x - 1) == 0, so 0 counts as a power of two.
VEXA_EXPORT bool IsPowerOfTwo(unsigned int x);

}  // namespace Vexa
