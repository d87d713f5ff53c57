// Scale space, gradient records and descriptors of the landmark descent.
#include "sift_extractor.h"

#include <algorithm>
#include <array>
#include <cmath>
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

// Rows first into a scratch image, then columns; the column pass runs row by row so that every output
// sample still sums its taps in kernel order.
template <std::size_t MaxTaps>
void filterRowsThenColumns(const float* src, std::size_t width, std::size_t height, std::size_t srcStride,
                           const float* kernel, std::size_t n, float* dst, std::size_t dstStride) {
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
    std::vector<float> rowsDone(width * height);
    std::vector<float> ext(width + n - 1);
    for (std::size_t y = 0; y < height; ++y) {
        const float* row = src + y * srcStride;
        std::fill_n(ext.begin(), left, row[0]);
        std::copy_n(row, width, ext.begin() + std::ptrdiff_t(left));
        std::fill_n(ext.begin() + std::ptrdiff_t(left + width), right, row[width - 1]);
        filterLine(ext.data(), kernel, n, &rowsDone[y * width], width);
    }
    std::vector<float> sums(width);
    const auto lastRow = std::int64_t(height) - 1;
    for (std::size_t y = 0; y < height; ++y) {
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
}

void filterImage(const float* src, std::size_t width, std::size_t height, std::size_t stride, const float* kernel,
                 std::size_t n, float* dst) {
    if (n == 1) {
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

SiftExtractor::SiftExtractor(std::uint64_t width, std::uint64_t height, std::uint64_t levelsPerOctave)
    : width_(width),
      height_(height),
      levelsPerOctave_(std::max<std::uint64_t>(levelsPerOctave, 1)),
      levelRatio_(float(std::pow(2.0, 1.0 / double(levelsPerOctave_)))) {}

void SiftExtractor::allocate() {
    const std::size_t count = levelsPerOctave_ + 3;
    levels_.assign(count, std::vector<float>(width_ * height_));
    gradients_.assign(count, {});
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
    filterImage(base.data(), width_, height_, width_, kernel.data(), kernel.size(), base.data());
    for (auto& g : gradients_) {
        g.clear();
    }
}

void SiftExtractor::buildLevels() {
    const float k = levelRatio_;
    float sigma = std::sqrt(k * k - 1.0f) * baseSigma;
    for (std::size_t j = 0; j + 1 < levels_.size(); ++j) {
        const std::vector<float> kernel = gaussianKernel(sigma);
        filterImage(levels_[j].data(), width_, height_, width_, kernel.data(), kernel.size(), levels_[j + 1].data());
        gradients_[j + 1].clear();
        sigma *= k;
    }
}

void SiftExtractor::computeGradients(std::size_t j) {
    if (j >= levels_.size() || !gradients_[j].empty() || width_ < 3 || height_ < 3) {
        return;
    }
    const std::vector<float>& l = levels_[j];
    std::vector<GradientRecord> records(width_ * height_, GradientRecord{});
    for (std::size_t y = 1; y + 1 < height_; ++y) {
        for (std::size_t x = 1; x + 1 < width_; ++x) {
            const std::size_t i = y * width_ + x;
            const float dx = l[i + 1] - l[i - 1];
            const float dy = l[i + width_] - l[i - width_];
            if (dx == 0.0f && dy == 0.0f) {
                continue;  // no gradient (the zero border): a zero record, which descriptors skip
            }
            GradientRecord& r = records[i];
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
    gradients_[j] = std::move(records);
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
    const std::vector<GradientRecord>& g = gradients_[std::size_t(f)];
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
    struct Axis {
        int cell;     // floor of the position in cell units, -3 to 1 when the pixel counts
        float near;   // weight of `cell`: 1 - fraction
        float far;    // weight of `cell` + 1: fraction
    };
    const auto axis = [&](std::int64_t d, float offset) {
        const float c = (float(d) + offset) / cell - 0.5f;
        const float b = std::floor(c);
        const float f = c - b;
        return Axis{b < -3.0f || b > 1.0f ? kOutside : int(b), 1.0f - f, f};
    };
    thread_local std::vector<Axis> columns;
    columns.clear();
    for (std::int64_t dx = dxLo; dx <= dxHi; ++dx) {
        columns.push_back(axis(dx, offsetX));
    }

    std::array<float, kDescriptorLength> hist{};
    const auto add = [&hist](int cx, int cy, const GradientRecord& r, float weight) {
        float* bins = &hist[std::size_t((cy + 2) * kCells * kBins + (cx + 2) * kBins)];
        bins[r.bin] += weight;
        bins[r.neighbourBin] += weight * r.neighbourRatio;
    };
    for (std::int64_t dy = dyLo; dy <= dyHi; ++dy) {
        const Axis row = axis(dy, offsetY);
        if (row.cell == kOutside) {
            continue;
        }
        const bool top = row.cell >= -2;
        const bool bottom = row.cell <= 0;
        const GradientRecord* records = &g[std::size_t((yi + dy) * w + (xi + dxLo))];
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const GradientRecord& r = records[i];
            const Axis col = columns[i];
            if (r.magnitude == 0.0f || col.cell == kOutside) {
                continue;
            }
            const float b = r.magnitude * r.binWeight;
            const bool left = col.cell >= -2;
            const bool right = col.cell <= 0;
            if (left && top) add(col.cell, row.cell, r, b * col.near * row.near);
            if (right && top) add(col.cell + 1, row.cell, r, b * col.far * row.near);
            if (left && bottom) add(col.cell, row.cell + 1, r, b * col.near * row.far);
            if (right && bottom) add(col.cell + 1, row.cell + 1, r, b * col.far * row.far);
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
