// Forward time of the face library's four networks on one thread: our engine beside OpenCV's
// importer of the same format, on the same weights and inputs, with the ratio at the end.
#include <cblas.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "builtin_definitions.h"
#include "common/fastest_runs.h"
#include "engine/caffe.pb.h"
#include "engine/layer.h"
#include "engine/net.h"

namespace {

// A width above 0 does more than size the input: it makes BM_Ours take the scanning path and
// BM_OpenCV reshape its input. The batch setups leave both numbers at 0 and run at the size in
// their definition.
struct Setup {
  std::string name;
  std::string definition;
  int width = 0;  // 0: the declared size
  int height = 0;
};

// Replaces every occurrence and resumes the search behind the inserted text, so a replacement that
// contains the pattern is not matched again. The pattern must not be empty, because an empty one
// is found at every position and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::vector<Setup> Setups() {
  // Stage 1 is declared larger than 640 x 480 and shrunk to it, as the detector does.
  return {
      {"stage1_640x480", Replace(tovalib::kStage1Definition, "input_dim: 384", "input_dim: 640"), 640, 480},
      {"stage2_batch64", Replace(tovalib::kStage2Definition, "input_dim: 1\n", "input_dim: 64\n")},
      {"stage3_batch64", Replace(tovalib::kStage3Definition, "input_dim: 1\n", "input_dim: 64\n")},
      {"calibration_batch64", Replace(tovalib::kCalibrationDefinition, "input_dim: 1\n", "input_dim: 64\n")}};
}

// Fills the net in place and also returns the same weights serialized. The fixed seed and the
// fixed order of layers give equal weights for equal definitions, which is how BM_Ours, which
// drops the result, and BM_OpenCV, which hands it to the importer, run the same network.
std::string RandomWeights(caffe::Net<float>& net) {
  std::mt19937 rng(7);
  for (const auto& layer : net.layers()) {
    for (const auto& blob : layer->blobs()) {
      std::uniform_real_distribution<float> dist(-0.1f, 0.1f);
      for (int i = 0; i < blob->count(); ++i) blob->mutable_cpu_data()[i] = dist(rng);
    }
  }
  caffe::NetParameter param;
  net.ToProto(&param);
  return param.SerializeAsString();
}

// Writes as many values as the blob holds at the time of the call, so it has to follow any change
// of the input shape. The fixed seed gives both benchmarks the same input.
void FillInput(caffe::Blob<float>* blob) {
  std::mt19937 rng(8);
  std::uniform_real_distribution<float> dist(0.f, 255.f);
  for (int i = 0; i < blob->count(); ++i) blob->mutable_cpu_data()[i] = dist(rng);
}

void BM_Ours(benchmark::State& state, const Setup& s) {
  caffe::Net<float> net(caffe::DefinitionText{s.definition});
  RandomWeights(net);
  const bool scanning = s.width > 0;
  if (scanning) {
    net.FirstRun();
    net.AlterInputShape(s.width, s.height);
  }
  caffe::Blob<float>& input = *net.input_blobs()[0];
  FillInput(&input);
  // OpenCV's input layer copies its input on every pass; ours copies it in as well.
  const std::vector<float> source(input.cpu_data(), input.cpu_data() + input.count());
  for (auto _ : state) {
    std::copy(source.begin(), source.end(), input.mutable_cpu_data());
    const auto& out = scanning ? net.FF() : net.Forward();
    benchmark::DoNotOptimize(out[0]->cpu_data());
  }
}

void BM_OpenCV(benchmark::State& state, const Setup& s) {
  // This net is not run here. It supplies the weights, the input shape and the memory of the
  // input.
  caffe::Net<float> ours(caffe::DefinitionText{s.definition});
  const std::string weights = RandomWeights(ours);
  if (s.width > 0) ours.AlterInputShape(s.width, s.height);
  caffe::Blob<float>& input = *ours.input_blobs()[0];
  FillInput(&input);
  const int shape[4] = {input.num(), input.channels(), input.height(), input.width()};
  // The Mat is a header over the blob's own memory, not a copy, so the net that owns the blob must
  // live as long as this Mat is used.
  cv::Mat blob(4, shape, CV_32F, input.mutable_cpu_data());
  cv::dnn::Net net =
      cv::dnn::readNetFromCaffe(s.definition.data(), s.definition.size(), weights.data(), weights.size());
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  net.setInput(blob);
  net.forward();  // first pass allocates
  for (auto _ : state) {
    net.setInput(blob);
    cv::Mat out = net.forward();
    benchmark::DoNotOptimize(out.data);
  }
}

// Prints each row as usual, then the ratio table.
class RatioReporter : public bench::FastestRunReporter {
 public:
  void PrintRatios(const std::vector<Setup>& setups) const {
    std::printf("\nengine / OpenCV, fastest repetition per forward pass (below 1: ours faster)\n");
    for (const Setup& s : setups) PrintRatioRow(s.name, "opencv");
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Both limits are set before a net is built, so neither side gains from extra threads.
  openblas_set_num_threads(1);
  cv::setNumThreads(1);
  const std::vector<Setup> setups = Setups();
  for (const Setup& s : setups) {
    // The part behind the slash is the setup's name, the same string that PrintRatios passes on
    // for its row; the two must stay in step.
    benchmark::RegisterBenchmark(("ours/" + s.name).c_str(), BM_Ours, s)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5);
    benchmark::RegisterBenchmark(("opencv/" + s.name).c_str(), BM_OpenCV, s)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(setups);
  benchmark::Shutdown();
  return 0;
}
