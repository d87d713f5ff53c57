// One-row products in the engine's summation order, vectorised across outputs.
#include "engine/row_product.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "engine/ordered_product.h"

namespace caffe {

namespace {

// Each output sums k in blocks (ProductBlock), a block as one chain of fused multiply-adds from zero,
// and adds the block's sum to its zeroed result, as every product of the engine does.

constexpr int kLanes = 16;
// Eight chunks cover 128 outputs in one pass, and their sum and acc vectors take 16 of the 32
// AVX-512 registers. The table kChunkFns must have an entry for each count up to this one.
constexpr int kMaxChunks = 8;

// Block limits decide where roundings fall, so they must come from ProductBlock here too.
int NextBlock(int rest) { return ProductBlock(rest); }

// Outputs [0, n) with n <= Chunks * 16, `stride` floats between the packed rows.
template <int Chunks>
__attribute__((target("avx512f"))) void RowChunks(const float* x, const float* packed, int stride, int n, int k,
                                                  float* out) {
  __m512 sum[Chunks];
  __m512 acc[Chunks];
  for (int j = 0; j < Chunks; ++j) sum[j] = _mm512_setzero_ps();
  for (int begin = 0, length = 0; begin < k; begin += length) {
    length = NextBlock(k - begin);
    for (int j = 0; j < Chunks; ++j) acc[j] = _mm512_setzero_ps();
    const float* w = packed + static_cast<long>(begin) * stride;
    for (int i = begin; i < begin + length; ++i, w += stride) {
      const __m512 xi = _mm512_set1_ps(x[i]);
      // Each lane is a different output, all multiplied by the same x[i]. Whole vectors are loaded
      // even for the last outputs, which is why the packed rows are padded to a multiple of 16.
      for (int j = 0; j < Chunks; ++j) acc[j] = _mm512_fmadd_ps(xi, _mm512_loadu_ps(w + kLanes * j), acc[j]);
    }
    for (int j = 0; j < Chunks; ++j) sum[j] = _mm512_add_ps(sum[j], acc[j]);
  }
  for (int j = 0; j < Chunks; ++j) {
    const int rest = n - kLanes * j;
    // The caller takes the smallest sufficient Chunks, so rest is at least 1. For n = 20 the
    // second chunk stores 4 lanes, mask 0xf, and does not write past out.
    const __mmask16 mask = rest >= kLanes ? __mmask16(0xffff) : __mmask16((1u << rest) - 1u);
    _mm512_mask_storeu_ps(out + kLanes * j, mask, sum[j]);
  }
}

using ChunkFn = void (*)(const float*, const float*, int, int, int, float*);
constexpr ChunkFn kChunkFns[kMaxChunks] = {RowChunks<1>, RowChunks<2>, RowChunks<3>, RowChunks<4>,
                                           RowChunks<5>, RowChunks<6>, RowChunks<7>, RowChunks<8>};

// The running sums are fused in blocks of 32 values, the rest rounded apart.
constexpr int kAxpyBlock = 32;

// Needs n to be a multiple of 16, as there is no masked tail.
__attribute__((target("avx512f"))) void AxpyFused(int n, float a, const float* x, float* y) {
  const __m512 av = _mm512_set1_ps(a);
  for (int i = 0; i < n; i += kLanes) {
    _mm512_storeu_ps(y + i, _mm512_fmadd_ps(av, _mm512_loadu_ps(x + i), _mm512_loadu_ps(y + i)));
  }
}

// The addition is rounded before the subtraction, matching two successive OrderedAxpy calls. Each
// group is loaded before its store, so out may be one of the inputs.
__attribute__((target("avx512f"))) void SlideFused(int n, float a, const float* prev, const float* head,
                                                   const float* tail, float* out) {
  const __m512 plus = _mm512_set1_ps(a);
  const __m512 minus = _mm512_set1_ps(-a);
  for (int i = 0; i < n; i += kLanes) {
    const __m512 added = _mm512_fmadd_ps(plus, _mm512_loadu_ps(head + i), _mm512_loadu_ps(prev + i));
    _mm512_storeu_ps(out + i, _mm512_fmadd_ps(minus, _mm512_loadu_ps(tail + i), added));
  }
}

}  // namespace

void OrderedAxpy(int n, float a, const float* x, float* y) {
  // For n = 70, 64 values are fused and 6 are not. The limit depends on n, so cutting a call into
  // pieces can change bits: n = 40 fuses 32 values, two calls of 20 fuse none.
  const int fused = n / kAxpyBlock * kAxpyBlock;
  if (WideVectorArithmetic()) {
    AxpyFused(fused, a, x, y);
  } else {
    for (int i = 0; i < fused; ++i) y[i] = std::fma(a, x[i], y[i]);
  }
  for (int i = fused; i < n; ++i) {
    const float product = a * x[i];
    y[i] = y[i] + product;
  }
}

void OrderedSlide(int n, float a, const float* prev, const float* head, const float* tail, float* out) {
  const int fused = n / kAxpyBlock * kAxpyBlock;
  if (WideVectorArithmetic()) {
    SlideFused(fused, a, prev, head, tail, out);
  } else {
    for (int i = 0; i < fused; ++i) out[i] = std::fma(-a, tail[i], std::fma(a, head[i], prev[i]));
  }
  for (int i = fused; i < n; ++i) {
    const float added = prev[i] + a * head[i];
    out[i] = added + -a * tail[i];
  }
}

// Rounds up to whole vectors: 20 becomes 32, and 16 stays 16.
int PackedStride(int n) { return (n + kLanes - 1) / kLanes * kLanes; }

// Puts the weights of one input for all outputs side by side, the order RowChunks reads them in.
// With n = 20 and k = 3 the stride is 32, and weight 2 of output 1 lands at 2 * 32 + 1 = 65.
void PackTransposed(const float* weights, int n, int k, std::vector<float>& packed) {
  const int stride = PackedStride(n);
  packed.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(k), 0.0f);
  for (int j = 0; j < n; ++j) {
    const float* row = weights + static_cast<long>(j) * k;
    for (int i = 0; i < k; ++i) packed[static_cast<std::size_t>(i) * stride + j] = row[i];
  }
}

void OneRowProduct(const float* x, const float* packed, int n, int k, float* out) {
  const int stride = PackedStride(n);
  // The packed weights are also an ordinary row-major matrix of k rows, `stride` apart, so the
  // general product can take them directly.
  if (!WideVectorArithmetic()) {
    OrderedProduct(1, n, k, x, k, packed, stride, out, n);
    return;
  }
  for (int first = 0; first < n; first += kMaxChunks * kLanes) {
    const int count = std::min(n - first, kMaxChunks * kLanes);
    // For n = 150 the first pass runs RowChunks<8> on 128 outputs and the second RowChunks<2> on
    // the other 22. The stride stays that of the full row while the start moves along it.
    kChunkFns[(count + kLanes - 1) / kLanes - 1](x, packed + first, stride, count, k, out + first);
  }
}

}  // namespace caffe
