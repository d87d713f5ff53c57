// Reference arithmetic for the face library's tests: sums in an order written out here, apart from the
// product code they check, and how far two float sums of the same terms may be apart in any order.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace tova_test {

// Length of the block of a sum that starts `rest` terms before its end: 320, and a rest below two
// blocks split in halves rounded up to 8.
inline int SumBlock(int rest) {
  if (rest >= 640) return 320;
  if (rest > 320) return (rest / 2 + 7) / 8 * 8;
  return rest;
}

// c = a * b, row-major (a is m x k with rows lda apart, b is k x n with rows ldb apart, c is m x n):
// each output sums k in SumBlock blocks, each block one chain of fused multiply-adds from zero, added in
// turn to a sum from zero.
inline std::vector<float> FixedOrderProduct(int m, int n, int k, const float* a, int lda, const float* b, int ldb) {
  std::vector<float> c(static_cast<std::size_t>(m) * static_cast<std::size_t>(n));
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      float sum = 0.0f;
      for (int begin = 0, length = 0; begin < k; begin += length) {
        length = SumBlock(k - begin);
        float chain = 0.0f;
        for (int p = begin; p < begin + length; ++p) {
          chain = std::fma(a[static_cast<std::size_t>(i) * lda + p], b[static_cast<std::size_t>(p) * ldb + j], chain);
        }
        sum = sum + chain;
      }
      c[static_cast<std::size_t>(i) * n + j] = sum;
    }
  }
  return c;
}

// y[i] = y[i] + a * x[i]: one fused multiply-add for the first n rounded down to 32, the product and
// the sum rounded apart after it.
inline void FixedOrderAxpy(int n, float a, const float* x, float* y) {
  const int fused = n / 32 * 32;
  for (int i = 0; i < fused; ++i) y[i] = std::fma(a, x[i], y[i]);
  for (int i = fused; i < n; ++i) {
    const float product = a * x[i];
    y[i] = y[i] + product;
  }
}

// How far apart two float sums of the same `terms` products may come out, whatever the order and the
// fusing of each: either is within gamma(terms) = terms * u / (1 - terms * u) times `magnitude` (the sum
// of the products' absolute values) of the exact sum, with u = 2^-24 the unit roundoff.
inline double SumBound(int terms, double magnitude) {
  const double u = std::ldexp(1.0, -24);
  return 2.0 * terms * u / (1.0 - terms * u) * magnitude;
}

}  // namespace tova_test
