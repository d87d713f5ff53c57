// Scale space, gradient records and descriptors of the landmark descent.
#include "sift_extractor.h"

#include "float_lanes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <immintrin.h>

// Everything that passes vectors by value is inlined into the register-width variants, so the ABI of a
// vector return between separately compiled functions never arises.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tovalib {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415925f;
constexpr float kHalfPi = 1.5707963f;
constexpr int kCells = 4;
constexpr int kBins = 8;
constexpr int kOutside = 1000;  // cell index of a pixel that adds to no cell
constexpr std::size_t kGroup = 8;  // descriptors normalised together, one per lane of Bins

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
using Bins = Float8;
using BinIndex = Int8Lanes;

__attribute__((always_inline)) inline Bins loadBins(const float* p) { return load8(p); }
__attribute__((always_inline)) inline void storeBins(float* p, const Bins& v) { store8(p, v); }

// Cells of the histogram while it is summed: the 4 x 4 grid with one more on every side, where the
// contributions of pixels at the grid's edge that fall outside it go and are dropped.
constexpr int kPaddedCells = kCells + 2;

// The columns of one descriptor window that add to its cells, one entry per column.
struct Columns {
    std::vector<int> cell;
    std::vector<float> near;
    std::vector<float> far;
    std::vector<std::size_t> runEnds;  // one past the last column of each run of one cell
    // Per-pixel weights of the row being added, for its top-left, top-right, bottom-left and
    // bottom-right cells.
    std::vector<float> weights[4];

    void clear() {
        cell.clear();
        near.clear();
        far.clear();
        runEnds.clear();
    }
    void push(const Axis& a) {
        if (!cell.empty() && cell.back() != a.cell) {
            runEnds.push_back(cell.size());
        }
        cell.push_back(a.cell);
        near.push_back(a.near);
        far.push_back(a.far);
    }
};

// Adds the pixels of one image row, columns [0, count), to the padded histogram. Each bin receives the
// same products in the same order as a pixel-by-pixel sum; a pixel's other bins receive +0, which leaves
// the non-negative sums as they are. The products are formed for eight pixels at a time, and the four
// cells a run of pixels of one column cell touches are summed in registers. (Variant only tells the
// instances apart.)
template <int Variant>
__attribute__((always_inline)) inline void addRowTo(const float* weights, const float* patterns, Columns& columns,
                                                    const Axis& row, float* padded) {
    const std::size_t count = columns.cell.size();
    float* tlw = columns.weights[0].data();
    float* trw = columns.weights[1].data();
    float* blw = columns.weights[2].data();
    float* brw = columns.weights[3].data();
    const float* nearw = columns.near.data();
    const float* farw = columns.far.data();
    std::size_t i = 0;
    for (; i + kBins <= count; i += kBins) {
        const Bins b = loadBins(weights + i);
        const Bins left = b * loadBins(nearw + i);
        const Bins right = b * loadBins(farw + i);
        storeBins(tlw + i, left * row.near);
        storeBins(trw + i, right * row.near);
        storeBins(blw + i, left * row.far);
        storeBins(brw + i, right * row.far);
    }
    for (; i < count; ++i) {
        const float left = weights[i] * nearw[i];
        const float right = weights[i] * farw[i];
        tlw[i] = left * row.near;
        trw[i] = right * row.near;
        blw[i] = left * row.far;
        brw[i] = right * row.far;
    }

    const int* cells = columns.cell.data();
    float* top = padded + std::size_t((row.cell + 3) * kPaddedCells * kBins);
    float* bottom = top + kPaddedCells * kBins;
    int cx = cells[0];
    Bins tl = loadBins(top + (cx + 3) * kBins);
    Bins tr = loadBins(top + (cx + 4) * kBins);
    Bins bl = loadBins(bottom + (cx + 3) * kBins);
    Bins br = loadBins(bottom + (cx + 4) * kBins);
    i = 0;
    for (std::size_t run = 0;; ++run) {
        const std::size_t end = columns.runEnds[run];
        for (; i < end; ++i) {
            const Bins pattern = loadBins(patterns + i * kBins);
            tl += splat(tlw[i]) * pattern;
            tr += splat(trw[i]) * pattern;
            bl += splat(blw[i]) * pattern;
            br += splat(brw[i]) * pattern;
        }
        if (end == count) {
            break;
        }
        storeBins(top + (cx + 3) * kBins, tl);
        storeBins(bottom + (cx + 3) * kBins, bl);
        if (cells[end] != cx + 1) {
            storeBins(top + (cx + 4) * kBins, tr);
            storeBins(bottom + (cx + 4) * kBins, br);
            cx = cells[end];
            tl = loadBins(top + (cx + 3) * kBins);
            bl = loadBins(bottom + (cx + 3) * kBins);
        } else {
            cx = cells[end];
            tl = tr;
            bl = br;
        }
        tr = loadBins(top + (cx + 4) * kBins);
        br = loadBins(bottom + (cx + 4) * kBins);
    }
    storeBins(top + (cx + 3) * kBins, tl);
    storeBins(bottom + (cx + 3) * kBins, bl);
    storeBins(top + (cx + 4) * kBins, tr);
    storeBins(bottom + (cx + 4) * kBins, br);
}

// The same sums with the wider registers where the processor has them. Chosen at the first call rather
// than by the loader, whose early resolver call would run before sanitizer runtimes are set up.
__attribute__((target("avx2"))) void addRowWide(const float* weights, const float* patterns, Columns& columns,
                                                 const Axis& row, float* padded) {
    addRowTo<1>(weights, patterns, columns, row, padded);
}

void addRowNarrow(const float* weights, const float* patterns, Columns& columns, const Axis& row, float* padded) {
    addRowTo<0>(weights, patterns, columns, row, padded);
}

bool wideRegisters() {
    static const bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return wide;
}

void addRow(const float* weights, const float* patterns, Columns& columns, const Axis& row, float* padded) {
    (wideRegisters() ? addRowWide : addRowNarrow)(weights, patterns, columns, row, padded);
}

// A pixel's gradient from the differences of its neighbours along x and y.
GradientRecord gradientRecord(float dx, float dy) {
    GradientRecord r{};
    if (dx == 0.0f && dy == 0.0f) {
        return r;  // no gradient (the zero border): a zero record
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
    return r;
}

// The compact form of pixels [first, last) of one row from the differences of their neighbours; `above`,
// `row` and `below` point at the row's pixel 0 and its neighbours in the rows around it.
struct GradientRow {
    const float* above;
    const float* row;
    const float* below;
    float* weights;
    float* patterns;
};

void compactPixel(const GradientRow& g, std::size_t x) {
    const GradientRecord r = gradientRecord(g.row[x + 1] - g.row[x - 1], g.below[x] - g.above[x]);
    float* pattern = g.patterns + x * kBins;
    std::fill_n(pattern, kBins, 0.0f);
    g.weights[x] = r.magnitude * r.binWeight;
    if (r.bin != r.neighbourBin) {  // not a zero record
        pattern[r.bin] = 1.0f;
        pattern[r.neighbourBin] = r.neighbourRatio;
    }
}

void compactRowNarrow(const GradientRow& g, std::size_t first, std::size_t last) {
    for (std::size_t x = first; x < last; ++x) {
        compactPixel(g, x);
    }
}

// gradientRecord and compactPixel for eight pixels at a time, operation for operation.
__attribute__((target("avx2"))) void compactRowWide(const GradientRow& g, std::size_t first, std::size_t last) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 pi = _mm256_set1_ps(kPi);
    const __m256 halfPi = _mm256_set1_ps(kHalfPi);
    const __m256 twoPi = _mm256_set1_ps(kTwoPi);
    const __m256 c028 = _mm256_set1_ps(0.28f);
    const __m256 signless = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    std::size_t x = first;
    for (; x + 8 <= last; x += 8) {
        const __m256 dx = _mm256_sub_ps(_mm256_loadu_ps(g.row + x + 1), _mm256_loadu_ps(g.row + x - 1));
        const __m256 dy = _mm256_sub_ps(_mm256_loadu_ps(g.below + x), _mm256_loadu_ps(g.above + x));
        const __m256 none = _mm256_and_ps(_mm256_cmp_ps(dx, zero, _CMP_EQ_OQ), _mm256_cmp_ps(dy, zero, _CMP_EQ_OQ));
        const __m256 magnitude = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)));
        const __m256 xNegative = _mm256_cmp_ps(dx, zero, _CMP_LT_OQ);
        const __m256 yNegative = _mm256_cmp_ps(dy, zero, _CMP_LT_OQ);
        const __m256 z = _mm256_div_ps(dy, dx);
        __m256 inner = _mm256_div_ps(z, _mm256_add_ps(one, _mm256_mul_ps(_mm256_mul_ps(c028, z), z)));
        inner = _mm256_blendv_ps(inner, _mm256_blendv_ps(_mm256_add_ps(inner, pi), _mm256_sub_ps(inner, pi), yNegative),
                                 xNegative);
        __m256 outer = _mm256_sub_ps(halfPi, _mm256_div_ps(z, _mm256_add_ps(_mm256_mul_ps(z, z), c028)));
        outer = _mm256_blendv_ps(outer, _mm256_sub_ps(outer, pi), yNegative);
        __m256 a = _mm256_blendv_ps(outer, inner, _mm256_cmp_ps(_mm256_and_ps(z, signless), one, _CMP_LE_OQ));
        const __m256 vertical = _mm256_blendv_ps(halfPi, _mm256_sub_ps(zero, halfPi), yNegative);
        a = _mm256_blendv_ps(a, vertical, _mm256_cmp_ps(dx, zero, _CMP_EQ_OQ));
        a = _mm256_blendv_ps(a, _mm256_add_ps(a, twoPi), _mm256_cmp_ps(a, zero, _CMP_LT_OQ));
        const __m256 a8 = _mm256_div_ps(_mm256_mul_ps(a, _mm256_set1_ps(8.0f)), twoPi);
        const __m256i h = _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_add_ps(a8, _mm256_set1_ps(0.5f))),
                                           _mm256_set1_epi32(kBins));
        const __m256i bin = _mm256_and_si256(h, _mm256_set1_epi32(kBins - 1));
        const __m256 hf = _mm256_cvtepi32_ps(h);
        const __m256 above = _mm256_cmp_ps(a8, hf, _CMP_GT_OQ);
        const __m256 neighbourWeight = _mm256_blendv_ps(_mm256_sub_ps(hf, a8), _mm256_sub_ps(a8, hf), above);
        const __m256i step = _mm256_blendv_epi8(_mm256_set1_epi32(kBins - 1), _mm256_set1_epi32(1),
                                                _mm256_castps_si256(above));
        const __m256i neighbourBin = _mm256_and_si256(_mm256_add_epi32(bin, step), _mm256_set1_epi32(kBins - 1));
        const __m256 binWeight = _mm256_sub_ps(one, neighbourWeight);
        const __m256 ratio = _mm256_div_ps(neighbourWeight, _mm256_add_ps(binWeight, _mm256_set1_ps(0.000001f)));
        _mm256_storeu_ps(g.weights + x, _mm256_andnot_ps(none, _mm256_mul_ps(magnitude, binWeight)));
        alignas(32) float ones[8], ratios[8];
        alignas(32) std::int32_t bins[8], neighbourBins[8];
        _mm256_store_ps(ones, _mm256_andnot_ps(none, one));
        _mm256_store_ps(ratios, _mm256_andnot_ps(none, ratio));
        _mm256_store_si256(reinterpret_cast<__m256i*>(bins), bin);
        _mm256_store_si256(reinterpret_cast<__m256i*>(neighbourBins), neighbourBin);
        for (int k = 0; k < 8; ++k) {
            float* pattern = g.patterns + (x + std::size_t(k)) * kBins;
            _mm256_storeu_ps(pattern, zero);
            pattern[bins[k]] = ones[k];
            pattern[neighbourBins[k]] = ratios[k];
        }
    }
    compactRowNarrow(g, x, last);
}

// Normalises the descriptors of a group of points, one per lane: each lane takes the very steps of a
// single descriptor, in its order (the sums run over the bins one after another).
template <int Variant>
__attribute__((always_inline)) inline void normaliseGroupTo(float* hists, std::size_t count,
                                                            std::uint8_t* descriptors, float* norms) {
    Bins sum{};
    for (std::size_t i = 0; i < kDescriptorLength; ++i) {
        const Bins v = loadBins(hists + i * kGroup);
        sum += v * v;
    }
    // Lanes of a flat neighbourhood (or of no point) divide by 1 instead, and give zeros at the end.
    Bins first;
    for (int lane = 0; lane < kBins; ++lane) {
        first[lane] = std::sqrt(sum[lane]);
    }
    const BinIndex flat = first <= 0.5f;
    first = flat ? splat(1.0f) : first;
    const Bins clamp = splat(SiftExtractor::descriptorClamp);
    Bins clampedSum{};
    for (std::size_t i = 0; i < kDescriptorLength; ++i) {
        Bins v = loadBins(hists + i * kGroup) / first;
        v = clamp < v ? clamp : v;
        storeBins(hists + i * kGroup, v);
        clampedSum += v * v;
    }
    Bins second;
    for (int lane = 0; lane < kBins; ++lane) {
        second[lane] = flat[lane] != 0 ? 1.0f : std::sqrt(clampedSum[lane]);
    }
    const Bins top = splat(255.0f);
    for (std::size_t i = 0; i < kDescriptorLength; ++i) {
        Bins v = loadBins(hists + i * kGroup) / second * 255.0f + 0.5f;
        v = top < v ? top : v;
        const BinIndex bytes = __builtin_convertvector(v, BinIndex);
        for (std::size_t lane = 0; lane < count; ++lane) {
            descriptors[lane * kDescriptorLength + i] = std::uint8_t(bytes[lane]);
        }
    }
    for (std::size_t lane = 0; lane < count; ++lane) {
        norms[lane] = flat[lane] != 0 ? 0.0f : first[lane];
        if (flat[lane] != 0) {
            std::fill_n(descriptors + lane * kDescriptorLength, kDescriptorLength, std::uint8_t{0});
        }
    }
}

__attribute__((target("avx2"))) void normaliseGroupWide(float* hists, std::size_t count, std::uint8_t* descriptors,
                                                         float* norms) {
    normaliseGroupTo<1>(hists, count, descriptors, norms);
}

void normaliseGroupNarrow(float* hists, std::size_t count, std::uint8_t* descriptors, float* norms) {
    normaliseGroupTo<0>(hists, count, descriptors, norms);
}

void normaliseGroup(float* hists, std::size_t count, std::uint8_t* descriptors, float* norms) {
    (wideRegisters() ? normaliseGroupWide : normaliseGroupNarrow)(hists, count, descriptors, norms);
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
    weights_.assign(count, {});
    patterns_.assign(count, {});
    records_.assign(count, {});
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
    levelsBuilt_ = 1;
}

void SiftExtractor::buildLevels(std::size_t count) {
    count = std::min(count, levels_.size());
    const float k = levelRatio_;
    float sigma = std::sqrt(k * k - 1.0f) * baseSigma;
    for (std::size_t j = 0; j + 1 < count; ++j) {
        if (j + 1 >= levelsBuilt_) {
            const std::vector<float> kernel = gaussianKernel(sigma);
            filterImage(levels_[j].data(), width_, height_, width_, kernel.data(), kernel.size(),
                        levels_[j + 1].data(), parallel_);
            gradientsReady_[j + 1] = 0;
            levelsBuilt_ = j + 2;
        }
        sigma *= k;
    }
}

bool SiftExtractor::fits(std::uint64_t width, std::uint64_t height, std::uint64_t levelsPerOctave) const {
    return width == width_ && height == height_ && std::max<std::uint64_t>(levelsPerOctave, 1) == levelsPerOctave_ &&
           levels_.size() == levelsPerOctave_ + 3;
}

const GradientRecords& SiftExtractor::gradients(std::size_t j) const {
    static const GradientRecords none;
    if (gradientsReady_[j] == 0) {
        return none;
    }
    GradientRecords& records = records_[j];
    if (records.size() != width_ * height_) {
        const std::vector<float>& l = levels_[j];
        records.assign(width_ * height_, GradientRecord{});
        for (std::size_t y = 1; y + 1 < height_; ++y) {
            for (std::size_t x = 1; x + 1 < width_; ++x) {
                const std::size_t i = y * width_ + x;
                records[i] = gradientRecord(l[i + 1] - l[i - 1], l[i + width_] - l[i - width_]);
            }
        }
    }
    return records;
}

void SiftExtractor::computeGradients(std::size_t j) {
    if (j >= levels_.size() || gradientsReady_[j] != 0 || width_ < 3 || height_ < 3) {
        return;
    }
    buildLevels(j + 1);
    const std::vector<float>& l = levels_[j];
    FloatBuffer& weights = weights_[j];
    FloatBuffer& patterns = patterns_[j];
    weights.resize(width_ * height_);
    patterns.resize(width_ * height_ * kBins);
    records_[j].clear();
    // The border rows and columns have no gradient, as the zero border inside the image has none.
    std::fill_n(weights.begin(), width_, 0.0f);
    std::fill_n(weights.begin() + std::ptrdiff_t((height_ - 1) * width_), width_, 0.0f);
    std::fill_n(patterns.begin(), width_ * kBins, 0.0f);
    std::fill_n(patterns.begin() + std::ptrdiff_t((height_ - 1) * width_ * kBins), width_ * kBins, 0.0f);
    const auto compactRow = wideRegisters() ? compactRowWide : compactRowNarrow;
    const std::size_t tasks = (height_ - 2 + kRowsPerTask - 1) / kRowsPerTask;
    forEachTask(parallel_, tasks, [&](std::size_t t) {
        for (std::size_t y = 1 + t * kRowsPerTask; y < std::min(height_ - 1, 1 + (t + 1) * kRowsPerTask); ++y) {
            const std::size_t i = y * width_;
            weights[i] = 0.0f;
            weights[i + width_ - 1] = 0.0f;
            std::fill_n(&patterns[i * kBins], kBins, 0.0f);
            std::fill_n(&patterns[(i + width_ - 1) * kBins], kBins, 0.0f);
            const GradientRow row{&l[i - width_], &l[i], &l[i + width_], &weights[i], &patterns[i * kBins]};
            compactRow(row, 1, width_ - 1);
        }
    });
    gradientsReady_[j] = 1;
}

void SiftExtractor::describe(float x, float y, float scale, std::uint8_t* descriptor, float& norm) {
    const float point[2] = {x, y};
    describeAll(point, 1, scale, descriptor, &norm);
}

void SiftExtractor::describeAll(const float* points, std::size_t count, float scale, std::uint8_t* descriptors,
                                float* norms) {
    for (std::size_t first = 0; first < count; first += kGroup) {
        const std::size_t n = std::min(kGroup, count - first);
        alignas(32) float hists[kDescriptorLength * kGroup] = {};
        for (std::size_t lane = 0; lane < n; ++lane) {
            histogram(points[2 * (first + lane)], points[2 * (first + lane) + 1], scale, hists, lane);
        }
        float groupNorms[kGroup];
        normaliseGroup(hists, n, descriptors + first * kDescriptorLength, groupNorms);
        if (norms != nullptr) {
            std::copy_n(groupNorms, n, norms + first);
        }
    }
}

void SiftExtractor::histogram(float x, float y, float scale, float* hists, std::size_t lane) {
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
    if (gradientsReady_[std::size_t(f)] == 0) {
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
    thread_local Columns columns;
    columns.clear();
    std::int64_t firstColumn = dxHi + 1;
    for (std::int64_t dx = dxLo; dx <= dxHi; ++dx) {
        const Axis a = axis(dx, offsetX);
        if (a.cell == kOutside) {
            if (!columns.cell.empty()) {
                break;
            }
            continue;
        }
        if (columns.cell.empty()) {
            firstColumn = dx;
        }
        columns.push(a);
    }
    columns.runEnds.push_back(columns.cell.size());
    for (std::vector<float>& v : columns.weights) {
        v.resize(columns.cell.size());
    }

    std::array<float, kPaddedCells * kPaddedCells * kBins> padded{};
    const FloatBuffer& weights = weights_[std::size_t(f)];
    const FloatBuffer& patterns = patterns_[std::size_t(f)];
    for (std::int64_t dy = dyLo; dy <= dyHi && !columns.cell.empty(); ++dy) {
        const Axis row = axis(dy, offsetY);
        if (row.cell == kOutside) {
            continue;
        }
        const auto first = std::size_t((yi + dy) * w + (xi + firstColumn));
        addRow(&weights[first], &patterns[first * kBins], columns, row, padded.data());
    }
    // The hists of a group lie bin by bin, one lane per point, for normaliseGroup.
    for (int cy = 0; cy < kCells; ++cy) {
        for (int cx = 0; cx < kCells; ++cx) {
            const float* bins = &padded[std::size_t(((cy + 1) * kPaddedCells + cx + 1) * kBins)];
            for (int b = 0; b < kBins; ++b) {
                hists[std::size_t((cy * kCells + cx) * kBins + b) * kGroup + lane] = bins[b];
            }
        }
    }
}

}  // namespace tovalib
