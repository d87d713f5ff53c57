// Separable Lanczos-3 resampling of 8-bit three-channel images, low-pass filtered when it shrinks.
#pragma once

#include <opencv2/core.hpp>

#include "parallel_for.h"

namespace tovalib {

// Normalised sinc of x times normalised sinc of x / 3, zero outside [-3, 3).
float lanczos3(float x);

// Resamples along the one dimension in which the target differs from the source (columns when the row
// counts agree). Both differing: a message on the standard error stream and an empty matrix.
// Output rows may be computed as tasks of `parallel`, with the same result.
cv::Mat resize_antialias_oracle(const cv::Mat& src, int cols, int rows, const ParallelFor& parallel = {});

// Resizes an 8-bit three-channel image to `size` in two one-dimensional passes, the smaller ratio first.
// Any other element type raises cv::Exception (StsUnsupportedFormat) after a message on standard error.
cv::Mat resize_antialias(const cv::Mat& src, cv::Size size, const ParallelFor& parallel = {});

}  // namespace tovalib
