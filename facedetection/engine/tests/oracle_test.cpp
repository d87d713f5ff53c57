// The four built-in networks against OpenCV's importer of the same format, with random weights:
// every output and every blob not computed in place agree within 1e-4 (relative above 1).
#include <gtest/gtest.h>

#include "builtin_definitions.h"
#include "engine/caffe.pb.h"
#include "engine/common.h"
#include "engine/net.h"
#include "engine_test_util.h"

namespace tova_test {
using namespace tovalib;
namespace {

constexpr double kTolerance = 1e-4;

struct Network {
  const char* name;
  std::string definition;
};

std::vector<Network> BuiltInNetworks() {
  return {{"stage1", kStage1Definition},
          {"stage2", kStage2Definition},
          {"stage3", kStage3Definition},
          {"calibration", kCalibrationDefinition}};
}

// Runs the oracle on the net's current input and compares every comparable blob.
void ExpectAgreesWithOracle(const caffe::Net<float>& net, const std::string& definition,
                            const std::string& weights) {
  const std::vector<std::string> names = ComparableBlobs(net);
  // Without this check a net whose output was left out of the comparable blobs could pass on its
  // inner blobs alone.
  ASSERT_NE(std::find(names.begin(), names.end(), "probs"), names.end());
  // The input is read from the net at this moment, so a caller must run the net on it first and
  // must not refill or reshape it in between.
  const std::vector<cv::Mat> expected =
      OracleForward(definition, weights, InputAsMat(*net.input_blobs()[0]), names);
  ASSERT_EQ(expected.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_LE(RelativeError(*net.blob_by_name(names[i]), expected[i]), kTolerance) << "blob " << names[i];
  }
}

std::string WithBatch(std::string definition, int batch) {
  const std::string one = "input_dim: 1\n";
  // Only the first match is replaced, which is the batch size when the definition lists it first:
  // with 5, "input_dim: 1" becomes "input_dim: 5". The line break in the search text keeps 12 from
  // matching as 1. If nothing matches, find returns npos and replace throws std::out_of_range.
  definition.replace(definition.find(one), one.size(), "input_dim: " + std::to_string(batch) + "\n");
  return definition;
}

TEST(EngineOracle, BuiltInNetworksAgreeAtTheirDeclaredSize) {
  caffe::Caffe::set_phase(caffe::Caffe::TEST);
  std::uint32_t seed = 1;
  for (const Network& n : BuiltInNetworks()) {
    SCOPED_TRACE(n.name);
    const std::string weights = RandomWeights(n.definition, seed);
    caffe::Net<float> net(caffe::DefinitionText{n.definition});
    // The weights go through a file here, while the tests below pass the parsed message, so both
    // ways of loading are compared with the oracle.
    net.CopyTrainedLayersFrom(WriteTempFile(std::string(n.name) + ".weights", weights));
    FillInput(net.input_blobs()[0], seed++, 0.f, 1.f);
    net.Forward();
    ExpectAgreesWithOracle(net, n.definition, weights);
  }
}

TEST(EngineOracle, BatchesAgreeSampleBySample) {
  for (const Network& n : BuiltInNetworks()) {
    if (std::string(n.name) == "stage1") continue;
    SCOPED_TRACE(n.name);
    // The definition with the larger batch goes to the net and to the oracle alike, so both expect
    // the same input shape.
    const std::string definition = WithBatch(n.definition, 5);
    const std::string weights = RandomWeights(definition, 11);
    caffe::Net<float> net(caffe::DefinitionText{definition});
    caffe::NetParameter param;
    ASSERT_TRUE(param.ParseFromString(weights));
    net.CopyTrainedLayersFrom(param);
    FillInput(net.input_blobs()[0], 12, -1.f, 1.f);
    net.Forward();
    ExpectAgreesWithOracle(net, definition, weights);
  }
}

TEST(EngineOracle, FirstStageAgreesAfterAlterInputShape) {
  const std::string definition = kStage1Definition;
  const std::string weights = RandomWeights(definition, 21);
  caffe::Net<float> net(caffe::DefinitionText{definition});
  caffe::NetParameter param;
  ASSERT_TRUE(param.ParseFromString(weights));
  net.CopyTrainedLayersFrom(param);
  // The sizes go down, back up to the declared size and down again on one net, so values or shapes
  // left from an earlier size would show as a difference.
  const std::pair<int, int> sizes[] = {{200, 150}, {97, 61}, {13, 13}, {384, 384}, {383, 20}};
  std::uint32_t seed = 22;
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    net.AlterInputShape(w, h);
    FillInput(net.input_blobs()[0], seed++, 0.f, 1.f);
    net.Forward();
    ExpectAgreesWithOracle(net, definition, weights);
  }
}

// FF adds conv1's response to the constant input 100, which is the same at every position of a
// channel: the oracle sees it as conv1's bias b + (100 * sum of the channel's weights + b).
TEST(EngineOracle, FFEqualsTheOracleWithTheAdjustedBias) {
  const std::string definition = kStage1Definition;
  const std::string weights = RandomWeights(definition, 31);
  caffe::NetParameter param;
  ASSERT_TRUE(param.ParseFromString(weights));
  // The adjusted copy is for the oracle; the engine loads the original param and gets the extra
  // term from FirstRun and FF.
  caffe::NetParameter adjusted = param;
  for (auto& layer : *adjusted.mutable_layers()) {
    if (layer.name() != "conv1") continue;
    const caffe::BlobProto& w = layer.blobs(0);
    caffe::BlobProto* b = layer.mutable_blobs(1);
    // The weights lie output after output, so channel c owns the values from c * per_output on.
    // With a bias of 0.1 and a weight sum of 0.05, the new bias is 2 * 0.1 + 100 * 0.05 = 5.2.
    const int per_output = w.data_size() / b->data_size();
    for (int c = 0; c < b->data_size(); ++c) {
      double sum = 0;
      for (int k = 0; k < per_output; ++k) sum += w.data(c * per_output + k);
      b->set_data(c, float(2.0 * b->data(c) + 100.0 * sum));
    }
  }
  caffe::Net<float> net(caffe::DefinitionText{definition});
  net.CopyTrainedLayersFrom(param);
  // The stored response depends on the weights, so they must be loaded first. It stands before the
  // loop because a second FirstRun throws.
  net.FirstRun();
  // The declared size comes back after a smaller one, so the stored response has to survive both
  // the shrink and the growth.
  const std::pair<int, int> sizes[] = {{384, 384}, {200, 150}, {384, 384}, {50, 300}};
  std::uint32_t seed = 32;
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    net.AlterInputShape(w, h);
    FillInput(net.input_blobs()[0], seed++, 0.f, 1.f);
    net.FF();
    ExpectAgreesWithOracle(net, definition, adjusted.SerializeAsString());
  }
}

}  // namespace
}  // namespace tova_test
