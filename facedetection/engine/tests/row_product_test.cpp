// The one-row product and the running sums against their fixed order written out, bit for bit, and
// against OpenBLAS within the bound of any float sum; and the inner-product layer's packed weights
// following writes to its weights.
#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/net.h"
#include "engine/row_product.h"
#include "fixed_order.h"

namespace tova_test {
namespace {

// OpenBLAS's thread count for one test, restored afterwards.
class BlasThreads {
 public:
  explicit BlasThreads(int n) : before_(openblas_get_num_threads()) { openblas_set_num_threads(n); }
  ~BlasThreads() { openblas_set_num_threads(before_); }

 private:
  int before_;
};

// x (k values) times the transposed n x k weights, in the engine's order.
std::vector<float> FixedRow(const std::vector<float>& x, const std::vector<float>& w, int n, int k) {
  std::vector<float> transposed(w.size());
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < k; ++i) transposed[static_cast<size_t>(i) * n + j] = w[static_cast<size_t>(j) * k + i];
  }
  return FixedOrderProduct(1, n, k, x.data(), k, transposed.data(), n);
}

std::vector<float> PackedRow(const std::vector<float>& x, const std::vector<float>& w, int n, int k) {
  std::vector<float> packed;
  caffe::PackTransposed(w.data(), n, k, packed);
  std::vector<float> out(static_cast<size_t>(n), 7.0f);
  caffe::OneRowProduct(x.data(), packed.data(), n, k, out.data());
  return out;
}

TEST(RowProduct, EqualsItsFixedOrderBitForBit) {
  struct Case {
    int n;
    int k;
  };
  // The networks' inner products, k around the block of 320 and its halved rest, ragged n.
  const Case cases[] = {{256, 5184}, {64, 3200}, {16, 400}, {2, 336}, {19, 64}, {2, 80}, {1, 1},   {17, 320},
                        {33, 321},   {5, 639},   {130, 640}, {7, 641}, {129, 961}, {3, 2000}, {250, 1}};
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " x " << c.k);
    std::vector<float> x(static_cast<size_t>(c.k)), w(static_cast<size_t>(c.n) * c.k);
    for (float& v : x) v = std::max(value(rng), 0.0f) * 300.0f;  // ReLU outputs: many zeros
    for (float& v : w) v = value(rng);
    const std::vector<float> expected = FixedRow(x, w, c.n, c.k);
    const std::vector<float> actual = PackedRow(x, w, c.n, c.k);
    EXPECT_EQ(std::memcmp(actual.data(), expected.data(), sizeof(float) * expected.size()), 0);
    // OpenBLAS sums in an order of its kernel's choosing: the same product within the bound.
    std::vector<float> blas(static_cast<size_t>(c.n));
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, 1, c.n, c.k, 1.0f, x.data(), c.k, w.data(), c.k, 0.0f,
                blas.data(), c.n);
    for (int j = 0; j < c.n; ++j) {
      double magnitude = 0.0;
      for (int i = 0; i < c.k; ++i) magnitude += std::fabs(double(x[size_t(i)]) * w[size_t(j) * c.k + i]);
      ASSERT_LE(std::fabs(double(actual[size_t(j)]) - blas[size_t(j)]), SumBound(c.k, magnitude)) << "output " << j;
    }
  }
}

// Products of negative values and zero weights are -0; each block's chain starts from +0 and its sum is
// added to a zeroed result, so every output is +0.
TEST(RowProduct, NegativeZeroProductsSumToPositiveZero) {
  const std::vector<float> x(700, -1.0f);
  const std::vector<float> w(20 * 700, 0.0f);
  const std::vector<float> expected(20, +0.0f);
  const std::vector<float> actual = PackedRow(x, w, 20, 700);
  EXPECT_EQ(std::memcmp(actual.data(), expected.data(), sizeof(float) * expected.size()), 0);
}

// The response normalisation's running window in its fixed order at every length up to past the
// networks' planes (484 and 324 values), and the fused two-step slide; OpenBLAS's saxpy within the bound
// of a sum of two terms (one step) and of three (the slide).
TEST(RowProduct, AxpyAndSlideFollowTheirFixedOrder) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> value(0.0f, 50.0f);
  for (int n = 1; n <= 1000; n += (n < 100 ? 1 : 7)) {
    SCOPED_TRACE(n);
    std::vector<float> prev(static_cast<size_t>(n)), head(prev.size()), tail(prev.size());
    for (size_t i = 0; i < prev.size(); ++i) {
      prev[i] = 1.0f + value(rng) * 1e-3f;
      head[i] = value(rng) * value(rng);
      tail[i] = value(rng) * value(rng);
    }
    const float a = 0.001f / 9.0f;
    std::vector<float> expected = prev, actual = prev, blas = prev;
    FixedOrderAxpy(n, a, head.data(), expected.data());
    caffe::OrderedAxpy(n, a, head.data(), actual.data());
    cblas_saxpy(n, a, head.data(), 1, blas.data(), 1);
    ASSERT_EQ(std::memcmp(actual.data(), expected.data(), sizeof(float) * prev.size()), 0);
    for (size_t i = 0; i < prev.size(); ++i) {
      ASSERT_LE(std::fabs(double(actual[i]) - blas[i]), SumBound(2, prev[i] + double(a) * head[i])) << "at " << i;
    }
    FixedOrderAxpy(n, -a, tail.data(), expected.data());
    caffe::OrderedSlide(n, a, prev.data(), head.data(), tail.data(), actual.data());
    cblas_saxpy(n, -a, tail.data(), 1, blas.data(), 1);
    ASSERT_EQ(std::memcmp(actual.data(), expected.data(), sizeof(float) * prev.size()), 0);
    for (size_t i = 0; i < prev.size(); ++i) {
      const double magnitude = prev[i] + double(a) * head[i] + double(a) * tail[i];
      ASSERT_LE(std::fabs(double(actual[i]) - blas[i]), SumBound(3, magnitude)) << "at " << i;
    }
  }
}

// A one-sample inner product large enough for OpenBLAS to share out over its threads keeps its fixed
// order's values at any thread count.
TEST(RowProduct, InnerProductDoesNotDependOnTheMatrixLibrarysThreads) {
  const char* definition =
      "input: \"data\" input_dim: 1 input_dim: 3 input_dim: 40 input_dim: 25\n"
      "layers { name: \"fc\" type: INNER_PRODUCT bottom: \"data\" top: \"fc\" inner_product_param { num_output: 100 } }\n";
  caffe::Net<float> net(caffe::DefinitionText{definition});
  std::mt19937 rng(4);
  std::normal_distribution<float> value(0.0f, 1.0f);
  for (caffe::Blob<float>* blob : {net.input_blobs()[0], net.layer_by_name("fc")->blobs()[0].get()}) {
    for (int i = 0; i < blob->count(); ++i) blob->mutable_cpu_data()[i] = value(rng);
  }
  std::vector<float> one, several;
  for (const int threads : {1, 8}) {
    const BlasThreads blas(threads);
    net.Forward();
    const float* out = net.blob_by_name("fc")->cpu_data();
    (threads == 1 ? one : several).assign(out, out + 100);
  }
  EXPECT_EQ(std::memcmp(one.data(), several.data(), sizeof(float) * one.size()), 0);
  const auto& input = *net.input_blobs()[0];
  const auto& weights = *net.layer_by_name("fc")->blobs()[0];
  std::vector<float> expected = FixedRow(std::vector<float>(input.cpu_data(), input.cpu_data() + input.count()),
                                        std::vector<float>(weights.cpu_data(), weights.cpu_data() + weights.count()), 100, 3000);
  const float* bias = net.layer_by_name("fc")->blobs()[1]->cpu_data();
  for (int j = 0; j < 100; ++j) expected[static_cast<size_t>(j)] += bias[j];
  EXPECT_EQ(std::memcmp(one.data(), expected.data(), sizeof(float) * one.size()), 0);
}

TEST(RowProduct, InnerProductFollowsWeightsWrittenAfterAPass) {
  const char* definition =
      "input: \"data\" input_dim: 1 input_dim: 3 input_dim: 4 input_dim: 4\n"
      "layers { name: \"fc\" type: INNER_PRODUCT bottom: \"data\" top: \"fc\" inner_product_param { num_output: 5 } }\n";
  caffe::Net<float> net(caffe::DefinitionText{definition});
  auto& weights = *net.layer_by_name("fc")->blobs()[0];
  auto& bias = *net.layer_by_name("fc")->blobs()[1];
  auto& input = *net.input_blobs()[0];
  for (int i = 0; i < input.count(); ++i) input.mutable_cpu_data()[i] = float(i % 7) - 3.0f;
  std::fill_n(bias.mutable_cpu_data(), bias.count(), 0.0f);
  for (float scale : {1.0f, -2.0f}) {
    SCOPED_TRACE(scale);
    for (int i = 0; i < weights.count(); ++i) weights.mutable_cpu_data()[i] = scale * float(i % 5);
    net.Forward();
    const std::vector<float> x(input.cpu_data(), input.cpu_data() + input.count());
    const std::vector<float> w(weights.cpu_data(), weights.cpu_data() + weights.count());
    const std::vector<float> expected = FixedRow(x, w, 5, input.count());
    const float* out = net.blob_by_name("fc")->cpu_data();
    EXPECT_EQ(std::vector<float>(out, out + 5), expected);
  }
}

}  // namespace
}  // namespace tova_test
