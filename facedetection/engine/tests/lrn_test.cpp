// Response normalisation and its powers, bit for bit against the plain computation: squares, the
// window's running sums in their fixed order, std::pow and the product.
#include <gnu/libc-version.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/net.h"
#include "engine/pow_like_libm.h"
#include "engine_test_util.h"
#include "fixed_order.h"

namespace tova_test {
namespace {

// Called directly, not through the check at first use, so that a fault shows here rather than as a
// silent fall back to the library; the constants are those of this C library release.
TEST(PowLikeLibm, EqualsStdPowBitForBit) {
  if (!__builtin_cpu_supports("avx512f") || std::string(gnu_get_libc_version()) != "2.36") {
    GTEST_SKIP() << "no AVX-512, or another C library release";
  }
  EXPECT_TRUE(caffe::PowMatchesLibm());
  std::vector<float> values;
  for (std::uint64_t bits = 0; bits < (1ull << 32); bits += 4099) {
    const std::uint32_t b = static_cast<std::uint32_t>(bits);
    float v;
    std::memcpy(&v, &b, sizeof v);
    values.push_back(v);
  }
  for (float v : {0.0f, -0.0f, 1.0f, -1.0f, INFINITY, -INFINITY, NAN, 1e-45f, FLT_MIN, FLT_MAX}) values.push_back(v);
  std::vector<float> ours(values.size());
  for (float b : {-0.75f, 0.75f, -0.5f, 1.5f, 0.0f, -3.0f}) {
    SCOPED_TRACE(b);
    caffe::PowLikeLibm(static_cast<int>(values.size()), values.data(), b, ours.data());
    for (size_t i = 0; i < values.size(); ++i) {
      ASSERT_TRUE(SameBits(ours[i], std::pow(values[i], b))) << "x = " << values[i];
    }
  }
}

// The layer's arithmetic as written out: scale = 1 + a * (sum of the window's squares), the window
// slid by one axpy in and one out per channel, then the input times scale^-beta.
std::vector<float> ReferenceLrn(const std::vector<float>& in, int channels, int plane, int size, float alpha,
                                float beta) {
  const int pre = (size - 1) / 2;
  const float a = alpha / float(size);
  std::vector<float> padded(static_cast<size_t>(channels + size - 1) * plane, 0.0f);
  for (size_t i = 0; i < in.size(); ++i) padded[static_cast<size_t>(pre) * plane + i] = in[i] * in[i];
  std::vector<float> scale(in.size(), 1.0f);
  for (int c = 0; c < size; ++c) FixedOrderAxpy(plane, a, &padded[static_cast<size_t>(c) * plane], scale.data());
  for (int c = 1; c < channels; ++c) {
    float* cur = &scale[static_cast<size_t>(c) * plane];
    std::memcpy(cur, cur - plane, sizeof(float) * plane);
    FixedOrderAxpy(plane, a, &padded[static_cast<size_t>(c + size - 1) * plane], cur);
    FixedOrderAxpy(plane, -a, &padded[static_cast<size_t>(c - 1) * plane], cur);
  }
  std::vector<float> out(in.size());
  for (size_t i = 0; i < in.size(); ++i) out[i] = std::pow(scale[i], -beta) * in[i];
  return out;
}

TEST(ResponseNormalisation, EqualsThePlainComputationBitForBit) {
  struct Case {
    int channels;
    int side;
    int size;
  };
  // The third stage's two layers (64 channels of 22 x 22 and 18 x 18), planes below and across 32.
  const Case cases[] = {{64, 22, 9}, {64, 18, 9}, {7, 5, 3}, {12, 6, 5}, {9, 1, 9}};
  std::mt19937 rng(8);
  std::uniform_real_distribution<float> value(0.0f, 40.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " x " << c.side << " x " << c.side << ", window " << c.size);
    const std::string definition = "input: \"data\" input_dim: 1 input_dim: " + std::to_string(c.channels) +
                                   " input_dim: " + std::to_string(c.side) + " input_dim: " + std::to_string(c.side) +
                                   "\nlayers { name: \"norm\" type: LRN bottom: \"data\" top: \"norm\" lrn_param { "
                                   "local_size: " + std::to_string(c.size) + " alpha: 0.001 beta: 0.75 } }\n";
    caffe::Net<float> net(caffe::DefinitionText{definition});
    auto& input = *net.input_blobs()[0];
    for (int i = 0; i < input.count(); ++i) input.mutable_cpu_data()[i] = value(rng) * value(rng) * (i % 3 ? 1.0f : -1.0f);
    net.Forward();
    const std::vector<float> in(input.cpu_data(), input.cpu_data() + input.count());
    const std::vector<float> expected = ReferenceLrn(in, c.channels, c.side * c.side, c.size, 0.001f, 0.75f);
    const float* out = net.blob_by_name("norm")->cpu_data();
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_TRUE(SameBits(out[i], expected[i])) << "at " << i;
  }
}

}  // namespace
}  // namespace tova_test
