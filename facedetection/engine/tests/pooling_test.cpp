// Max pooling against a plain reference of the same arithmetic, bit for bit, over shapes with
// padding, ragged rows and values where the order of comparisons shows: ties of +0 and -0, NaN,
// infinities.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/net.h"

namespace tova_test {
namespace {

struct PoolCase {
  int kernel;
  int stride;
  int pad;
  int height;
  int width;
};

// Each window's maximum: per column the chain over the window's rows from -FLT_MAX, then the chain
// over those column maxima; a greater value replaces, an equal one or NaN does not.
float ReferenceMax(const std::vector<float>& plane, const PoolCase& c, int ph, int pw) {
  const int h0 = std::max(ph * c.stride - c.pad, 0), h1 = std::min(ph * c.stride - c.pad + c.kernel, c.height);
  const int w0 = std::max(pw * c.stride - c.pad, 0), w1 = std::min(pw * c.stride - c.pad + c.kernel, c.width);
  float value = -FLT_MAX;
  for (int w = w0; w < w1; ++w) {
    float column = -FLT_MAX;
    for (int h = h0; h < h1; ++h) {
      const float v = plane[static_cast<size_t>(h) * c.width + w];
      column = v > column ? v : column;
    }
    value = column > value ? column : value;
  }
  return value;
}

std::string PoolDefinition(const PoolCase& c, int channels) {
  return "input: \"data\" input_dim: 1 input_dim: " + std::to_string(channels) + " input_dim: " +
         std::to_string(c.height) + " input_dim: " + std::to_string(c.width) +
         "\nlayers { name: \"pool\" type: POOLING bottom: \"data\" top: \"pool\" pooling_param { pool: MAX "
         "kernel_size: " + std::to_string(c.kernel) + " stride: " + std::to_string(c.stride) +
         " pad: " + std::to_string(c.pad) + " } }\n";
}

TEST(MaxPooling, EqualsTheReferenceBitForBit) {
  const PoolCase cases[] = {{3, 2, 0, 44, 44}, {3, 2, 0, 18, 18}, {3, 2, 0, 20, 20}, {3, 2, 0, 10, 10},
                            {2, 2, 0, 9, 37},  {3, 1, 0, 5, 40},  {3, 2, 1, 13, 70}, {3, 2, 2, 7, 33},
                            {5, 3, 2, 16, 61}, {4, 4, 0, 4, 3},   {3, 2, 0, 3, 3},   {1, 1, 0, 2, 17}};
  const float specials[] = {0.0f, -0.0f, 1.0f, 1.0f, -FLT_MAX, -INFINITY, INFINITY, NAN, -2.5f};
  std::mt19937 rng(9);
  for (const PoolCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "kernel " << c.kernel << " stride " << c.stride << " pad " << c.pad << ", "
                                    << c.width << " x " << c.height);
    const int channels = 3;
    caffe::Net<float> net(caffe::DefinitionText{PoolDefinition(c, channels)});
    auto& input = *net.input_blobs()[0];
    // Channel 0 mostly specials, channel 1 ties of +0 and -0 only, channel 2 random values.
    for (int i = 0; i < input.count(); ++i) {
      const int channel = i / (c.height * c.width);
      const float pick = specials[rng() % std::size(specials)];
      input.mutable_cpu_data()[i] = channel == 0   ? pick
                                    : channel == 1 ? (rng() % 2 ? 0.0f : -0.0f)
                                                   : std::ldexp(float(int(rng() % 2001) - 1000), -7);
    }
    net.Forward();
    const auto& out = *net.blob_by_name("pool");
    const std::vector<float> all(input.cpu_data(), input.cpu_data() + input.count());
    for (int ch = 0; ch < channels; ++ch) {
      const std::vector<float> plane(all.begin() + ch * c.height * c.width, all.begin() + (ch + 1) * c.height * c.width);
      for (int ph = 0; ph < out.height(); ++ph) {
        for (int pw = 0; pw < out.width(); ++pw) {
          const float expected = ReferenceMax(plane, c, ph, pw);
          const float actual = out.data_at(0, ch, ph, pw);
          ASSERT_EQ(std::memcmp(&actual, &expected, sizeof(float)), 0)
              << "channel " << ch << " at " << ph << ", " << pw << ": " << actual << " vs " << expected;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tova_test
