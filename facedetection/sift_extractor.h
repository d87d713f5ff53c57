// Upright gradient-orientation descriptors (4 x 4 cells x 8 orientations) around given points, over one
// octave of a Gaussian scale space of a grey image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

// One extractor per image and thread: construct, allocate, buildBaseLevel, buildLevels, then describe.
class SiftExtractor {
public:
    SiftExtractor(std::uint64_t width, std::uint64_t height, std::uint64_t levelsPerOctave);

    void allocate();
    // `pixels` holds height rows of width bytes, packed; the size must be the extractor's.
    void buildBaseLevel(std::uint64_t width, std::uint64_t height, const std::uint8_t* pixels);
    void buildLevels();
    // Writes 128 bytes to `descriptor` for the point (x, y) on level round(scale), clamped to the levels
    // that exist. A flat neighbourhood, or a point far outside, gives zeros and a norm of 0.
    void describe(float x, float y, float scale, std::uint8_t* descriptor, float& norm);
    void computeGradients(std::size_t level);

    std::size_t levelCount() const { return levels_.size(); }
    const std::vector<float>& level(std::size_t j) const { return levels_[j]; }
    const std::vector<GradientRecord>& gradients(std::size_t j) const { return gradients_[j]; }
    float levelRatio() const { return levelRatio_; }

    static constexpr float nominalSigma = 0.5f;
    static constexpr float baseSigma = 0.8f;
    static constexpr float binSizeFactor = 4.0f;
    static constexpr float descriptorClamp = 0.2f;

private:
    std::uint64_t width_;
    std::uint64_t height_;
    std::uint64_t levelsPerOctave_;
    float levelRatio_;
    std::vector<std::vector<float>> levels_;
    std::vector<std::vector<GradientRecord>> gradients_;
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
