// Detection time per image, one thread, at 640x480 and 320x240: the built-in topology on our engine beside
// the same networks and pipeline steps run through OpenCV's importer, with the ratio and the number of
// candidates each stage leaves.
#include <cblas.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "cascade.h"
#include "common/fastest_runs.h"
#include "common/summary.h"
#include "default_cascade.h"
#include "engine/caffe.pb.h"
#include "engine/layer.h"

namespace {

using tovalib::FaceCandidate;

// One parameter set for both sides: ours passes it to the library, and the OpenCV path reads its
// window size, level scale and level limit from it, so both scan under the same settings.
const tovalib::CascadeParameter kParams = {1.0f, 384, 0.03125f, 10, 1.41421f, 12};

// Weights of one definition: `set` writes the values, the rest stays as the fillers left it.
template <typename Fn>
std::string weightsFor(const std::string& definition, Fn set) {
  // The net is built from the definition text alone, so its blobs hold filler values until `set`
  // overwrites them. The serialized result serves both sides: Model writes it to disk for our
  // loader and keeps it in memory for OpenCV's importer.
  caffe::Net<float> net(caffe::DefinitionText{definition});
  set(net);
  caffe::NetParameter param;
  net.ToProto(&param);
  return param.SerializeAsString();
}

// Index 0 is a layer's weights and index 1 its bias. The pointer belongs to the net's blob, so it
// is good only while the net lives.
float* blobOf(caffe::Net<float>& net, const std::string& layer, int index) {
  return net.layer_by_name(layer)->blobs()[std::size_t(index)]->mutable_cpu_data();
}

// Stage 1 answers red blobs (colour differences, the sum over the centre of each window, a biased last
// layer), so that every square leaves a few candidates for the later stages.
std::string redSquareStage(const std::string& definition) {
  return weightsFor(definition, [](caffe::Net<float>& net) {
    for (const char* layer : {"conv1", "fc4-conv", "fcf-conv"}) {
      for (int b = 0; b < 2; ++b) {
        // Everything is zeroed first, since any filler value left in an unused channel would add
        // noise to the hand-set response.
        auto& blob = *net.layer_by_name(layer)->blobs()[std::size_t(b)];
        std::fill_n(blob.mutable_cpu_data(), blob.count(), 0.0f);
      }
    }
    float* conv1 = blobOf(net, "conv1", 0);  // 16 x 3 x 3 x 3; planes 0 blue, 1 green, 2 red
    // The index is (filter * 3 + plane) * 9 + cell, and cell 4 is the middle of the 3 x 3 kernel.
    // Filter 0 thus gives red minus green and filter 1 red minus blue. A constant taken off all
    // planes cancels out in both.
    conv1[(0 * 3 + 2) * 9 + 4] = 1.0f;
    conv1[(0 * 3 + 1) * 9 + 4] = -1.0f;
    conv1[(1 * 3 + 2) * 9 + 4] = 1.0f;
    conv1[(1 * 3 + 0) * 9 + 4] = -1.0f;
    float* fc4 = blobOf(net, "fc4-conv", 0);  // 16 x 16 x 5 x 5
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
          const bool inner = i >= 1 && i <= 3 && j >= 1 && j <= 3;
          // Pure red gives 255 in both differences, so one inner cell adds 2 * 255 / 510 = 1 and a
          // window whose nine inner cells are all red sums to 9. The outer ring counts for
          // nothing.
          fc4[(c * 5 + i) * 5 + j] = inner ? 1.0f / 510.0f : 0.0f;
        }
      }
    }
    // The bias sets how much red is needed: a full centre gives 9 - 6.5 = 2.5, while the
    // background, whose red and green differ by about 10, stays far below zero.
    blobOf(net, "fc4-conv", 1)[0] = -6.5f;
    // Element 16 is the first weight of output 1, after the 16 weights of output 0. A full red
    // centre gives that output 20 * 2.5 - 5 = 45 against 0 for output 0; with no response it falls
    // to -5.
    blobOf(net, "fcf-conv", 0)[16] = 20.0f;
    blobOf(net, "fcf-conv", 1)[1] = -5.0f;
  });
}

// Later stages: small random weights and a last bias that lets most crops pass.
std::string randomStage(const std::string& definition, int winner, std::uint32_t seed) {
  return weightsFor(definition, [&](caffe::Net<float>& net) {
    // A fixed seed gives the same weights in each run, so the candidate counts can be compared
    // between runs.
    std::mt19937 rng(seed);
    for (const auto& layer : net.layers()) {
      for (const auto& blob : layer->blobs()) {
        std::uniform_real_distribution<float> dist(-0.01f, 0.01f);
        for (int i = 0; i < blob->count(); ++i) blob->mutable_cpu_data()[i] = dist(rng);
      }
    }
    // Set after the random fill, which would otherwise overwrite it. Against weights of at most
    // 0.01 a bias of 8 lifts `winner` above the other outputs for most inputs: output 1, the one
    // read as the score, in stages 2 and 3, and pattern 0 in the calibration.
    blobOf(net, "fcf", 1)[winner] = 8.0f;
  });
}

// The one source of weights for both cascades. The constructor fills the record first, because the
// definitions and the relative weight paths come from it, then makes the weights and writes them
// below a temporary folder; the destructor removes that folder.
struct Model {
  std::filesystem::path root;
  std::string base;
  std::string weights[4];  // stages 1 to 3, calibration
  tovalib::DefaultCascadeRecord record;

  Model() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tova-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
    root = mkdtemp(pattern.data());
    // The base lies three folders below the root, so a relative path that climbs up to three
    // levels still ends inside the folder that the destructor deletes.
    base = (root / "a/b/c/").string();
    std::filesystem::create_directories(base);
    tovalib::fillDefaultCascadeRecord(record);
    weights[0] = redSquareStage(record.stageDefinitions[0]);
    weights[1] = randomStage(record.stageDefinitions[1], 1, 11);
    weights[2] = randomStage(record.stageDefinitions[2], 1, 12);
    weights[3] = randomStage(record.calibrationDefinition, 0, 13);
    // Same order as `weights`, since the loop below pairs the two arrays by index.
    const std::string paths[4] = {record.stageWeightPaths[0], record.stageWeightPaths[1],
                                  record.stageWeightPaths[2], record.calibrationWeightPath};
    for (int i = 0; i < 4; ++i) {
      const auto path = std::filesystem::path(base) / paths[i];
      std::filesystem::create_directories(path.parent_path());
      std::FILE* f = std::fopen(path.c_str(), "wb");
      std::fwrite(weights[i].data(), 1, weights[i].size(), f);
      std::fclose(f);
    }
  }
  ~Model() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(root, ec);
  }
};

Model& model() {
  static Model m;
  return m;
}

// A fixed synthetic picture: smooth texture with red squares of a few sizes.
cv::Mat picture(int width, int height) {
  // Channels are in red, green, blue order: the squares' Scalar(255, 0, 0) is red only under that
  // reading, which is also the one planarBlob relies on.
  cv::Mat image(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float v = 128.0f + 50.0f * std::sin(0.05f * float(x)) * std::cos(0.04f * float(y));
      image.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(v), cv::saturate_cast<uchar>(v - 10.0f),
                                            cv::saturate_cast<uchar>(v + 10.0f));
    }
  }
  std::mt19937 rng(3);
  for (int k = 0; k < 24; ++k) {
    // Squares grow with the picture: 8 to 11 pixels at width 640, 4 to 7 at width 320.
    const int side = width / 80 + int(rng() % 4);
    // The remainder is at most width - side - 1, so the square stays inside the picture and the
    // crop below is valid.
    const int x = int(rng() % unsigned(width - side));
    const int y = int(rng() % unsigned(height - side));
    image(cv::Rect(x, y, side, side)).setTo(cv::Scalar(255, 0, 0));
  }
  return image;
}

// Candidates each step leaves, and the calling thread's CPU seconds per step: the first-stage scan
// (resize, pyramid, network), stage 2 with calibration and suppression, stage 3, the final suppression.
struct Counts {
  std::size_t scanned = 0;
  std::size_t afterStage[3] = {};
  std::size_t final = 0;
  double seconds[4] = {};
};

double threadSeconds() {
  // This clock counts the calling thread alone; work handed to other threads would be missing,
  // which is why main holds both libraries to one thread.
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Stops one step's clock and starts the next's.
struct StepClock {
  double* into;
  double start = threadSeconds();
  void lap(int step) {
    const double now = threadSeconds();
    if (into) into[step] = now - start;
    start = now;
  }
};

// --- ours -------------------------------------------------------------------------------------------------

tovalib::Cascade& ourCascade() {
  // Built on first use and kept on the heap without a delete, so no destructor runs for it at
  // exit. Calling model() here writes the weight files before the loader looks for them.
  static tovalib::Cascade* cascade = [] {
    auto* c = new tovalib::Cascade();
    tovalib::setCpuTestMode();
    if (c->loadBuiltIn(model().base) != tovalib::STATUS_OK) std::abort();
    return c;
  }();
  return *cascade;
}

// The pipeline's steps one by one, to count what each stage leaves.
Counts ourCounts(const cv::Mat& image) {
  // Keep these steps and the places of the laps and counts in line with CvCascade::detect, or the
  // two printed rows no longer compare like with like.
  tovalib::Cascade& c = ourCascade();
  Counts counts;
  StepClock clock{counts.seconds};
  tovalib::ScaledImage s;
  tovalib::firstImageSize(image.cols, image.rows, kParams, s);
  cv::Mat first;
  cv::resize(image, first, cv::Size(s.width, s.height), 0, 0, cv::INTER_LINEAR);
  auto list = tovalib::scanPyramid(*c.stages[0].net, first, kParams);
  counts.scanned = list.size();
  // The scan works on the resized image, while the later stages crop from the original, so the
  // boxes must be mapped back before stage 2.
  tovalib::mapBack(list, s.factor);
  tovalib::keepAboveThreshold(list, c.stages[0].threshold);
  counts.afterStage[0] = list.size();
  clock.lap(0);
  for (std::size_t i = 1; i < 3; ++i) {
    list = tovalib::scoreCandidates(c.stages[i], image, list);
    // Only stage 2 is followed by calibration and suppression; stage 3 goes straight to its
    // threshold. The count is taken after the threshold in both cases.
    if (i < 2) {
      list = tovalib::calibrateCandidates(c.calibration, image, list);
      list = tovalib::suppressPerSize(list, 0.0f, 0.5f);
    }
    tovalib::keepAboveThreshold(list, c.stages[i].threshold);
    counts.afterStage[i] = list.size();
    clock.lap(int(i));
  }
  counts.final = tovalib::suppressByMinArea(list, 0.0f, 0.25f).size();
  clock.lap(3);
  return counts;
}

// --- OpenCV -----------------------------------------------------------------------------------------------

struct CvStage {
  cv::dnn::Net net;
  int side = 0;
  std::vector<float> mean;
  float threshold = 0.0f;
};

CvStage cvStage(const std::string& definition, const std::string& weights, int side, std::vector<float> mean,
                float threshold) {
  CvStage s{cv::dnn::readNetFromCaffe(definition.data(), definition.size(), weights.data(), weights.size()),
            side, std::move(mean), threshold};
  // Pins the run to OpenCV's own CPU code, so that a different default backend cannot change what
  // is compared.
  s.net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  s.net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  return s;
}

// Planar blob as our matToBlob writes it, less `offset` or the mean.
cv::Mat planarBlob(const cv::Mat& image, const std::vector<float>* mean, float offset) {
  const int shape[4] = {1, 3, image.rows, image.cols};
  cv::Mat blob(4, shape, CV_32F);
  float* out = blob.ptr<float>();
  const std::size_t plane = std::size_t(image.rows) * std::size_t(image.cols);
  for (int y = 0; y < image.rows; ++y) {
    const uchar* row = image.ptr<uchar>(y);
    for (int x = 0; x < image.cols; ++x) {
      const std::size_t i = std::size_t(y) * std::size_t(image.cols) + std::size_t(x);
      for (int p = 0; p < 3; ++p) {
        // Plane p takes channel 2 - p, so blue comes first and red last. With offset 100 a red
        // pixel (255, 0, 0) becomes -100, -100, 155 over the three planes. In a 24 x 24 image a
        // plane has 576 elements, so plane 2, row 1, column 2 lands at 1152 + 26 = 1178.
        const std::size_t at = std::size_t(p) * plane + i;
        out[at] = float(row[3 * x + 2 - p]) - (mean ? (*mean)[at] : offset);
      }
    }
  }
  return blob;
}

// The same cascade on OpenCV's importer, fed with the definitions, weights, means and thresholds
// of model(). Network passes, resizing and calibration are done here; the box mapping, thresholds
// and suppression call the library's own functions, so they do not differ between the sides.
struct CvCascade {
  CvStage stages[3];
  CvStage calibration;
  std::vector<tovalib::CalibrationPattern> patterns = tovalib::builtInCalibrationPatterns();

  CvCascade() {
    const auto& r = model().record;
    auto toFloat = [](const std::vector<double>& v) { return std::vector<float>(v.begin(), v.end()); };
    stages[0] = cvStage(r.stageDefinitions[0], model().weights[0], 0, {}, float(r.stageThresholds[0]));
    stages[1] = cvStage(r.stageDefinitions[1], model().weights[1], 24, toFloat(r.stage2Mean),
                        float(r.stageThresholds[1]));
    stages[2] = cvStage(r.stageDefinitions[2], model().weights[2], 48, toFloat(r.stage3Mean),
                        float(r.stageThresholds[2]));
    // The threshold given here is not read; calibrate has its own cut on the pattern score.
    calibration = cvStage(r.calibrationDefinition, model().weights[3], 24, toFloat(r.calibrationMean), 0.0f);
  }

  cv::Mat probsOnCrop(CvStage& s, const cv::Mat& image, const FaceCandidate& c) {
    cv::Mat sized;
    // The box must lie inside the image, as OpenCV rejects a crop that reaches outside. calibrate
    // keeps to this when it moves a box.
    cv::resize(image(cv::Rect(c.x, c.y, c.w, c.h)), sized, cv::Size(s.side, s.side), 0, 0, cv::INTER_LINEAR);
    s.net.setInput(planarBlob(sized, &s.mean, 0.0f));
    return s.net.forward("probs");
  }

  std::vector<FaceCandidate> detect(const cv::Mat& image, Counts* counts) {
    StepClock clock{counts ? counts->seconds : nullptr};
    tovalib::ScaledImage s;
    tovalib::firstImageSize(image.cols, image.rows, kParams, s);
    cv::Mat first;
    cv::resize(image, first, cv::Size(s.width, s.height), 0, 0, cv::INTER_LINEAR);
    std::vector<FaceCandidate> list;
    for (int k = 0; k < kParams.maxLevels; ++k) {
      // Each level is scaled from `first`, not from the level before, so rounding and blur do not
      // add up over the levels.
      const float scale = std::pow(kParams.levelScale, float(k));
      const int w = k == 0 ? first.cols : int(float(first.cols) / scale);
      const int h = k == 0 ? first.rows : int(float(first.rows) / scale);
      // Keeps w - windowSize - 1 and its counterpart for the height above zero, as they are
      // divisors below.
      if (w <= kParams.windowSize + 1 || h <= kParams.windowSize + 1) break;
      // This shares pixels with `first`. For k > 0 the new size makes resize allocate a fresh
      // buffer, so `first` stays intact for the next level.
      cv::Mat level = first;
      if (k > 0) cv::resize(first, level, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
      // The first convolution's response to the constant 100 is taken off, as our first-stage pass does.
      stages[0].net.setInput(planarBlob(level, nullptr, 100.0f));
      const cv::Mat probs = stages[0].net.forward("probs");
      const int g = probs.size[3];
      const int hp = probs.size[2];
      // With a single row or column, rx or ry would be zero and the division back to pixels would
      // fail.
      if (g < 2 || hp < 2) break;
      // Output cells per pixel of window travel. With a window of 12, a level 101 wide and 45
      // columns this is 44 / 88 = 0.5, so column 10 starts at pixel 20 and the last column at 88,
      // its window ending at 100.
      const float rx = float(g - 1) / float(w - kParams.windowSize - 1);
      const float ry = float(hp - 1) / float(h - kParams.windowSize - 1);
      const float* v = probs.ptr<float>();
      const int side = int(float(kParams.windowSize) * scale);
      for (int n = 0; n < g * hp; ++n) {
        const int x0 = int(float(n % g) / rx + 0.5f);
        const int y0 = int(float(n / g) / ry + 0.5f);
        // The output holds the whole plane of class 0 first, so g * hp + n is the class 1 score of
        // cell n. Position and side are multiplied by the level's scale to get coordinates in
        // `first`; mapBack does the rest.
        list.push_back({int(float(x0) * scale), int(float(y0) * scale), side, side, v[g * hp + n]});
      }
    }
    if (counts) counts->scanned = list.size();
    tovalib::mapBack(list, s.factor);
    tovalib::keepAboveThreshold(list, stages[0].threshold);
    if (counts) counts->afterStage[0] = list.size();
    clock.lap(0);
    for (int i = 1; i < 3; ++i) {
      for (FaceCandidate& c : list) c.score = probsOnCrop(stages[i], image, c).ptr<float>()[1];
      if (i < 2) {
        for (FaceCandidate& c : list) calibrate(image, c);
        list = tovalib::suppressPerSize(list, 0.0f, 0.5f);
      }
      tovalib::keepAboveThreshold(list, stages[i].threshold);
      if (counts) counts->afterStage[i] = list.size();
      clock.lap(i);
    }
    list = tovalib::suppressByMinArea(list, 0.0f, 0.25f);
    if (counts) counts->final = list.size();
    clock.lap(3);
    return list;
  }

  void calibrate(const cv::Mat& image, FaceCandidate& c) {
    const cv::Mat probs = probsOnCrop(calibration, image, c);
    const float* v = probs.ptr<float>();
    std::size_t best = 0;
    for (std::size_t i = 1; i < patterns.size(); ++i) {
      // Chosen by absolute value, and a tie keeps the lower index. A negative winner then fails
      // the check below, and the box stays as it was.
      if (std::fabs(v[i]) > std::fabs(v[best])) best = i;
    }
    if (v[best] < 0.1f) return;
    const auto& p = patterns[best];
    // Offsets are in 24ths of the box and use the size before rescaling. For a box at x = 100, 48
    // wide, with dx = 3 and scale 1.25, x becomes 100 - 6 = 94 and the width int(38.4) = 38.
    const int x = c.x - int(float(c.w) * (float(p.dx) / 24.0f));
    const int y = c.y - int(float(c.h) * (float(p.dy) / 24.0f));
    const int w = int(float(c.w) / p.scale);
    const int h = int(float(c.h) / p.scale);
    // A box that would touch or cross the right or bottom edge, or start before 0, is dropped in
    // favour of the old one, so the stage 3 crop stays valid. The score is carried over.
    if (x >= 0 && y >= 0 && x < image.cols - w && y < image.rows - h) c = {x, y, w, h, c.score};
  }
};

CvCascade& cvCascade() {
  static CvCascade c;
  return c;
}

struct Size {
  std::string name;
  int width;
  int height;
};

void BM_Ours(benchmark::State& state, const Size& size) {
  const cv::Mat image = picture(size.width, size.height);
  // Fetched before the loop, so loading the cascade is not part of the timed iterations.
  tovalib::Cascade& cascade = ourCascade();
  std::vector<FaceCandidate> faces;
  for (auto _ : state) {
    cascade.detectInMat(image, kParams, faces);
    benchmark::DoNotOptimize(faces.data());
  }
  state.counters["faces"] = double(faces.size());
}

void BM_OpenCV(benchmark::State& state, const Size& size) {
  const cv::Mat image = picture(size.width, size.height);
  CvCascade& cascade = cvCascade();
  std::vector<FaceCandidate> faces;
  for (auto _ : state) {
    faces = cascade.detect(image, nullptr);
    benchmark::DoNotOptimize(faces.data());
  }
  state.counters["faces"] = double(faces.size());
}

// Prints each row as usual, the ratio table and the candidates per stage.
class RatioReporter : public bench::FastestRunReporter {
 public:
  void PrintSummary(const std::vector<Size>& sizes) const {
    std::printf("\ndetection per image, ours / OpenCV's importer (below 1: ours faster)\n");
    // The size names must equal the suffixes registered in main; a size with no result on either
    // side, for example one filtered out, prints no row.
    for (const Size& s : sizes) PrintRatioRow(s.name, "opencv", 8);
    const auto ours = Seconds("ours/640x480"), theirs = Seconds("opencv/640x480");
    if (ours && theirs)
      bench::SummaryRow("detection per 640x480 image", bench::Duration(*ours),
                        "OpenCV dnn " + bench::Duration(*theirs), *ours / *theirs, "<= 1.0");
    std::printf("\ncandidates per stage (scanned, after stage 1, 2, 3, after the final suppression)\n");
    std::printf("and thread CPU ms per step (fastest of %d): scan, stage 2, stage 3, final suppression\n",
                kStepRuns);
    const char* steps[4] = {"stage 1 scan", "stage 2", "stage 3", "final suppression"};
    for (const Size& s : sizes) {
      const cv::Mat image = picture(s.width, s.height);
      Counts a = ourCounts(image), b;
      cvCascade().detect(image, &b);
      // The first run above counts as one of the kStepRuns. The minimum is taken for each step on
      // its own, so one row may mix runs; the candidate counts come from the first run, as picture
      // and weights are fixed.
      for (int run = 1; run < kStepRuns; ++run) {
        const Counts a2 = ourCounts(image);
        Counts b2;
        cvCascade().detect(image, &b2);
        for (int k = 0; k < 4; ++k) {
          a.seconds[k] = std::min(a.seconds[k], a2.seconds[k]);
          b.seconds[k] = std::min(b.seconds[k], b2.seconds[k]);
        }
      }
      std::printf("  %-8s ours   %6zu %6zu %6zu %6zu %6zu   %8.3f %8.3f %8.3f %8.3f\n", s.name.c_str(),
                  a.scanned, a.afterStage[0], a.afterStage[1], a.afterStage[2], a.final, a.seconds[0] * 1e3,
                  a.seconds[1] * 1e3, a.seconds[2] * 1e3, a.seconds[3] * 1e3);
      std::printf("  %-8s opencv %6zu %6zu %6zu %6zu %6zu   %8.3f %8.3f %8.3f %8.3f\n", s.name.c_str(),
                  b.scanned, b.afterStage[0], b.afterStage[1], b.afterStage[2], b.final, b.seconds[0] * 1e3,
                  b.seconds[1] * 1e3, b.seconds[2] * 1e3, b.seconds[3] * 1e3);
      if (s.name != "640x480") continue;
      // The final suppression is left out of the summary rows; the table above still shows it.
      for (int k = 0; k < 3; ++k) {
        // A step with no measurable time on OpenCV's side would make the ratio divide by zero.
        if (b.seconds[k] <= 0) continue;
        bench::SummaryRow(std::string("detection 640x480, ") + steps[k], bench::Duration(a.seconds[k]),
                          "OpenCV dnn " + bench::Duration(b.seconds[k]), a.seconds[k] / b.seconds[k],
                          "<= 1.0");
      }
    }
  }
  static constexpr int kStepRuns = 5;
};

}  // namespace

int main(int argc, char** argv) {
  // Both libraries are held to one thread before any network runs, so wall time and the per-thread
  // step clock describe the same work.
  openblas_set_num_threads(1);
  cv::setNumThreads(1);
  const std::vector<Size> sizes = {{"640x480", 640, 480}, {"320x240", 320, 240}};
  for (const Size& s : sizes) {
    // The "ours/" and "opencv/" prefixes are the keys under which the reporter looks up its
    // fastest repetitions.
    benchmark::RegisterBenchmark(("ours/" + s.name).c_str(), BM_Ours, s)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    benchmark::RegisterBenchmark(("opencv/" + s.name).c_str(), BM_OpenCV, s)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Must follow the run, which fills the reporter's times; the step counts are measured here,
  // outside the benchmark loop.
  reporter.PrintSummary(sizes);
  benchmark::Shutdown();
  return 0;
}
