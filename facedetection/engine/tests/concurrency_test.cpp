// Networks of different owners run on different threads at once while the process-wide
// settings are set again, as when one detector loads while another detects.
#include <thread>

#include <gtest/gtest.h>

#include "builtin_definitions.h"
#include "engine/caffe.pb.h"
#include "engine/common.h"
#include "engine/net.h"
#include "engine_test_util.h"

namespace tova_test {
using namespace tovalib;
namespace {

// Runs one network alone for a reference result, then three more with the same weights and input
// on threads of their own, while a fourth thread keeps setting the mode and phase. The results
// must equal the reference exactly, not within a tolerance.
TEST(EngineThreads, SeparateNetworksRunAtOnce) {
  caffe::NetParameter weights;
  ASSERT_TRUE(weights.ParseFromString(RandomWeights(kCalibrationDefinition, 3)));
  caffe::Net<float> reference(caffe::DefinitionText{kCalibrationDefinition});
  reference.CopyTrainedLayersFrom(weights);
  FillInput(reference.input_blobs()[0], 4, 0.f, 1.f);
  const std::vector<float> expected = [&] {
    const caffe::Blob<float>& probs = *reference.Forward()[0];
    return std::vector<float>(probs.cpu_data(), probs.cpu_data() + probs.count());
  }();

  std::vector<std::thread> threads;
  // Sized before the threads start: each thread holds a reference to its own element, so the
  // vector must not grow while they run.
  std::vector<std::vector<float>> results(3);
  for (auto& result : results) {
    threads.emplace_back([&weights, &result] {
      caffe::Net<float> net(caffe::DefinitionText{kCalibrationDefinition});
      net.CopyTrainedLayersFrom(weights);
      FillInput(net.input_blobs()[0], 4, 0.f, 1.f);
      // Repeated passes over one input must not change the result, and they lengthen the overlap
      // with the other threads.
      for (int i = 0; i < 5; ++i) net.Forward();
      const caffe::Blob<float>& probs = *net.blob_by_name("probs");
      result.assign(probs.cpu_data(), probs.cpu_data() + probs.count());
    });
  }
  threads.emplace_back([] {
    for (int i = 0; i < 100; ++i) {
      caffe::Caffe::set_mode(caffe::Caffe::CPU);
      caffe::Caffe::set_phase(caffe::Caffe::TEST);
    }
  });
  // Results are read only after the joins, so the comparison cannot race with the threads that
  // write them.
  for (auto& t : threads) t.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace tova_test
