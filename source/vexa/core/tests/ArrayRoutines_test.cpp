// Array routines over float4, scalar and SSE, on aligned and unaligned storage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/ArrayRoutines.h"

namespace {

using Vexa::float4;

using Routine = void (*)(float4*, float4*);

// Runs `routine` on a copy of `input` placed `offset` bytes past a 16-byte boundary.
std::vector<float4> RunOn(Routine routine, const std::vector<float4>& input, std::size_t offset) {
  // Room for eight elements of 16 bytes plus an offset of up to 16. The alignas makes `offset`
  // alone decide how the array is aligned.
  alignas(16) unsigned char storage[16 * 8 + 16];
  auto* array = reinterpret_cast<float4*>(storage + offset);
  std::memcpy(static_cast<void*>(array), input.data(), input.size() * sizeof(float4));
  // The routines take a half-open range and work in place, so the results are copied out of
  // `storage` before it goes out of scope.
  routine(array, array + input.size());
  std::vector<float4> out(input.size());
  std::memcpy(static_cast<void*>(out.data()), array, input.size() * sizeof(float4));
  return out;
}

TEST(ArrayRoutines, NormalizeFormsAgreeAndDifferOnlyNearZero) {
  // The first vector has length sqrt(1 + 4 + 4 + 16) = 5, the last one also 5. The third is short
  // enough to separate the scalar form from the SSE form.
  const std::vector<float4> input = {{1, 2, 2, 4}, {0, 0, 0, 0}, {0.0001f, 0, 0, 0}, {-3, 0, 4, 0}};
  for (std::size_t offset : {0u, 4u, 8u}) {
    SCOPED_TRACE(offset);
    const auto scalar = RunOn(Vexa::Normalize, input, offset);
    const auto sse = RunOn(Vexa::NormalizeSSE, input, offset);
    const auto fast = RunOn(Vexa::NormalizeFastSSE, input, offset);
    EXPECT_EQ(scalar[0], float4(0.2f, 0.4f, 0.4f, 0.8f));
    EXPECT_EQ(scalar[1], float4());
    EXPECT_EQ(scalar[2], float4(1, 0, 0, 0));
    EXPECT_EQ(sse[2], float4());  // below the threshold
    EXPECT_EQ(sse[1], float4());
    // Only the two vectors of ordinary length are compared across all three forms.
    for (int i : {0, 3}) {
      for (int c = 0; c < 4; ++c) {
        EXPECT_FLOAT_EQ(sse[i][c], scalar[i][c]);
        // The fast form is held to an absolute error of 1.5 * 2^-12, about 0.00037.
        EXPECT_NEAR(fast[i][c], scalar[i][c], 1.5 * std::ldexp(1.0, -12));
      }
    }
    // The fast form has no guard for zero length, so every component becomes NaN where the other
    // two forms give zero.
    for (float c : fast[1]) EXPECT_TRUE(std::isnan(c));
  }
}

TEST(ArrayRoutines, HomogenizeFormsAgree) {
  // Only a positive w divides: the elements with w of 0 and -1 must come back unchanged.
  const std::vector<float4> input = {{2, 4, 6, 2}, {2, 4, 6, 0}, {2, 4, 6, -1}, {1, 2, 3, 3}};
  for (std::size_t offset : {0u, 12u}) {
    SCOPED_TRACE(offset);
    const auto scalar = RunOn(Vexa::Homogenize, input, offset);
    const auto sse = RunOn(Vexa::HomogenizeSSE, input, offset);
    EXPECT_EQ(scalar[0], float4(1, 2, 3, 1));
    EXPECT_EQ(sse[0], float4(1, 2, 3, 1));
    for (int i : {1, 2}) {
      EXPECT_EQ(scalar[i], input[i]);
      EXPECT_EQ(sse[i], input[i]);
    }
    // 3 / 3 is exactly 1 in the scalar form, while the SSE form is allowed a few units of
    // rounding.
    EXPECT_EQ(scalar[3].w, 1);
    EXPECT_FLOAT_EQ(sse[3].x, scalar[3].x);
    EXPECT_FLOAT_EQ(sse[3].w, 1);
  }
}

TEST(ArrayRoutines, EmptyRangeChangesNothing) {
  // Every routine would change this value if it processed even one element, for example to w = 1
  // when homogenized.
  float4 v(1, 2, 3, 4);
  for (Routine r :
       {Vexa::Normalize, Vexa::NormalizeSSE, Vexa::NormalizeFastSSE, Vexa::Homogenize, Vexa::HomogenizeSSE}) {
    r(&v, &v);
    EXPECT_EQ(v, float4(1, 2, 3, 4));
  }
}

TEST(ArrayRoutines, ProcessorAndPowerOfTwoTests) {
  EXPECT_TRUE(Vexa::SupportsSSE());  // every x86-64 processor has SSE2
  // Zero counts as a power of two here; callers that need a nonzero size must test for it
  // themselves. 2147483648 is the highest bit of a 32-bit unsigned value.
  for (unsigned int x : {0u, 1u, 2u, 1024u, 2147483648u}) EXPECT_TRUE(Vexa::IsPowerOfTwo(x)) << x;
  for (unsigned int x : {3u, 6u, 1023u, 4294967295u}) EXPECT_FALSE(Vexa::IsPowerOfTwo(x)) << x;
}

}  // namespace
