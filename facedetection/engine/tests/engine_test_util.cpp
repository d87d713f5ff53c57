// Helpers of the engine tests.
#include "engine_test_util.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <set>

#include <gtest/gtest.h>
#include <opencv2/dnn.hpp>

#include "engine/caffe.pb.h"
#include "engine/layer.h"

namespace tova_test {

// Supplies what a test needs to compare the engine with OpenCV's importer: seeded weights and
// inputs, the blob names worth comparing, the oracle's outputs and one error figure. The same
// definition and weight bytes can go to both sides, InputAsMat carries the input across, and
// RelativeError takes each pair of outputs. The random helpers draw in a fixed order from a seeded
// generator, so a seed repeats its values.
std::string RandomWeights(const std::string& definition, std::uint32_t seed) {
  caffe::Net<float> net(caffe::DefinitionText{definition});
  std::mt19937 rng(seed);
  for (const auto& layer : net.layers()) {
    const auto& blobs = layer->blobs();
    for (size_t j = 0; j < blobs.size(); ++j) {
      caffe::Blob<float>& b = *blobs[j];
      // Eight filters of 3 x 3 x 3 hold 216 values, so the fan-in is 216 / 8 = 27 and the scale
      // about 0.19. A blob with num 1 uses its width instead, and max keeps the divisor above
      // zero.
      const int fan_in = b.num() > 1 ? b.count() / b.num() : std::max(1, b.width());
      const float scale = j == 0 ? 1.f / std::sqrt(float(fan_in)) : 0.1f;
      std::uniform_real_distribution<float> dist(-scale, scale);
      float* data = b.mutable_cpu_data();
      for (int i = 0; i < b.count(); ++i) data[i] = dist(rng);
    }
  }
  caffe::NetParameter param;
  net.ToProto(&param);
  return param.SerializeAsString();
}

std::string WriteTempFile(const std::string& name, const std::string& bytes) {
  const std::string path = testing::TempDir() + "tova_engine_" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The stream is closed when the function returns, so the bytes are flushed before the caller
  // opens the path. A repeated name overwrites the earlier file.
  out << bytes;
  return path;
}

void FillInput(caffe::Blob<float>* blob, std::uint32_t seed, float low, float high) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(low, high);
  float* data = blob->mutable_cpu_data();
  for (int i = 0; i < blob->count(); ++i) data[i] = dist(rng);
}

cv::Mat InputAsMat(const caffe::Blob<float>& blob) {
  const int shape[4] = {blob.num(), blob.channels(), blob.height(), blob.width()};
  cv::Mat mat(4, shape, CV_32F);
  // A copy, so the Mat keeps its values when the net later changes or frees the blob.
  std::copy(blob.cpu_data(), blob.cpu_data() + blob.count(), mat.ptr<float>());
  return mat;
}

std::vector<std::string> ComparableBlobs(const caffe::Net<float>& net) {
  std::set<std::string> in_place;
  for (const auto& layer : net.layers()) {
    const auto& p = layer->layer_param();
    for (int i = 0; i < p.top_size() && i < p.bottom_size(); ++i) {
      // A name written in place stands for the results of several layers in turn, so it names no
      // single output to compare.
      if (p.top(i) == p.bottom(i)) in_place.insert(p.top(i));
    }
  }
  std::set<std::string> inputs;
  for (const caffe::Blob<float>* b : net.input_blobs()) {
    for (size_t i = 0; i < net.blobs().size(); ++i) {
      // The inputs come as bare pointers, so their names are found by matching addresses against
      // the net's blobs.
      if (net.blobs()[i].get() == b) inputs.insert(net.blob_names()[i]);
    }
  }
  std::vector<std::string> names;
  for (const std::string& name : net.blob_names()) {
    if (in_place.count(name) || inputs.count(name)) continue;
    if (name.find("_split_") != std::string::npos) continue;
    names.push_back(name);
  }
  return names;
}

std::vector<cv::Mat> OracleForward(const std::string& definition, const std::string& weights,
                                   const cv::Mat& input, const std::vector<std::string>& names) {
  cv::dnn::Net oracle =
      cv::dnn::readNetFromCaffe(definition.data(), definition.size(), weights.data(), weights.size());
  // Fusion merges neighbouring layers, and a merged layer's own output could no longer be
  // compared.
  oracle.enableFusion(false);
  oracle.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  oracle.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  oracle.setInput(input);
  std::vector<cv::Mat> outputs;
  std::vector<cv::String> cv_names(names.begin(), names.end());
  oracle.forward(outputs, cv_names);
  return outputs;
}

double RelativeError(const caffe::Blob<float>& ours, const cv::Mat& theirs) {
  if (static_cast<size_t>(ours.count()) != theirs.total()) {
    return std::numeric_limits<double>::infinity();
  }
  // The loop below walks one flat run of floats, which needs continuous storage; clone provides
  // it.
  const cv::Mat flat = theirs.isContinuous() ? theirs : theirs.clone();
  const float* b = flat.ptr<float>();
  const float* a = ours.cpu_data();
  double worst = 0;
  for (int i = 0; i < ours.count(); ++i) {
    // The divisor is at least 1, so small values are compared absolutely: 202 against 200 gives
    // 0.01, and 0.002 against 0.001 gives 0.001.
    const double err = std::abs(double(a[i]) - double(b[i])) / std::max(1.0, std::abs(double(b[i])));
    // std::max would keep the old worst when err is NaN, and the mismatch would go unseen. Two
    // equal infinities also end here, as their difference is NaN.
    if (std::isnan(err)) return std::numeric_limits<double>::infinity();
    worst = std::max(worst, err);
  }
  return worst;
}

}  // namespace tova_test
