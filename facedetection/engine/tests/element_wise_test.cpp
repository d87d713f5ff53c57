// The element-wise kernels give the same bits when the result is written over one of their inputs as
// into a buffer of its own (the layers call them in place).
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/math_functions.h"
#include "engine_test_util.h"
#include "engine/pow_like_libm.h"
#include "engine/row_product.h"

namespace tova_test {
namespace {

// Every class of value the kernels treat apart (zeros, subnormals, infinities, NaN, negatives), spread
// through ordinary ones so that each lands in vector lanes and in the scalar tail.
std::vector<float> Values(int n, unsigned seed) {
  const float specials[] = {0.0f, -0.0f, 1e-45f, FLT_MIN, -FLT_MIN, INFINITY, -INFINITY, NAN, -2.0f, FLT_MAX, 1.0f};
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> exponent(-30.0f, 30.0f);
  std::uniform_real_distribution<float> unit(0.5f, 1.0f);
  std::vector<float> values(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    values[static_cast<size_t>(i)] = unit(rng) * std::exp2(exponent(rng));
    if (i % 7 == 3) values[static_cast<size_t>(i)] = specials[(i / 7) % std::size(specials)];
  }
  return values;
}

using Kernel = std::function<void(int n, const float* x, const float* y, const float* z, float* r)>;

struct Case {
  const char* name;
  int inputs;
  bool available;
  Kernel run;
};

TEST(ElementWise, InPlaceEqualsOutOfPlace) {
  const Case cases[] = {
      {"vsAdd", 2, true, [](int n, const float* x, const float* y, const float*, float* r) { vsAdd(n, x, y, r); }},
      {"vsSub", 2, true, [](int n, const float* x, const float* y, const float*, float* r) { vsSub(n, x, y, r); }},
      {"vsMul", 2, true, [](int n, const float* x, const float* y, const float*, float* r) { vsMul(n, x, y, r); }},
      {"vsDiv", 2, true, [](int n, const float* x, const float* y, const float*, float* r) { vsDiv(n, x, y, r); }},
      {"vsSqr", 1, true, [](int n, const float* x, const float*, const float*, float* r) { vsSqr(n, x, r); }},
      {"vsExp", 1, true, [](int n, const float* x, const float*, const float*, float* r) { vsExp(n, x, r); }},
      {"vsPowx", 1, true, [](int n, const float* x, const float*, const float*, float* r) { vsPowx(n, x, -0.75f, r); }},
      {"PowLikeLibm", 1, caffe::PowMatchesLibm(),
       [](int n, const float* x, const float*, const float*, float* r) { caffe::PowLikeLibm(n, x, 0.75f, r); }},
      {"OrderedSlide", 3, true,
       [](int n, const float* x, const float* y, const float* z, float* r) { caffe::OrderedSlide(n, 0.3f, x, y, z, r); }},
  };
  // Lengths below one vector, across whole vectors and with tails of every size the kernels unroll by.
  for (const int n : {5, 64, 203, 1000}) {
    const std::vector<float> in[3] = {Values(n, 1), Values(n, 2), Values(n, 3)};
    for (const Case& c : cases) {
      if (!c.available) continue;
      SCOPED_TRACE(testing::Message() << c.name << ", n = " << n);
      std::vector<float> expected(static_cast<size_t>(n));
      c.run(n, in[0].data(), in[1].data(), in[2].data(), expected.data());
      for (int k = 0; k < c.inputs; ++k) {
        SCOPED_TRACE(testing::Message() << "written over input " << k);
        std::vector<float> copies[3] = {in[0], in[1], in[2]};
        float* r = copies[k].data();
        c.run(n, copies[0].data(), copies[1].data(), copies[2].data(), r);
        for (int i = 0; i < n; ++i) ASSERT_TRUE(SameBits(r[i], expected[static_cast<size_t>(i)])) << "x = " << in[0][static_cast<size_t>(i)];
      }
    }
  }
}

// y += a * x with x and y one array: each element becomes v + a * v.
TEST(ElementWise, AxpyOverItsOwnInput) {
  for (const int n : {5, 203, 1000}) {
    SCOPED_TRACE(n);
    const std::vector<float> v = Values(n, 4);
    std::vector<float> expected = v;
    caffe::OrderedAxpy(n, 0.3f, v.data(), expected.data());
    std::vector<float> shared = v;
    caffe::OrderedAxpy(n, 0.3f, shared.data(), shared.data());
    for (int i = 0; i < n; ++i) ASSERT_TRUE(SameBits(shared[static_cast<size_t>(i)], expected[static_cast<size_t>(i)]));
  }
}

}  // namespace
}  // namespace tova_test
