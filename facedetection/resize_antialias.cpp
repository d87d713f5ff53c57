// Lanczos-3 resampling: one pass per dimension, weights computed once per output sample.
#include "resize_antialias.h"

#include "float_lanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <numbers>
#include <vector>

// Everything that passes vectors by value is inlined into the register-width variants, so the ABI of a
// vector return between separately compiled functions never arises.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tovalib {
namespace {

// Shrinks or enlarges byte images by turning each output sample into a weighted sum over a window
// of source samples. Windows and weights are worked out once per pass and then only read, while
// row tasks write separate output rows, so tasks need no locking. Horizontal passes handle
// three-channel rows eight at a time and finish with a scalar loop; vertical passes add up whole
// source rows. The two-dimensional resize chains two such passes, and the intermediate image is
// already rounded to bytes.
float normalisedSinc(float x) {
    // The limit at zero is 1; the division below would give 0 / 0.
    if (x == 0.0f) {
        return 1.0f;
    }
    const float p = float(std::numbers::pi * double(x));
    return std::sin(p) / p;
}

// The source window and normalised weights of every output sample along one dimension.
struct Windows {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<int> offset;  // into weights
    std::vector<float> factor;  // 1 / sum of the window's weights
    std::vector<float> weights;
};

Windows makeWindows(int n, int sourceLength) {
    const float ratio = float(sourceLength) / float(n);
    // When shrinking, the kernel is widened by the ratio so that it also filters out detail the
    // output cannot hold. Enlarging keeps the kernel unstretched and uses a half-sample radius.
    const float stretch = ratio >= 1.0f ? ratio : 1.0f;
    const float radius = ratio >= 1.0f ? 3.0f * stretch : 0.5f;
    const float inverseStretch = 1.0f / stretch;
    Windows w;
    w.first.resize(std::size_t(n));
    w.count.resize(std::size_t(n));
    w.offset.resize(std::size_t(n));
    w.factor.resize(std::size_t(n));
    w.weights.reserve(std::size_t(n) * (std::size_t(radius) * 2 + 10));
    for (int i = 0; i < n; ++i) {
        // Sample centres lie at half positions. Shrinking 8 samples to 4 gives ratio 2 and radius
        // 6, so output 0 has centre 1.0 and its window, -5 to 7, is clipped to samples 0 to 6.
        const float centre = (float(i) + 0.5f) * ratio;
        const int lo = std::max(0, int(std::floor(centre - radius)));
        const int hi = std::min(sourceLength, int(std::ceil(centre + radius)));
        const std::size_t start = w.weights.size();
        float sum = 0.0f;
        for (int j = lo; j < hi; ++j) {
            const float weight = lanczos3(((float(j) + 0.5f) - centre) * inverseStretch) * inverseStretch;
            w.weights.push_back(weight);
            sum += weight;
        }
        // Clipped windows lose part of the kernel, so dividing by the actual sum keeps a flat area
        // at its value up to the border. A zero sum falls back to 1 to avoid dividing by zero.
        w.factor[std::size_t(i)] = sum == 0.0f ? 1.0f : 1.0f / sum;
        w.first[std::size_t(i)] = lo;
        w.count[std::size_t(i)] = std::max(0, hi - lo);
        w.offset[std::size_t(i)] = int(start);
    }
    return w;
}

// Rounds to the nearest byte and clamps, because the kernel's negative lobes can push a sum below
// 0 or above 255. For example, 127.4 becomes 127 and 127.5 becomes 128.
std::uint8_t toByte(float value) {
    if (value < 0.0f) {
        return 0;
    }
    if (value + 0.5f >= 255.0f) {
        return 255;
    }
    return std::uint8_t(value + 0.5f);
}

// Eight floats, one per image row of a group.
using Lanes = Float8;
constexpr int kLanes = 8;

__attribute__((always_inline)) inline Lanes loadLanes(const float* p) { return load8(p); }

// Rows [y, y + 8) of the horizontal pass of a three-channel image, one row per lane: each output sums the
// same products in the same order as the row-by-row loop below. `values` holds the rows' samples
// lane-interleaved.
template <int Variant>
__attribute__((always_inline)) inline void horizontalGroupTo(const cv::Mat& src, cv::Mat& dst, int y, const Windows& w,
                                                             int n, std::vector<float>& values) {
    const int samples = src.cols * 3;
    values.resize(std::size_t(samples) * kLanes);
    for (int lane = 0; lane < kLanes; ++lane) {
        const std::uint8_t* in = src.ptr<std::uint8_t>(y + lane);
        for (int v = 0; v < samples; ++v) {
            // Sample v of all eight rows sits in consecutive floats, so one load fetches it for
            // the whole group. Pixel 1, channel 1 is sample 4, and its value for lane 2 is at 4 *
            // 8 + 2 = 34.
            values[std::size_t(v) * kLanes + std::size_t(lane)] = float(in[v]);
        }
    }
    std::uint8_t* out[kLanes];
    for (int lane = 0; lane < kLanes; ++lane) {
        out[lane] = dst.ptr<std::uint8_t>(y + lane);
    }
    for (int i = 0; i < n; ++i) {
        const float* weights = &w.weights[std::size_t(w.offset[std::size_t(i)])];
        // The window start counts pixels, hence the factor of 3 samples per pixel and 8 lanes per
        // sample.
        const float* first = &values[std::size_t(w.first[std::size_t(i)]) * 3 * kLanes];
        const int count = w.count[std::size_t(i)];
        Lanes s0{}, s1{}, s2{};
        for (int k = 0; k < count; ++k) {
            const Lanes weight = splat(weights[k]);
            s0 += loadLanes(first + (3 * k) * kLanes) * weight;
            s1 += loadLanes(first + (3 * k + 1) * kLanes) * weight;
            s2 += loadLanes(first + (3 * k + 2) * kLanes) * weight;
        }
        const float factor = w.factor[std::size_t(i)];
        for (int lane = 0; lane < kLanes; ++lane) {
            out[lane][3 * i] = toByte(s0[lane] * factor);
            out[lane][3 * i + 1] = toByte(s1[lane] * factor);
            out[lane][3 * i + 2] = toByte(s2[lane] * factor);
        }
    }
}

// May run only on a processor with AVX2, which horizontalGroup checks. The target does not add
// FMA: a fused multiply-add rounds once instead of twice and could make bytes differ from the
// other paths.
__attribute__((target("avx2"))) void horizontalGroupWide(const cv::Mat& src, cv::Mat& dst, int y, const Windows& w,
                                                          int n, std::vector<float>& values) {
    horizontalGroupTo<1>(src, dst, y, w, n, values);
}

void horizontalGroupNarrow(const cv::Mat& src, cv::Mat& dst, int y, const Windows& w, int n,
                           std::vector<float>& values) {
    horizontalGroupTo<0>(src, dst, y, w, n, values);
}

void horizontalGroup(const cv::Mat& src, cv::Mat& dst, int y, const Windows& w, int n) {
    // The processor is queried once, on the first call, and the answer is shared by all threads.
    static const bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    // Each thread keeps its own scratch buffer, so concurrent tasks don't collide and later groups
    // reuse the allocation.
    thread_local std::vector<float> values;
    (wide ? horizontalGroupWide : horizontalGroupNarrow)(src, dst, y, w, n, values);
}

}  // namespace

float lanczos3(float x) {
    // Written as a negated range test so that a not-a-number argument also yields 0.
    if (!(x >= -3.0f && x < 3.0f)) {
        return 0.0f;
    }
    const float a = normalisedSinc(x);
    const float b = normalisedSinc(x / 3.0f);
    return b * a;
}

// Output rows per task.
constexpr int kRowsPerTask = 16;

cv::Mat resize_antialias_oracle(const cv::Mat& src, int cols, int rows, const ParallelFor& parallel) {
    // Equal row counts select the horizontal pass, even when the columns agree too.
    const bool horizontal = rows == src.rows;
    if (!horizontal && cols != src.cols) {
        std::cerr << "Error: resize_antialias_oracle size" << std::endl;
        return cv::Mat();
    }
    // Both passes read samples through byte pointers, so any other depth would be misread.
    CV_Assert(src.depth() == CV_8U);
    cv::Mat dst(rows, cols, src.type());
    const int n = horizontal ? cols : rows;
    const Windows w = makeWindows(n, horizontal ? src.cols : src.rows);
    const int channels = src.channels();
    // Rounds up so that a short last task covers the remainder: 35 rows make 3 tasks, the last one
    // with rows 32 to 34.
    const std::size_t tasks = std::size_t((rows + kRowsPerTask - 1) / kRowsPerTask);
    if (horizontal) {
        forEachTask(parallel, tasks, [&](std::size_t t) {
        const int end = std::min(rows, int(t + 1) * kRowsPerTask);
        int y = int(t) * kRowsPerTask;
        // A group must fit entirely within the task, or it would write rows belonging to the next
        // one. A task of 12 rows does 8 here and leaves 4 to the scalar loop, as are all rows of
        // images without three channels.
        for (; channels == 3 && y + kLanes <= end; y += kLanes) {
            horizontalGroup(src, dst, y, w, n);
        }
        for (; y < end; ++y) {
            const std::uint8_t* in = src.ptr<std::uint8_t>(y);
            std::uint8_t* out = dst.ptr<std::uint8_t>(y);
            for (int i = 0; i < n; ++i) {
                const float* weights = &w.weights[std::size_t(w.offset[std::size_t(i)])];
                const std::uint8_t* first = in + std::ptrdiff_t(w.first[std::size_t(i)]) * channels;
                const int count = w.count[std::size_t(i)];
                const float factor = w.factor[std::size_t(i)];
                if (channels == 3) {
                    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f;
                    for (int k = 0; k < count; ++k) {
                        // Must keep the same order of products and additions as the eight-row
                        // version, since float sums depend on it and a row's result should not
                        // depend on which loop handled it.
                        s0 += float(first[3 * k]) * weights[k];
                        s1 += float(first[3 * k + 1]) * weights[k];
                        s2 += float(first[3 * k + 2]) * weights[k];
                    }
                    out[3 * i] = toByte(s0 * factor);
                    out[3 * i + 1] = toByte(s1 * factor);
                    out[3 * i + 2] = toByte(s2 * factor);
                    continue;
                }
                for (int c = 0; c < channels; ++c) {
                    float sum = 0.0f;
                    for (int k = 0; k < count; ++k) {
                        sum += float(first[k * channels + c]) * weights[k];
                    }
                    out[i * channels + c] = toByte(sum * factor);
                }
            }
        }
        });
        return dst;
    }
    // Vertical: accumulate whole source rows, in increasing source index, into one row of sums.
    const int values = cols * channels;
    forEachTask(parallel, tasks, [&](std::size_t t) {
    // Allocated per task, because tasks may run at the same time; it is cleared for each output
    // row.
    std::vector<float> sums(static_cast<std::size_t>(values));
    for (int i = int(t) * kRowsPerTask; i < std::min(n, int(t + 1) * kRowsPerTask); ++i) {
        std::fill(sums.begin(), sums.end(), 0.0f);
        const float* weights = &w.weights[std::size_t(w.offset[std::size_t(i)])];
        const int first = w.first[std::size_t(i)];
        // One weight applies to a whole source row, so the inner loop runs along contiguous memory
        // and needs no case for the channel count.
        for (int k = 0; k < w.count[std::size_t(i)]; ++k) {
            const std::uint8_t* in = src.ptr<std::uint8_t>(first + k);
            const float weight = weights[k];
            for (int v = 0; v < values; ++v) {
                sums[std::size_t(v)] += float(in[v]) * weight;
            }
        }
        std::uint8_t* out = dst.ptr<std::uint8_t>(i);
        const float factor = w.factor[std::size_t(i)];
        for (int v = 0; v < values; ++v) {
            out[v] = toByte(sums[std::size_t(v)] * factor);
        }
    }
    });
    return dst;
}

cv::Mat resize_antialias(const cv::Mat& src, cv::Size size, const ParallelFor& parallel) {
    if (src.type() != CV_8UC3) {
        std::cerr << "Error: resize_antialias type" << std::endl;
        CV_Error(cv::Error::StsUnsupportedFormat, "resize_antialias needs an 8-bit three-channel image");
    }
    // 64-bit products let the scale factors be compared exactly, without division or int overflow.
    const std::int64_t width = src.cols;
    const std::int64_t height = src.rows;
    // The dimension that shrinks more goes first, leaving less for the second pass. From 100x200
    // to 50x40, 100 * 40 < 200 * 50, so the height is reduced first, through 100x40. Equal scales
    // take the horizontal pass first.
    if (width * size.height < height * size.width) {
        return resize_antialias_oracle(resize_antialias_oracle(src, src.cols, size.height, parallel), size.width,
                                       size.height, parallel);
    }
    return resize_antialias_oracle(resize_antialias_oracle(src, size.width, src.rows, parallel), size.width, size.height,
                                   parallel);
}

}  // namespace tovalib
