// The one-row product against OpenBLAS's sgemm, bit for bit, and the inner-product layer's packed
// weights following writes to its weights.
#include <cblas.h>

#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/net.h"
#include "engine/ordered_product.h"
#include "engine/row_product.h"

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

std::vector<float> BlasRow(const std::vector<float>& x, const std::vector<float>& w, int n, int k) {
  std::vector<float> out(static_cast<size_t>(n), 7.0f);
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, 1, n, k, 1.0f, x.data(), k, w.data(), k, 0.0f, out.data(), n);
  return out;
}

std::vector<float> PackedRow(const std::vector<float>& x, const std::vector<float>& w, int n, int k) {
  std::vector<float> packed;
  caffe::PackTransposed(w.data(), n, k, packed);
  std::vector<float> out(static_cast<size_t>(n), 7.0f);
  caffe::OneRowProduct(x.data(), packed.data(), n, k, out.data());
  return out;
}

TEST(RowProduct, EqualsOpenBlasBitForBit) {
  const BlasThreads one(1);
  if (!caffe::OneRowProductMatchesBlas(256, 5184)) GTEST_SKIP() << "OpenBLAS runs kernels of another order here";
  struct Case {
    int n;
    int k;
  };
  // The networks' inner products, k around OpenBLAS's block of 320 and its halved rest, ragged n.
  const Case cases[] = {{256, 5184}, {64, 3200}, {16, 400}, {2, 336}, {19, 64}, {2, 80}, {1, 1},   {17, 320},
                        {33, 321},   {5, 639},   {130, 640}, {7, 641}, {129, 961}, {3, 2000}, {250, 1}};
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " x " << c.k);
    std::vector<float> x(static_cast<size_t>(c.k)), w(static_cast<size_t>(c.n) * c.k);
    for (float& v : x) v = std::max(value(rng), 0.0f) * 300.0f;  // ReLU outputs: many zeros
    for (float& v : w) v = value(rng);
    const std::vector<float> expected = BlasRow(x, w, c.n, c.k);
    const std::vector<float> actual = PackedRow(x, w, c.n, c.k);
    EXPECT_EQ(std::memcmp(actual.data(), expected.data(), sizeof(float) * expected.size()), 0);
  }
}

// Products of negative values and zero weights sum to -0; OpenBLAS adds them to its zeroed result.
TEST(RowProduct, NegativeZeroSumsComeOutAsOpenBlasGivesThem) {
  const BlasThreads one(1);
  if (!caffe::OneRowProductMatchesBlas(20, 700)) GTEST_SKIP() << "OpenBLAS runs kernels of another order here";
  const std::vector<float> x(700, -1.0f);
  const std::vector<float> w(20 * 700, 0.0f);
  const std::vector<float> expected = BlasRow(x, w, 20, 700);
  const std::vector<float> actual = PackedRow(x, w, 20, 700);
  EXPECT_EQ(std::memcmp(actual.data(), expected.data(), sizeof(float) * expected.size()), 0);
}

// The response normalisation's running window: saxpy's roundings at every length up to past the
// networks' planes (484 and 324 values), and the fused two-step slide.
TEST(RowProduct, AxpyAndSlideEqualOpenBlasBitForBit) {
  const BlasThreads one(1);
  if (!caffe::AxpyMatchesBlas(1000)) GTEST_SKIP() << "OpenBLAS runs kernels of another order here";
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
    std::vector<float> expected = prev, actual = prev;
    cblas_saxpy(n, a, head.data(), 1, expected.data(), 1);
    caffe::AxpyLikeBlas(n, a, head.data(), actual.data());
    ASSERT_EQ(std::memcmp(actual.data(), expected.data(), sizeof(float) * prev.size()), 0);
    cblas_saxpy(n, -a, tail.data(), 1, expected.data(), 1);
    caffe::SlideLikeBlas(n, a, prev.data(), head.data(), tail.data(), actual.data());
    ASSERT_EQ(std::memcmp(actual.data(), expected.data(), sizeof(float) * prev.size()), 0);
  }
}

// A one-sample inner product large enough for OpenBLAS to share out over its threads, which sum it
// in another order, keeps the one-thread values at any thread count.
TEST(RowProduct, InnerProductDoesNotDependOnTheMatrixLibrarysThreads) {
  {
    const BlasThreads one(1);
    if (!caffe::OneRowProductMatchesBlas(100, 3000)) GTEST_SKIP() << "OpenBLAS runs kernels of another order here";
  }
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
  // The same product on one thread of the matrix library, as the layer gave it before.
  const BlasThreads blas(1);
  const auto& input = *net.input_blobs()[0];
  const auto& weights = *net.layer_by_name("fc")->blobs()[0];
  std::vector<float> expected = BlasRow(std::vector<float>(input.cpu_data(), input.cpu_data() + input.count()),
                                        std::vector<float>(weights.cpu_data(), weights.cpu_data() + weights.count()), 100, 3000);
  const float* bias = net.layer_by_name("fc")->blobs()[1]->cpu_data();
  for (int j = 0; j < 100; ++j) expected[static_cast<size_t>(j)] += bias[j];
  EXPECT_EQ(std::memcmp(one.data(), expected.data(), sizeof(float) * one.size()), 0);
}

TEST(RowProduct, InnerProductFollowsWeightsWrittenAfterAPass) {
  const BlasThreads one(1);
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
    // The matrix library's one-thread values where they are the engine's order, that order elsewhere.
    std::vector<float> expected = BlasRow(x, w, 5, input.count());
    if (!caffe::OneRowProductMatchesBlas(5, input.count())) {
      const int k = input.count();
      std::vector<float> transposed(w.size());
      for (int j = 0; j < 5; ++j) {
        for (int i = 0; i < k; ++i) transposed[static_cast<size_t>(i) * 5 + j] = w[static_cast<size_t>(j) * k + i];
      }
      caffe::OrderedProductOn(caffe::ProductKernel::kPlain, 1, 5, k, x.data(), k, transposed.data(), 5,
                              expected.data(), 5);
    }
    const float* out = net.blob_by_name("fc")->cpu_data();
    EXPECT_EQ(std::vector<float>(out, out + 5), expected);
  }
}

}  // namespace
}  // namespace tova_test
