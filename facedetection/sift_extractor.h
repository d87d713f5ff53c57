// Upright gradient-orientation descriptors (4 x 4 cells x 8 orientations) around given points, over one
// octave of a Gaussian scale space of a grey image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "parallel_for.h"

namespace tovalib {

struct GradientRecord {
    float magnitude;
    float neighbourWeight;  // distance from the centre of the nearest bin, in bins (0 to 0.5)
    float binWeight;        // 1 - neighbourWeight
    std::uint8_t bin;
    std::uint8_t neighbourBin;
    float neighbourRatio;  // neighbourWeight / (binWeight + 0.000001), kept for the descriptors
};

inline constexpr std::size_t kDescriptorLength = 128;

// Leaves new elements uninitialised: the gradient records are all written before they are read, and
// zeroing megabytes first would cost as much again.
template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() = default;
    template <typename U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using GradientRecords = std::vector<GradientRecord, DefaultInitAllocator<GradientRecord>>;
using FloatBuffer = std::vector<float, DefaultInitAllocator<float>>;

// One extractor per image and thread: construct, allocate, buildBaseLevel, buildLevels, then describe.
class SiftExtractor {
public:
    SiftExtractor(std::uint64_t width, std::uint64_t height, std::uint64_t levelsPerOctave);

    void allocate();
    // Filters of the scale space split their rows into tasks run through `parallel` (empty: this thread).
    void setParallel(ParallelFor parallel) { parallel_ = std::move(parallel); }
    // `pixels` holds height rows of width bytes, packed; the size must be the extractor's.
    void buildBaseLevel(std::uint64_t width, std::uint64_t height, const std::uint8_t* pixels);
    // Levels 1 to count - 1 (all by default), each from the one before; levels a later call or
    // computeGradients needs are built then.
    void buildLevels(std::size_t count = SIZE_MAX);
    // Writes 128 bytes to `descriptor` for the point (x, y) on level round(scale), clamped to the levels
    // that exist. A flat neighbourhood, or a point far outside, gives zeros and a norm of 0.
    void describe(float x, float y, float scale, std::uint8_t* descriptor, float& norm);
    // describe for `count` points (x, y pairs), writing count * 128 bytes; `norms` (count floats) may be
    // null.
    void describeAll(const float* points, std::size_t count, float scale, std::uint8_t* descriptors, float* norms);
    // Builds the levels up to `level` first where needed, so that it is not to be called from several
    // threads for a level not built yet. Rows are split into tasks through the extractor's ParallelFor.
    void computeGradients(std::size_t level);
    // True when the extractor was made for images of this size and these levels, so that it can be
    // built again for another image of the size without allocating.
    bool fits(std::uint64_t width, std::uint64_t height, std::uint64_t levelsPerOctave) const;

    std::size_t levelCount() const { return levels_.size(); }
    const std::vector<float>& level(std::size_t j) const { return levels_[j]; }
    // One record per pixel of level j, worked out on request (the descriptors read a compact form that
    // computeGradients makes); empty until computeGradients(j) ran for the current image. Not to be
    // called while other threads describe.
    const GradientRecords& gradients(std::size_t j) const;
    float levelRatio() const { return levelRatio_; }

    static constexpr float nominalSigma = 0.5f;
    static constexpr float baseSigma = 0.8f;
    static constexpr float binSizeFactor = 4.0f;
    static constexpr float descriptorClamp = 0.2f;

private:
    // Adds the point's gradients to its histogram, lane `lane` of a group's bins (see describeAll).
    void histogram(float x, float y, float scale, float* hists, std::size_t lane);

    std::uint64_t width_;
    std::uint64_t height_;
    std::uint64_t levelsPerOctave_;
    float levelRatio_;
    std::vector<std::vector<float>> levels_;
    std::size_t levelsBuilt_ = 0;
    // Per level and pixel: magnitude * binWeight, and eight bin factors (1 at the bin, the neighbour
    // ratio at the neighbour bin, 0 elsewhere; all 0 without gradient).
    std::vector<FloatBuffer> weights_;
    std::vector<FloatBuffer> patterns_;
    std::vector<std::uint8_t> gradientsReady_;  // one byte per level: levels may be computed on several threads
    mutable std::vector<GradientRecords> records_;
    ParallelFor parallel_;
};

// Gaussian of 2R + 1 taps (R = trunc(3.5 sigma + 0.5)), each the integral over one pixel, summing to 1.
std::vector<float> gaussianKernel(float sigma);

// Separable filter with edge replication: rows first, then columns. `src` and `dst` may be the same.
// Strides count floats. The variants differ only in the kernel lengths they accept.
void filterSeparable(const float* src, std::size_t width, std::size_t height, std::size_t srcStride,
                     const float* kernel, std::size_t n, float* dst, std::size_t dstStride);
void filterScale(const float* src, std::size_t width, std::size_t height, std::size_t srcStride,
                 const float* kernel, std::size_t n, float* dst, std::size_t dstStride);
void filterSeparable5(const float* src, std::size_t width, std::size_t height, std::size_t srcStride,
                      const float* kernel, std::size_t n, float* dst, std::size_t dstStride);
void filterSeparable9(const float* src, std::size_t width, std::size_t height, std::size_t srcStride,
                      const float* kernel, std::size_t n, float* dst, std::size_t dstStride);
void filterSeparable13(const float* src, std::size_t width, std::size_t height, std::size_t srcStride,
                       const float* kernel, std::size_t n, float* dst, std::size_t dstStride);
void filterSeparable17(const float* src, std::size_t width, std::size_t height, std::size_t srcStride,
                       const float* kernel, std::size_t n, float* dst, std::size_t dstStride);

// atan2 approximation (error below 0.005 rad), in radians.
float fastAtan2(float y, float x);

}  // namespace tovalib
