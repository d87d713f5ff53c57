// Milliseconds per face of align68Points on a 640 x 480 image, beside dlib's 68-point shape predictor on
// the same face in the same run. Speed only, and two different methods: ours is the nine-start
// gradient-descriptor descent with a synthetic model of full size (no trained one exists), dlib's is its
// trained ensemble of regression trees; both find 68 points, not the same ones. Each runs in
// repetitions; the fastest repetition stands for it.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <dlib/image_processing.h>
#include <dlib/matrix.h>
#include <dlib/pixel.h>

#include "common/fastest_runs.h"
#include "common/summary.h"
#include "landmark_alignment.h"
#include "tova.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kPoints = 68;
constexpr int kIterations = 5;
const tovalib::Rectangle<float> kFace{220, 130, 420, 330};

struct Writer {
  std::ofstream out;
  template <typename T>
  void put(T v) {
    out.write(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void floats(const std::vector<float>& v) {
    out.write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size() * 4));
  }
  void matrix(std::int64_t rows, std::int64_t cols, const std::vector<float>& values) {
    put(rows);
    put(cols);
    floats(values);
  }
};

// A model of the real sizes: 68 points, five iterations of 8704 x 136 regressors with small random weights.
std::string writeModel(const std::string& dir) {
  const std::string name = "bench-landmarks.bin";
  Writer w{std::ofstream(dir + "/" + name, std::ios::binary)};
  std::mt19937 rng(1);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  w.put<std::int32_t>(0);  // auxiliary matrices
  w.put<std::int32_t>(0);  // biases
  std::vector<float> mean;
  for (int k = 0; k < kPoints; ++k) {
    mean.push_back(0.15f + 0.7f * float(k % 9) / 8.0f);
    mean.push_back(0.1f + 0.6f * float(k / 9) / 7.0f);
  }
  w.put<std::int32_t>(std::int32_t(mean.size()));
  w.floats(mean);
  w.put<std::int32_t>(0);  // auxiliary shape
  w.put<std::int32_t>(kIterations);
  const std::int64_t d = 128 * kPoints;
  const std::int64_t l = 2 * kPoints;
  for (int j = 0; j < kIterations; ++j) {
    w.matrix(1, d, std::vector<float>(std::size_t(d), 0.05f));
    std::vector<float> projection(std::size_t(d * l));
    for (float& v : projection) v = noise(rng);
    w.matrix(d, l, projection);
  }
  const std::vector<std::int32_t> scales = {2, 2, 1, 1, 0, 0, 0, 0, 0, 0};
  w.put<std::int32_t>(std::int32_t(scales.size()));
  for (const auto s : scales) w.put(s);
  for (const std::int32_t v : {0, 1, 3, 100}) w.put(v);
  return name;
}

struct Scene {
  Scene() : pixels(std::size_t(kWidth) * kHeight * 3) {
    // A bright oval face with darker eyes and mouth on a textured background.
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        float v = 90.0f + 40.0f * std::sin(0.05f * float(x)) * std::cos(0.04f * float(y));
        const float fx = (float(x) - 320.0f) / 95.0f, fy = (float(y) - 235.0f) / 120.0f;
        if (fx * fx + fy * fy < 1.0f) v = 190.0f;
        for (const auto& [cx, cy, r] :
             {std::tuple{285.0f, 200.0f, 14.0f}, {355.0f, 200.0f, 14.0f}, {320.0f, 290.0f, 22.0f}}) {
          if (std::hypot(float(x) - cx, (float(y) - cy) * 2.0f) < r) v = 50.0f;
        }
        std::uint8_t* p = &pixels[(std::size_t(y) * kWidth + std::size_t(x)) * 3];
        p[0] = std::uint8_t(v);
        p[1] = std::uint8_t(v * 0.8f);
        p[2] = std::uint8_t(v * 0.7f);
      }
    }
    dlibImage.set_size(kHeight, kWidth);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const std::uint8_t* p = &pixels[(std::size_t(y) * kWidth + std::size_t(x)) * 3];
        dlibImage(y, x) = dlib::rgb_pixel(p[0], p[1], p[2]);
      }
  }
  std::vector<std::uint8_t> pixels;
  dlib::matrix<dlib::rgb_pixel> dlibImage;
};

const Scene& scene() {
  static const Scene s;
  return s;
}

void BM_Tova_align68Points(benchmark::State& state) {
  const tovalib::Image image{kWidth, kHeight, 0, scene().pixels.data()};
  std::vector<float> points;
  for (auto _ : state) {
    if (tovalib::align68Points(image, kFace, points) != tovalib::STATUS_OK) {
      state.SkipWithError("align68Points failed");
      break;
    }
    benchmark::DoNotOptimize(points.data());
  }
}

// The same with the starts spread over a few threads (the result is the same).
constexpr unsigned kParallelThreads = 3;
void BM_Tova_align68Points_Parallel(benchmark::State& state) {
  tovalib::setDescentThreads(kParallelThreads);
  BM_Tova_align68Points(state);
  tovalib::setDescentThreads(1);
}

void BM_Dlib_shape_predictor68(benchmark::State& state) {
  static dlib::shape_predictor predictor = [] {
    dlib::shape_predictor p;
    dlib::deserialize(TOVA_DLIB_MODEL) >> p;
    return p;
  }();
  const dlib::rectangle face(long(kFace.left), long(kFace.top), long(kFace.right), long(kFace.bottom));
  for (auto _ : state) {
    const dlib::full_object_detection shape = predictor(scene().dlibImage, face);
    benchmark::DoNotOptimize(shape.part(0));
  }
}

BENCHMARK(BM_Tova_align68Points)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Tova_align68Points_Parallel)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_Dlib_shape_predictor68)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  // One face on one thread on both sides: dlib's predictor runs single-threaded, and BLAS threads only
  // contend for the cores on a busy machine for products this small.
  openblas_set_num_threads(1);
  std::string dir = (std::filesystem::temp_directory_path() / "tova-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr || tovalib::loadSDMModel(dir, writeModel(dir)) != tovalib::STATUS_OK) {
    std::fprintf(stderr, "bench_landmark: could not write or load the landmark model\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  bench::FastestRunReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  tovalib::unloadSDMModel();
  std::filesystem::remove_all(dir);

  const auto tova = reporter.Seconds("BM_Tova_align68Points");
  const auto dlibRun = reporter.Seconds("BM_Dlib_shape_predictor68");
  if (tova && dlibRun && *dlibRun > 0.0) {
    std::printf(
        "align68Points (nine-start descent, synthetic full-size model): %.3f ms per face; dlib shape "
        "predictor (trained tree ensemble): %.3f ms per face; ratio %.2f (fastest repetitions)\n",
        *tova * 1e3, *dlibRun * 1e3, *tova / *dlibRun);
    bench::SummaryRow("68-point alignment per face, one thread", bench::Duration(*tova),
                      "dlib trees " + bench::Duration(*dlibRun), *tova / *dlibRun, "<= 2");
  }
  const auto parallel = reporter.Seconds("BM_Tova_align68Points_Parallel");
  if (parallel && dlibRun && *dlibRun > 0.0) {
    std::printf("align68Points with the starts on %u threads: %.3f ms per face; ratio to dlib %.2f\n",
                kParallelThreads, *parallel * 1e3, *parallel / *dlibRun);
    bench::SummaryRow("68-point alignment, starts on 3 threads", bench::Duration(*parallel),
                      "dlib trees " + bench::Duration(*dlibRun), *parallel / *dlibRun, "<= 1");
  }
  if (parallel && tova && *tova > 0.0) {
    bench::SummaryRow("68-point alignment, 3 threads vs one", bench::Duration(*parallel),
                      "one thread " + bench::Duration(*tova), *parallel / *tova, "<= 0.5");
  }
  benchmark::Shutdown();
  return 0;
}
