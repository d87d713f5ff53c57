// Scale space, gradient records and descriptors of the landmark descent.
#include "sift_extractor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace tovalib {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415925f;
constexpr float kHalfPi = 1.5707963f;
constexpr int kCells = 4;
constexpr int kBins = 8;
constexpr int kOutside = 1000;  // cell index of a pixel that adds to no cell

// out[x] = sum over k of kernel[k] * ext[x + k], summed in increasing k for every x.
void filterLine(const float* ext, const float* kernel, std::size_t n, float* out, std::size_t length) {
    std::fill_n(out, length, 0.0f);
    for (std::size_t k = 0; k < n; ++k) {
        const float tap = kernel[k];
        const float* e = ext + k;
        for (std::size_t x = 0; x < length; ++x) {
            out[x] += tap * e[x];
        }
    }
}

// Rows per task of a filter pass.
constexpr std::size_t kRowsPerTask = 32;

// Rows first into a scratch image, then columns; the column pass runs row by row so that every output
// sample still sums its taps in kernel order. Each pass splits its rows into tasks of kRowsPerTask.
template <std::size_t MaxTaps>
void filterRowsThenColumns(const float* src, std::size_t width, std::size_t height, std::size_t srcStride,
                           const float* kernel, std::size_t n, float* dst, std::size_t dstStride,
                           const ParallelFor& parallel = {}) {
    if (width == 0 || height == 0) {
        return;
    }
    if (n == 0) {
        for (std::size_t y = 0; y < height; ++y) {
            std::fill_n(dst + y * dstStride, width, 0.0f);
        }
        return;
    }
    static_assert(MaxTaps == 0 || MaxTaps % 4 == 1);
    const std::size_t left = n / 2;
    const std::size_t right = n - left - 1;
    std::vector<float, DefaultInitAllocator<float>> rowsDone(width * height);
    const std::size_t tasks = (height + kRowsPerTask - 1) / kRowsPerTask;
    forEachTask(parallel, tasks, [&](std::size_t t) {
        std::vector<float> ext(width + n - 1);
        for (std::size_t y = t * kRowsPerTask; y < std::min(height, (t + 1) * kRowsPerTask); ++y) {
            const float* row = src + y * srcStride;
            std::fill_n(ext.begin(), left, row[0]);
            std::copy_n(row, width, ext.begin() + std::ptrdiff_t(left));
            std::fill_n(ext.begin() + std::ptrdiff_t(left + width), right, row[width - 1]);
            filterLine(ext.data(), kernel, n, &rowsDone[y * width], width);
        }
    });
    const auto lastRow = std::int64_t(height) - 1;
    forEachTask(parallel, tasks, [&](std::size_t t) {
        std::vector<float> sums(width);
        for (std::size_t y = t * kRowsPerTask; y < std::min(height, (t + 1) * kRowsPerTask); ++y) {
            std::fill(sums.begin(), sums.end(), 0.0f);
            for (std::size_t k = 0; k < n; ++k) {
                const auto r = std::clamp<std::int64_t>(std::int64_t(y + k) - std::int64_t(left), 0, lastRow);
                const float tap = kernel[k];
                const float* in = &rowsDone[std::size_t(r) * width];
                for (std::size_t x = 0; x < width; ++x) {
                    sums[x] += tap * in[x];
                }
            }
            std::copy(sums.begin(), sums.end(), dst + y * dstStride);
        }
    });
}

void filterImage(const float* src, std::size_t width, std::size_t height, std::size_t stride, const float* kernel,
                 std::size_t n, float* dst, const ParallelFor& parallel) {
    if (parallel && n > 1) {
        // The fixed-length variants below compute the same sums.
        filterRowsThenColumns<0>(src, width, height, stride, kernel, n, dst, stride, parallel);
    } else if (n == 1) {
        filterScale(src, width, height, stride, kernel, n, dst, stride);
    } else if (n >= 2 && n <= 5) {
        filterSeparable5(src, width, height, stride, kernel, n, dst, stride);
    } else if (n >= 6 && n <= 9) {
        filterSeparable9(src, width, height, stride, kernel, n, dst, stride);
    } else if (n >= 10 && n <= 13) {
        filterSeparable13(src, width, height, stride, kernel, n, dst, stride);
    } else if (n >= 14 && n <= 17) {
        filterSeparable17(src, width, height, stride, kernel, n, dst, stride);
    } else {
        filterSeparable(src, width, height, stride, kernel, n, dst, stride);
    }
}

// Integer power by repeated squaring, in float.
float powInt(float base, int exponent) {
    float result = 1.0f;
    while (exponent > 0) {
        if (exponent & 1) {
            result *= base;
        }
        base *= base;
        exponent >>= 1;
    }
    return result;
}

}  // namespace

void filterSeparable(const float* src, std::size_t width, std::size_t height, std::size_t srcStride,
                     const float* kernel, std::size_t n, float* dst, std::size_t dstStride) {
    filterRowsThenColumns<0>(src, width, height, srcStride, kernel, n, dst, dstStride);
}

void filterScale(const float* src, std::size_t width, std::size_t height, std::size_t srcStride,
                 const float* kernel, std::size_t n, float* dst, std::size_t dstStride) {
    if (n != 1) {
        filterSeparable(src, width, height, srcStride, kernel, n, dst, dstStride);
        return;
    }
    const float scale = kernel[0] * kernel[0];
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            dst[y * dstStride + x] = src[y * srcStride + x] * scale;
        }
    }
}

#define TOVA_FIXED_FILTER(name, taps)                                                                          \
    void name(const float* src, std::size_t width, std::size_t height, std::size_t srcStride,                  \
              const float* kernel, std::size_t n, float* dst, std::size_t dstStride) {                         \
        if (n > (taps)) {                                                                                      \
            filterSeparable(src, width, height, srcStride, kernel, n, dst, dstStride);                         \
            return;                                                                                            \
        }                                                                                                      \
        filterRowsThenColumns<(taps)>(src, width, height, srcStride, kernel, n, dst, dstStride);               \
    }
TOVA_FIXED_FILTER(filterSeparable5, 5)
TOVA_FIXED_FILTER(filterSeparable9, 9)
TOVA_FIXED_FILTER(filterSeparable13, 13)
TOVA_FIXED_FILTER(filterSeparable17, 17)
#undef TOVA_FIXED_FILTER

std::vector<float> gaussianKernel(float sigma) {
    if (!(sigma > 0.0f) || !std::isfinite(sigma)) {
        return {1.0f};
    }
    const auto radius = std::size_t(double(sigma) * 3.5 + 0.5);
    const double d = 1.0 / (double(sigma) * std::sqrt(2.0));
    std::vector<float> taps(2 * radius + 1);
    taps[radius] = float(std::erf(0.5 * d) - std::erf(-0.5 * d));
    for (std::size_t i = 1; i <= radius; ++i) {
        const double di = double(i);
        const double tap = di * d < 2.5 ? std::erf((di + 0.5) * d) - std::erf((di - 0.5) * d)
                                        : std::erfc((di - 0.5) * d) - std::erfc((di + 0.5) * d);
        taps[radius - i] = float(tap);
        taps[radius + i] = float(tap);
    }
    double sum = 0.0;
    for (const float t : taps) {
        sum += t;
    }
    const auto total = float(sum);
    for (float& t : taps) {
        t /= total;
    }
    return taps;
}

float fastAtan2(float y, float x) {
    if (x == 0.0f) {
        if (y == 0.0f) {
            return 0.0f;
        }
        return y < 0.0f ? -kHalfPi : kHalfPi;
    }
    const float z = y / x;
    if (std::fabs(z) <= 1.0f) {
        float a = z / (1.0f + 0.28f * z * z);
        if (x < 0.0f) {
            a = y < 0.0f ? a - kPi : a + kPi;
        }
        return a;
    }
    float a = kHalfPi - z / (z * z + 0.28f);
    if (y < 0.0f) {
        a -= kPi;
    }
    return a;
}

namespace {

// A pixel's cell position along one axis: floor of the position in cell units, kOutside when the pixel
// adds to no cell, and the weights of that cell and the next.
struct Axis {
    int cell;
    float near;  // 1 - fraction
    float far;   // fraction
};

// Eight floats, one cell's orientation bins.
using Bins = float __attribute__((vector_size(32)));
using BinMask = std::int32_t __attribute__((vector_size(32)));

// Cells of the histogram while it is summed: the 4 x 4 grid with one more on every side, where the
// contributions of pixels at the grid's edge that fall outside it go and are dropped.
constexpr int kPaddedCells = kCells + 2;

// Adds the pixels of one image row, columns [0, count), to the padded histogram. Each bin receives the
// same products in the same order as a pixel-by-pixel sum; a pixel's other bins receive +0, which leaves
// the non-negative sums as they are. The four cells a run of pixels of one column cell touches are
// summed in registers. (Variant only tells the instances apart.)
template <int Variant>
__attribute__((always_inline)) inline void addRowTo(const GradientRecord* records, const Axis* columns, std::size_t count, const Axis& row, float* padded) {
    const Bins lanes = {0, 1, 2, 3, 4, 5, 6, 7};
    const Bins ones = {1, 1, 1, 1, 1, 1, 1, 1};
    const int top = row.cell + 3;
    std::size_t i = 0;
    while (i < count) {
        const int cx = columns[i].cell;
        float* topLeft = padded + std::size_t((top * kPaddedCells + cx + 3) * kBins);
        float* bottomLeft = topLeft + kPaddedCells * kBins;
        Bins tl, tr, bl, br;
        std::memcpy(&tl, topLeft, sizeof tl);
        std::memcpy(&tr, topLeft + kBins, sizeof tr);
        std::memcpy(&bl, bottomLeft, sizeof bl);
        std::memcpy(&br, bottomLeft + kBins, sizeof br);
        for (; i < count && columns[i].cell == cx; ++i) {
            const GradientRecord& r = records[i];
            if (r.magnitude == 0.0f) {
                continue;
            }
            const Axis& col = columns[i];
            const float b = r.magnitude * r.binWeight;
            const BinMask atBin = lanes == float(r.bin);
            const BinMask atNeighbour = lanes == float(r.neighbourBin);
            const Bins ratio = Bins{} + r.neighbourRatio;
            const Bins pattern = (Bins)(((BinMask)ones & atBin) | ((BinMask)ratio & atNeighbour));
            const float left = b * col.near;
            const float right = b * col.far;
            tl += (Bins{} + left * row.near) * pattern;
            tr += (Bins{} + right * row.near) * pattern;
            bl += (Bins{} + left * row.far) * pattern;
            br += (Bins{} + right * row.far) * pattern;
        }
        std::memcpy(topLeft, &tl, sizeof tl);
        std::memcpy(topLeft + kBins, &tr, sizeof tr);
        std::memcpy(bottomLeft, &bl, sizeof bl);
        std::memcpy(bottomLeft + kBins, &br, sizeof br);
    }
}

// The same sums with the wider registers where the processor has them. Chosen at the first call rather
// than by the loader, whose early resolver call would run before sanitizer runtimes are set up.
__attribute__((target("avx2"))) void addRowWide(const GradientRecord* records, const Axis* columns, std::size_t count,
                                                 const Axis& row, float* padded) {
    addRowTo<1>(records, columns, count, row, padded);
}

void addRowNarrow(const GradientRecord* records, const Axis* columns, std::size_t count, const Axis& row,
                  float* padded) {
    addRowTo<0>(records, columns, count, row, padded);
}

void addRow(const GradientRecord* records, const Axis* columns, std::size_t count, const Axis& row, float* padded) {
    static const auto chosen = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? &addRowWide : &addRowNarrow;
    }();
    chosen(records, columns, count, row, padded);
}

}  // namespace

SiftExtractor::SiftExtractor(std::uint64_t width, std::uint64_t height, std::uint64_t levelsPerOctave)
    : width_(width),
      height_(height),
      levelsPerOctave_(std::max<std::uint64_t>(levelsPerOctave, 1)),
      levelRatio_(float(std::pow(2.0, 1.0 / double(levelsPerOctave_)))) {}

void SiftExtractor::allocate() {
    const std::size_t count = levelsPerOctave_ + 3;
    levels_.assign(count, std::vector<float>(width_ * height_));
    gradients_.assign(count, {});
    gradientsReady_.assign(count, 0);
}

void SiftExtractor::buildBaseLevel(std::uint64_t width, std::uint64_t height, const std::uint8_t* pixels) {
    if (width != width_ || height != height_ || levels_.empty()) {
        throw std::invalid_argument("SiftExtractor::buildBaseLevel: image size differs from the extractor's");
    }
    std::vector<float>& base = levels_[0];
    for (std::size_t i = 0; i < base.size(); ++i) {
        base[i] = float(pixels[i]) / 255.0f;
    }
    const std::vector<float> kernel =
        gaussianKernel(std::sqrt(baseSigma * baseSigma - nominalSigma * nominalSigma));
    filterImage(base.data(), width_, height_, width_, kernel.data(), kernel.size(), base.data(), parallel_);
    std::fill(gradientsReady_.begin(), gradientsReady_.end(), std::uint8_t{0});
}

void SiftExtractor::buildLevels() {
    const float k = levelRatio_;
    float sigma = std::sqrt(k * k - 1.0f) * baseSigma;
    for (std::size_t j = 0; j + 1 < levels_.size(); ++j) {
        const std::vector<float> kernel = gaussianKernel(sigma);
        filterImage(levels_[j].data(), width_, height_, width_, kernel.data(), kernel.size(), levels_[j + 1].data(),
                    parallel_);
        gradientsReady_[j + 1] = 0;
        sigma *= k;
    }
}

bool SiftExtractor::fits(std::uint64_t width, std::uint64_t height, std::uint64_t levelsPerOctave) const {
    return width == width_ && height == height_ && std::max<std::uint64_t>(levelsPerOctave, 1) == levelsPerOctave_ &&
           levels_.size() == levelsPerOctave_ + 3;
}

const GradientRecords& SiftExtractor::gradients(std::size_t j) const {
    static const GradientRecords none;
    return gradientsReady_[j] != 0 ? gradients_[j] : none;
}

void SiftExtractor::computeGradients(std::size_t j) {
    if (j >= levels_.size() || gradientsReady_[j] != 0 || width_ < 3 || height_ < 3) {
        return;
    }
    const std::vector<float>& l = levels_[j];
    GradientRecords& records = gradients_[j];
    records.resize(width_ * height_);
    // The border rows and columns have no gradient: zero records, which descriptors skip.
    std::fill_n(records.begin(), width_, GradientRecord{});
    std::fill_n(records.begin() + std::ptrdiff_t((height_ - 1) * width_), width_, GradientRecord{});
    for (std::size_t y = 1; y + 1 < height_; ++y) {
        records[y * width_] = GradientRecord{};
        records[y * width_ + width_ - 1] = GradientRecord{};
        for (std::size_t x = 1; x + 1 < width_; ++x) {
            const std::size_t i = y * width_ + x;
            const float dx = l[i + 1] - l[i - 1];
            const float dy = l[i + width_] - l[i - width_];
            GradientRecord& r = records[i];
            if (dx == 0.0f && dy == 0.0f) {
                r = GradientRecord{};  // no gradient (the zero border): a zero record
                continue;
            }
            r.magnitude = std::sqrt(dx * dx + dy * dy);
            float a = fastAtan2(dy, dx);
            while (a < 0.0f) {
                a += kTwoPi;
            }
            const float a8 = a * 8.0f / kTwoPi;
            const int h = std::min(int(a8 + 0.5f), kBins);
            r.bin = std::uint8_t(h == kBins ? 0 : h);
            if (a8 > float(h)) {
                r.neighbourWeight = a8 - float(h);
                r.neighbourBin = std::uint8_t((r.bin + 1) % kBins);
            } else {
                r.neighbourWeight = float(h) - a8;
                r.neighbourBin = std::uint8_t((r.bin + kBins - 1) % kBins);
            }
            r.binWeight = 1.0f - r.neighbourWeight;
            r.neighbourRatio = r.neighbourWeight / (r.binWeight + 0.000001f);
        }
    }
    gradientsReady_[j] = 1;
}

void SiftExtractor::describe(float x, float y, float scale, std::uint8_t* descriptor, float& norm) {
    std::fill_n(descriptor, kDescriptorLength, std::uint8_t{0});
    norm = 0.0f;
    // Beyond this a point sees nothing of the image, and its coordinates would not fit an integer.
    constexpr double kFar = 1e9;
    if (!(std::fabs(double(x)) < kFar && std::fabs(double(y)) < kFar && std::fabs(double(scale)) < kFar) ||
        levels_.empty()) {
        return;
    }
    const auto xi = std::int64_t(double(x) + 0.5);
    const auto yi = std::int64_t(double(y) + 0.5);
    const auto lastLevel = std::int64_t(levels_.size()) - 1;
    const auto f = int(std::clamp<std::int64_t>(std::int64_t(double(scale) + 0.5), 0, lastLevel));
    const float cell = powInt(levelRatio_, f) * baseSigma * binSizeFactor;
    const auto radius = std::int64_t(double(cell) * std::sqrt(2.0) * 4.0 * 0.5 + 0.5);
    computeGradients(std::size_t(f));
    const GradientRecords& g = gradients(std::size_t(f));
    if (g.empty()) {
        return;
    }
    const auto w = std::int64_t(width_);
    const auto h = std::int64_t(height_);
    const std::int64_t dxLo = std::max(-radius, 1 - xi);
    const std::int64_t dxHi = std::min(radius, w - xi - 2);
    const std::int64_t dyLo = std::max(-radius, 1 - yi);
    const std::int64_t dyHi = std::min(radius, h - yi - 2);
    const float offsetX = float(xi) - x;
    const float offsetY = float(yi) - y;

    // A pixel's cell position depends on its column and row separately; pixels whose cells all lie
    // outside the 4 x 4 grid add nothing and are skipped, as are pixels without gradient.
    const auto axis = [&](std::int64_t d, float offset) {
        const float c = (float(d) + offset) / cell - 0.5f;
        const float b = std::floor(c);
        const float f = c - b;
        return Axis{b < -3.0f || b > 1.0f ? kOutside : int(b), 1.0f - f, f};
    };
    // The cell grows with the column, so the columns that count are one run.
    thread_local std::vector<Axis> columns;
    columns.clear();
    std::int64_t firstColumn = dxHi + 1;
    for (std::int64_t dx = dxLo; dx <= dxHi; ++dx) {
        const Axis a = axis(dx, offsetX);
        if (a.cell == kOutside) {
            if (!columns.empty()) {
                break;
            }
            continue;
        }
        if (columns.empty()) {
            firstColumn = dx;
        }
        columns.push_back(a);
    }

    std::array<float, kPaddedCells * kPaddedCells * kBins> padded{};
    for (std::int64_t dy = dyLo; dy <= dyHi && !columns.empty(); ++dy) {
        const Axis row = axis(dy, offsetY);
        if (row.cell == kOutside) {
            continue;
        }
        addRow(&g[std::size_t((yi + dy) * w + (xi + firstColumn))], columns.data(), columns.size(), row,
               padded.data());
    }
    std::array<float, kDescriptorLength> hist{};
    for (int cy = 0; cy < kCells; ++cy) {
        for (int cx = 0; cx < kCells; ++cx) {
            std::copy_n(&padded[std::size_t(((cy + 1) * kPaddedCells + cx + 1) * kBins)], kBins,
                        &hist[std::size_t((cy * kCells + cx) * kBins)]);
        }
    }

    float sum = 0.0f;
    for (const float v : hist) {
        sum += v * v;
    }
    const float first = std::sqrt(sum);
    if (first <= 0.5f) {
        return;
    }
    norm = first;
    float clampedSum = 0.0f;
    for (float& v : hist) {
        v = std::min(v / first, descriptorClamp);
        clampedSum += v * v;
    }
    const float second = std::sqrt(clampedSum);
    for (std::size_t i = 0; i < kDescriptorLength; ++i) {
        const float v = hist[i] / second * 255.0f + 0.5f;
        descriptor[i] = std::uint8_t(std::min(v, 255.0f));
    }
}

}  // namespace tovalib
