// Helpers of the engine tests: random weights written on the engine's schema, inputs, and
// OpenCV's importer for the same format as an independent oracle.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "engine/blob.h"
#include "engine/net.h"

namespace tova_test {

// Equal bits, or both NaN.
inline bool SameBits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// A binary weight file (serialized NetParameter) for the definition: uniform weights scaled by
// each layer's fan-in and small biases, drawn from the seed.
std::string RandomWeights(const std::string& definition, std::uint32_t seed);

// Writes bytes to a fresh file in the test's temporary folder and returns its path.
std::string WriteTempFile(const std::string& name, const std::string& bytes);

// Fills the first input blob with uniform values in [low, high).
void FillInput(caffe::Blob<float>* blob, std::uint32_t seed, float low, float high);

// The first input as an OpenCV blob (num x channels x height x width).
cv::Mat InputAsMat(const caffe::Blob<float>& blob);

// Names of the blobs an oracle can check: every blob made by a layer that does not compute in
// place, without the net's inputs and the engine's split copies.
std::vector<std::string> ComparableBlobs(const caffe::Net<float>& net);

// OpenCV's importer over the same definition text and weight bytes; returns the named layer
// outputs for the input.
std::vector<cv::Mat> OracleForward(const std::string& definition, const std::string& weights,
                                   const cv::Mat& input, const std::vector<std::string>& names);

// Largest |a - b| / max(1, |b|) over all values; +inf when the counts differ.
double RelativeError(const caffe::Blob<float>& ours, const cv::Mat& theirs);

}  // namespace tova_test
