// The engine's products: every output in its fixed order (a plain fused sum here), and the built-in
// networks giving the same bits at any thread count of the matrix library and of the engine, and the
// recorded bits on every processor (the portable entry runs the plain kernel); and the matrix library's
// kernel, which a run may force.
#include <cblas.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builtin_definitions.h"
#include "engine/caffe.pb.h"
#include "engine/common.h"
#include "engine/net.h"
#include "engine/ordered_product.h"
#include "engine/row_product.h"
#include "engine_test_util.h"
#include "fixed_order.h"

namespace tova_test {
namespace {

// Thread counts of the matrix library and of the engine's products for one scope.
class ThreadCounts {
 public:
  ThreadCounts(int blas, unsigned products) : blas_(openblas_get_num_threads()) {
    openblas_set_num_threads(blas);
    caffe::SetProductThreads(products);
  }
  ~ThreadCounts() {
    openblas_set_num_threads(blas_);
    caffe::SetProductThreads(0);
  }

 private:
  int blas_;
};

// FixedValues from a fixed generator, so that recorded results do not hang on a library's distributions.
class FixedValues {
 public:
  explicit FixedValues(std::uint32_t seed) : state_(seed) {}
  float Next(float scale) {
    state_ = state_ * 1664525u + 1013904223u;
    return scale * static_cast<float>(static_cast<std::int32_t>(state_ >> 8) - (1 << 23)) / float(1 << 23);
  }

 private:
  std::uint32_t state_;
};

// Each kernel the processor runs, at several thread counts.
TEST(OrderedProduct, EveryOutputIsItsPlainFusedSum) {
  struct Case {
    int m, n, k;
  };
  // The networks' convolutions and inner products, rows and columns past whole tiles, k past its blocks.
  const Case cases[] = {{16, 2292, 27}, {16, 496, 400}, {2, 300, 16}, {64, 289, 1600}, {64, 836, 75},
                        {32, 400, 75},  {3, 2, 640},    {9, 33, 641}, {13, 97, 961},   {1, 1, 1},
                        {5, 7, 0},      {7, 130, 320},  {17, 25, 321}};
  FixedValues values(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m << " x " << c.n << " x " << c.k);
    const int lda = c.k + 3, ldb = c.n + 5, ldc = c.n + 2;
    std::vector<float> a(static_cast<std::size_t>(c.m) * lda),
        b(static_cast<std::size_t>(std::max(c.k, 1)) * ldb);
    for (float& v : a) v = values.Next(1.0f);
    // ReLU outputs: many zeros.
    for (float& v : b) v = std::max(values.Next(300.0f), 0.0f);
    const std::vector<float> expected = FixedOrderProduct(c.m, c.n, c.k, a.data(), lda, b.data(), ldb);
    for (const auto kernel :
         {caffe::ProductKernel::kWide, caffe::ProductKernel::kNarrow, caffe::ProductKernel::kPlain}) {
      if (!caffe::ProductKernelRuns(kernel)) continue;
      for (const unsigned threads : {1u, 3u, 8u}) {
        SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(kernel) << ", threads " << threads);
        const ThreadCounts scope(1, threads);
        std::vector<float> out(static_cast<std::size_t>(c.m) * ldc, 7.0f);
        caffe::OrderedProductOn(kernel, c.m, c.n, c.k, a.data(), lda, b.data(), ldb, out.data(), ldc);
        int wrong = 0;
        for (int i = 0; i < c.m; ++i) {
          for (int j = 0; j < c.n; ++j) {
            wrong += !SameBits(out[static_cast<std::size_t>(i) * ldc + j],
                               expected[static_cast<std::size_t>(i) * c.n + j]);
          }
          for (int j = c.n; j < ldc; ++j) wrong += out[static_cast<std::size_t>(i) * ldc + j] != 7.0f;
        }
        EXPECT_EQ(wrong, 0);
      }
    }
  }
}

// Every value of every blob of the four built-in networks, folded into one number.
std::uint64_t Fold(const caffe::Net<float>& net, std::uint64_t hash) {
  for (const auto& blob : net.blobs()) {
    const float* v = blob->cpu_data();
    for (int i = 0; i < blob->count(); ++i) {
      std::uint32_t bits;
      std::memcpy(&bits, &v[i], sizeof bits);
      hash = (hash ^ bits) * 1099511628211ull;
    }
  }
  return hash;
}

struct BuiltInNets {
  std::vector<std::unique_ptr<caffe::Net<float>>> nets;

  BuiltInNets() {
    caffe::Caffe::set_phase(caffe::Caffe::TEST);
    const char* definitions[] = {tovalib::kStage1Definition, tovalib::kStage2Definition,
                                 tovalib::kStage3Definition, tovalib::kCalibrationDefinition};
    std::uint32_t seed = 20;
    for (const char* definition : definitions) {
      auto net = std::make_unique<caffe::Net<float>>(caffe::DefinitionText{definition});
      // The first stage as a pyramid level would be: smaller than declared, its products still shared out.
      if (definition == tovalib::kStage1Definition) net->AlterInputShape(150, 110);
      FixedValues values(seed++);
      for (const auto& layer : net->layers()) {
        for (const auto& blob : layer->blobs()) {
          const float scale = blob->num() > 1 ? 1.0f / std::sqrt(float(blob->count() / blob->num())) : 0.1f;
          for (int i = 0; i < blob->count(); ++i) blob->mutable_cpu_data()[i] = values.Next(scale);
        }
      }
      caffe::Blob<float>& input = *net->input_blobs()[0];
      for (int i = 0; i < input.count(); ++i) input.mutable_cpu_data()[i] = values.Next(128.0f);
      nets.push_back(std::move(net));
    }
  }

  std::uint64_t Run() {
    std::uint64_t hash = 14695981039346656037ull;
    for (auto& net : nets) {
      net->Forward();
      hash = Fold(*net, hash);
    }
    return hash;
  }
};

// The same bits whatever the thread counts, and on every processor: the four networks, whose convolutions
// are large enough for the matrix library to share out over its threads.
TEST(OrderedProduct, CascadeGivesTheRecordedBitsAtAnyThreadCount) {
  BuiltInNets cascade;
  constexpr std::uint64_t kRecorded = 0x5f5e118b7393efea;
  struct CountPair {
    int blas;
    unsigned products;
  };
  for (const CountPair& counts : {CountPair{1, 1}, CountPair{8, 1}, CountPair{1, 3}, CountPair{8, 8}}) {
    SCOPED_TRACE(testing::Message() << "matrix library " << counts.blas << ", engine " << counts.products);
    const ThreadCounts scope(counts.blas, counts.products);
    EXPECT_EQ(cascade.Run(), kRecorded) << std::hex << cascade.Run();
  }
}

// The inner products of several samples and of one give the same bits for each sample.
TEST(OrderedProduct, InnerProductOfABatchEqualsItsSamplesOneByOne) {
  const char* definition =
      "input: \"data\" input_dim: 5 input_dim: 3 input_dim: 20 input_dim: 25\n"
      "layers { name: \"fc\" type: INNER_PRODUCT bottom: \"data\" top: \"fc\" inner_product_param { "
      "num_output: 37 } }\n";
  const char* single =
      "input: \"data\" input_dim: 1 input_dim: 3 input_dim: 20 input_dim: 25\n"
      "layers { name: \"fc\" type: INNER_PRODUCT bottom: \"data\" top: \"fc\" inner_product_param { "
      "num_output: 37 } }\n";
  caffe::Net<float> batch(caffe::DefinitionText{definition});
  caffe::Net<float> one(caffe::DefinitionText{single});
  FixedValues values(5);
  auto& weights = *batch.layer_by_name("fc")->blobs()[0];
  for (int i = 0; i < weights.count(); ++i) weights.mutable_cpu_data()[i] = values.Next(1.0f);
  auto& bias = *batch.layer_by_name("fc")->blobs()[1];
  for (int i = 0; i < bias.count(); ++i) bias.mutable_cpu_data()[i] = values.Next(1.0f);
  one.layer_by_name("fc")->blobs()[0]->CopyFrom(weights);
  one.layer_by_name("fc")->blobs()[1]->CopyFrom(bias);
  auto& input = *batch.input_blobs()[0];
  for (int i = 0; i < input.count(); ++i) input.mutable_cpu_data()[i] = std::max(values.Next(10.0f), 0.0f);
  batch.Forward();
  const float* all = batch.blob_by_name("fc")->cpu_data();
  for (int s = 0; s < 5; ++s) {
    SCOPED_TRACE(s);
    std::copy_n(input.cpu_data() + s * 1500, 1500, one.input_blobs()[0]->mutable_cpu_data());
    one.Forward();
    const float* mine = one.blob_by_name("fc")->cpu_data();
    for (int j = 0; j < 37; ++j) EXPECT_TRUE(SameBits(mine[j], all[s * 37 + j])) << j;
  }
}

// The matrix library's kernel, printed for the log. OpenBLAS takes a misspelt or unknown
// OPENBLAS_CORETYPE for its own choice without a word, so a run that forces a kernel fails here unless
// that kernel is the one running.
TEST(MatrixLibrary, RunsTheKernelTheEnvironmentNames) {
  const std::string running = openblas_get_corename();
  std::cout << "OpenBLAS kernel: " << running << std::endl;
  RecordProperty("openblas_kernel", running);
  const char* forced = std::getenv("OPENBLAS_CORETYPE");
  if (forced == nullptr || *forced == '\0') return;
  const auto lower = [](std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return name;
  };
  EXPECT_EQ(lower(running), lower(forced)) << "OPENBLAS_CORETYPE=" << forced;
}

}  // namespace
}  // namespace tova_test
