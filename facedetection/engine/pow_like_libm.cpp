// powf eight values at a time: the C library's steps (log2 from a table and a polynomial, the
// product with the exponent, exp2 from a table and a polynomial, all in double with the same fused
// multiply-adds), and the library itself for the values its fast path does not take.
#include "engine/pow_like_libm.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace caffe {

namespace {

// The C library's powf constants: log2 by a 16-entry table and a degree-5 polynomial, exp2 by a
// 32-entry table and a degree-3 polynomial.
alignas(64) constexpr double kInvC[16] = {
    0x1.661ec79f8f3bep+0, 0x1.571ed4aaf883dp+0, 0x1.49539f0f010b0p+0, 0x1.3c995b0b80385p+0,
    0x1.30d190c8864a5p+0, 0x1.25e227b0b8ea0p+0, 0x1.1bb4a4a1a343fp+0, 0x1.12358f08ae5bap+0,
    0x1.0953f419900a7p+0, 0x1.0000000000000p+0, 0x1.e608cfd9a47acp-1, 0x1.ca4b31f026aa0p-1,
    0x1.b2036576afce6p-1, 0x1.9c2d163a1aa2dp-1, 0x1.886e6037841edp-1, 0x1.767dcf5534862p-1};
alignas(64) constexpr double kLogC[16] = {
    -0x1.efec65b963019p-2, -0x1.b0b6832d4fca4p-2, -0x1.7418b0a1fb77bp-2, -0x1.39de91a6dcf7bp-2,
    -0x1.01d9bf3f2b631p-2, -0x1.97c1d1b3b7af0p-3, -0x1.2f9e393af3c9fp-3, -0x1.960cbbf788d5cp-4,
    -0x1.a6f9db6475fcep-5, 0.0, 0x1.338ca9f24f53dp-4, 0x1.476a9543891bap-3,
    0x1.e840b4ac4e4d2p-3, 0x1.40645f0c6651cp-2, 0x1.88e9c2c1b9ff8p-2, 0x1.ce0a44eb17bccp-2};
constexpr double kLogPoly[5] = {0x1.27616c9496e0bp-2, -0x1.71969a075c67ap-2, 0x1.ec70a6ca7baddp-2,
                                -0x1.7154748bef6c8p-1, 0x1.71547652ab82bp+0};
alignas(64) constexpr std::uint64_t kExp2Table[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b,
    0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb,
    0x3feedea64c123422, 0x3feece086061892d, 0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429,
    0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d, 0x3feee89f995ad3ad,
    0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
    0x3fefa4afa2a490da, 0x3fefd0765b6e4540};
constexpr double kExp2Shift = 0x1.8p+47;
constexpr double kExp2Poly[3] = {0x1.c6af84b912394p-5, 0x1.ebfce50fac4f3p-3, 0x1.62e42ff0c52d6p-1};

// Every lane: the zero-masked forms, since GCC warns about the plain ones' undefined pass-through.
constexpr __mmask8 kAll = 0xff;

// Eight lanes; `slow` gets the lanes whose x or result lies outside the common range.
__attribute__((target("avx512f"))) __m256 Pow8(__m256i ix, __m512d yd, __mmask8& slow) {
  const __m256i tmp = _mm256_sub_epi32(ix, _mm256_set1_epi32(0x3f330000));
  const __m256i i = _mm256_and_si256(_mm256_srli_epi32(tmp, 19), _mm256_set1_epi32(15));
  const __m256i top = _mm256_and_si256(tmp, _mm256_set1_epi32(int(0xff800000u)));
  const __m256i iz = _mm256_sub_epi32(ix, top);
  const __m512d k = _mm512_maskz_cvtepi32_pd(kAll, _mm256_srai_epi32(top, 23));
  const __m512i i64 = _mm512_maskz_cvtepu32_epi64(kAll, i);
  const __m512d invc = _mm512_permutex2var_pd(_mm512_load_pd(kInvC), i64, _mm512_load_pd(kInvC + 8));
  const __m512d logc = _mm512_permutex2var_pd(_mm512_load_pd(kLogC), i64, _mm512_load_pd(kLogC + 8));
  const __m512d z = _mm512_maskz_cvtps_pd(kAll, _mm256_castsi256_ps(iz));
  const __m512d r = _mm512_fmadd_pd(z, invc, _mm512_set1_pd(-1.0));
  const __m512d y0 = _mm512_add_pd(k, logc);
  const __m512d r2 = _mm512_mul_pd(r, r);
  const __m512d ya = _mm512_fmadd_pd(r, _mm512_set1_pd(kLogPoly[0]), _mm512_set1_pd(kLogPoly[1]));
  const __m512d p = _mm512_fmadd_pd(r, _mm512_set1_pd(kLogPoly[2]), _mm512_set1_pd(kLogPoly[3]));
  const __m512d r4 = _mm512_mul_pd(r2, r2);
  __m512d q = _mm512_fmadd_pd(r, _mm512_set1_pd(kLogPoly[4]), y0);
  q = _mm512_fmadd_pd(r2, p, q);
  const __m512d logx = _mm512_fmadd_pd(ya, r4, q);
  const __m512d ylogx = _mm512_mul_pd(yd, logx);
  const __m512i top16 = _mm512_and_si512(_mm512_maskz_srli_epi64(kAll, _mm512_castpd_si512(ylogx), 47), _mm512_set1_epi64(0xffff));
  slow = _mm512_cmpgt_epu64_mask(top16, _mm512_set1_epi64(0x80be));
  const __m512d shift = _mm512_set1_pd(kExp2Shift);
  __m512d kd = _mm512_add_pd(ylogx, shift);
  const __m512i ki = _mm512_castpd_si512(kd);
  kd = _mm512_sub_pd(kd, shift);
  const __m512d rr = _mm512_sub_pd(ylogx, kd);
  const __m512i slot = _mm512_and_si512(ki, _mm512_set1_epi64(31));
  const __m512i low = _mm512_permutex2var_epi64(_mm512_load_si512(kExp2Table), slot, _mm512_load_si512(kExp2Table + 8));
  const __m512i high = _mm512_permutex2var_epi64(_mm512_load_si512(kExp2Table + 16), slot, _mm512_load_si512(kExp2Table + 24));
  const __mmask8 upper = _mm512_test_epi64_mask(slot, _mm512_set1_epi64(16));
  const __m512i t = _mm512_add_epi64(_mm512_mask_blend_epi64(upper, low, high), _mm512_maskz_slli_epi64(kAll, ki, 47));
  const __m512d s = _mm512_castsi512_pd(t);
  const __m512d ze = _mm512_fmadd_pd(rr, _mm512_set1_pd(kExp2Poly[0]), _mm512_set1_pd(kExp2Poly[1]));
  const __m512d rr2 = _mm512_mul_pd(rr, rr);
  __m512d ye = _mm512_fmadd_pd(rr, _mm512_set1_pd(kExp2Poly[2]), _mm512_set1_pd(1.0));
  ye = _mm512_fmadd_pd(ze, rr2, ye);
  return _mm512_maskz_cvtpd_ps(kAll, _mm512_mul_pd(ye, s));
}

// r[i] = powf(a[i], b) for i < n.
__attribute__((target("avx512f"))) void PowVector(int n, const float* a, float b, float* r) {
  std::uint32_t iy;
  std::memcpy(&iy, &b, 4);
  const bool y_special = 2 * iy - 1 >= 2u * 0x7f800000u - 1;
  int i = 0;
  if (!y_special) {
    const __m512d yd = _mm512_set1_pd(double(b));
    for (; i + 8 <= n; i += 8) {
      const __m256i ix = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
      // Positive normal x only, as the library's own fast path.
      const __m256i off = _mm256_sub_epi32(ix, _mm256_set1_epi32(0x800000));
      __mmask8 slow = 0;
      const __m256 v = Pow8(ix, yd, slow);
      alignas(32) std::uint32_t offs[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(offs), off);
      // The lanes the library computes read their input before any result is stored: r may be a.
      alignas(32) float out[8];
      _mm256_store_ps(out, v);
      for (int j = 0; j < 8; ++j) {
        if (offs[j] > 0x7effffffu || (slow >> j) & 1) out[j] = std::pow(a[i + j], b);
      }
      std::memcpy(r + i, out, sizeof out);
    }
  }
  for (; i < n; ++i) r[i] = std::pow(a[i], b);
}

bool SameAsLibm() {
  const float exponents[] = {-0.75f, 0.75f, -0.5f, 2.0f, -1.3f, 3.7f};
  std::vector<float> values;
  // Every magnitude, and densely where normalisation scales lie.
  for (std::uint32_t bits = 0x00800000u; bits < 0x7f800000u; bits += 0x000fffefu) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    values.push_back(v);
  }
  for (int i = 0; i < 20000; ++i) values.push_back(1.0f + float(i) * 0x1.0p-14f);
  values.push_back(0.0f);
  values.push_back(-2.0f);
  values.push_back(INFINITY);
  std::vector<float> ours(values.size());
  for (float b : exponents) {
    PowVector(static_cast<int>(values.size()), values.data(), b, ours.data());
    for (std::size_t i = 0; i < values.size(); ++i) {
      const float theirs = std::pow(values[i], b);
      if (std::memcmp(&theirs, &ours[i], sizeof theirs) != 0) return false;
    }
  }
  return true;
}

}  // namespace

bool PowMatchesLibm() {
  static const bool same = __builtin_cpu_supports("avx512f") && SameAsLibm();
  return same;
}

void PowLikeLibm(int n, const float* a, float b, float* r) { PowVector(n, a, b, r); }

}  // namespace caffe
