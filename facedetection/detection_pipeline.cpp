// The detection pipeline: scaling, pyramid scan with the first stage, rescoring by the later stages,
// calibration, and suppression among boxes of equal width and across all sizes.
#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "cascade.h"
#include "engine/check.h"

namespace tovalib {

namespace {

const caffe::Blob<float>& probs(const caffe::Net<float>& net) {
    const auto blob = net.blob_by_name(probsBlobName);
    CHECK_OR_THROW(blob != nullptr) << "network " << net.name() << " has no blob " << probsBlobName;
    return *blob;
}

// Planar floats from 8-bit pixels: plane 0 takes byte 2 of every pixel, plane 1 byte 1, plane 2 byte 0.
void writePlanes(const cv::Mat& image, float* out) {
    const std::size_t plane = std::size_t(image.rows) * std::size_t(image.cols);
    for (int y = 0; y < image.rows; ++y) {
        const std::uint8_t* row = image.ptr<std::uint8_t>(y);
        const std::size_t base = std::size_t(y) * std::size_t(image.cols);
        for (int x = 0; x < image.cols; ++x) {
            out[base + x] = float(row[3 * x + 2]);
            out[plane + base + x] = float(row[3 * x + 1]);
            out[2 * plane + base + x] = float(row[3 * x]);
        }
    }
}

// The stage's face probability (or class probabilities) for one crop of the image.
const caffe::Blob<float>& runOnCrop(const CascadeStage& stage, const cv::Mat& image, const FaceCandidate& c) {
    const cv::Mat crop = image(cv::Rect(c.x, c.y, c.w, c.h));
    caffe::Blob<float>& input = *stage.net->input_blobs()[0];
    matToBlob(crop, input);
    const std::size_t count = std::size_t(input.count());
    CHECK_OR_THROW(stage.mean.size() >= count) << "mean shorter than the input of " << stage.net->name();
    float* values = input.mutable_cpu_data();
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = values[i] - stage.mean[i];
    }
    stage.net->Forward();
    return probs(*stage.net);
}

bool scoreDescending(const FaceCandidate& a, const FaceCandidate& b) {
    // Not-a-number scores go last, so that the ordering stays strict.
    return std::isnan(b.score) ? !std::isnan(a.score) : a.score > b.score;
}

bool usable(float v) {
    return std::isfinite(v) && v > 0.0f;
}

// Window and reference sizes beyond any network's input; refusing them keeps the pixel arithmetic in int.
constexpr int kMaxSize = 1 << 20;

// Box arithmetic in float that an int must hold afterwards.
bool fitsInt(float v) {
    constexpr float kLimit = 1 << 30;
    return v > -kLimit && v < kLimit;
}

}  // namespace

bool matToBlob(const cv::Mat& image, caffe::Blob<float>& blob) {
    cv::Mat sized = image;
    if (blob.width() >= 1 && blob.height() >= 1) {
        cv::resize(image, sized, cv::Size(blob.width(), blob.height()), 0.0, 0.0, cv::INTER_LINEAR);
    }
    CHECK_OR_THROW(blob.channels() == 3 && blob.count() == 3 * sized.rows * sized.cols)
        << "an image of " << sized.cols << " x " << sized.rows << " does not fill the network's input";
    writePlanes(sized, blob.mutable_cpu_data());
    return true;
}

int firstImageSize(int imageWidth, int imageHeight, const CascadeParameter& p, ScaledImage& out) {
    const int longer = std::max(imageWidth, imageHeight);
    // Each setting is checked only where it is used: a host may leave an unused one unset.
    const bool upscaling = longer <= p.referenceSize;
    const bool pyramid = p.maxLevels > 1;
    // A level scale of 1 or less would scan the same level, or larger ones, maxLevels times.
    if (p.referenceSize <= 0 || p.windowSize <= 0 || p.referenceSize > kMaxSize || p.windowSize > kMaxSize ||
        !usable(p.minFaceRatio) || (upscaling && !usable(p.maxUpscale)) ||
        (pyramid && !(std::isfinite(p.levelScale) && p.levelScale > 1.0f))) {
        return STATUS_IMAGE_ERROR;
    }
    const float minFaceF = float(p.referenceSize) * p.minFaceRatio;
    if (!(minFaceF >= 1.0f && minFaceF < float(std::numeric_limits<int>::max()))) {
        return STATUS_IMAGE_ERROR;
    }
    const int minFace = int(minFaceF);
    const float base = float(p.windowSize) / float(minFace);
    const float ratio = float(p.referenceSize) / float(longer);
    out.factor = longer > p.referenceSize ? base * ratio : base * std::min(ratio, p.maxUpscale);
    const float width = float(imageWidth) * out.factor;
    const float height = float(imageHeight) * out.factor;
    // Anything the int range cannot hold is far beyond any network's declared input.
    constexpr float kLimit = 1 << 30;
    if (!(width < kLimit && height < kLimit)) {
        return STATUS_IMAGE_ERROR;
    }
    out.width = int(width);
    out.height = int(height);
    return STATUS_OK;
}

std::vector<FaceCandidate> scanPyramid(caffe::Net<float>& net, const cv::Mat& firstImage, const CascadeParameter& p) {
    std::vector<FaceCandidate> list;
    const int w0 = firstImage.cols;
    const int h0 = firstImage.rows;
    int lastWidth = 0;
    int lastHeight = 0;
    for (int k = 0; k < p.maxLevels; ++k) {
        const float s = std::pow(p.levelScale, float(k));
        const int width = k == 0 ? w0 : int(float(w0) / s);
        const int height = k == 0 ? h0 : int(float(h0) / s);
        // Level 0 too: a level no wider or taller than the window maps cells with no sensible step.
        if (width <= p.windowSize + 1 || height <= p.windowSize + 1) {
            break;
        }
        // A scale so close to 1 that the level did not shrink would only repeat the previous scan.
        if (k > 0 && width == lastWidth && height == lastHeight) {
            break;
        }
        lastWidth = width;
        lastHeight = height;
        cv::Mat level = firstImage;
        if (k > 0) {
            cv::resize(firstImage, level, cv::Size(width, height), 0.0, 0.0, cv::INTER_LINEAR);
        }
        net.AlterInputShape(width, height);
        const caffe::Blob<float>& out = probs(net);
        const int g = out.width();
        const int hp = out.height();
        if (g < 2 || hp < 2) {
            break;
        }
        caffe::Blob<float>& input = *net.input_blobs()[0];
        CHECK_OR_THROW(input.count() == 3 * width * height) << "first stage input does not match its level";
        writePlanes(level, input.mutable_cpu_data());
        net.FF();
        const float rx = float(g - 1) / float(width - p.windowSize - 1);
        const float ry = float(hp - 1) / float(height - p.windowSize - 1);
        const float* values = out.cpu_data();
        const int cells = g * hp;
        const int side = int(float(p.windowSize) * s);
        for (int n = 0; n < cells; ++n) {
            const int x0 = int(float(n % g) / rx + 0.5f);
            const int y0 = int(float(n / g) / ry + 0.5f);
            list.push_back({int(float(x0) * s), int(float(y0) * s), side, side, values[cells + n]});
        }
    }
    return list;
}

void mapBack(std::vector<FaceCandidate>& list, float factor) {
    const float inv = 1.0f / factor;
    for (FaceCandidate& c : list) {
        c.x = int(float(c.x) * inv);
        c.y = int(float(c.y) * inv);
        c.w = int(float(c.w) * inv);
        c.h = int(float(c.h) * inv);
    }
}

void keepAboveThreshold(std::vector<FaceCandidate>& list, float threshold) {
    std::erase_if(list, [threshold](const FaceCandidate& c) { return !(c.score > threshold); });
}

std::vector<FaceCandidate> scoreCandidates(const CascadeStage& stage, const cv::Mat& image,
                                           const std::vector<FaceCandidate>& list) {
    std::vector<FaceCandidate> out = list;
    for (FaceCandidate& c : out) {
        c.score = runOnCrop(stage, image, c).cpu_data()[1];
    }
    return out;
}

std::vector<FaceCandidate> calibrateCandidates(const CascadeStage& calibration, const cv::Mat& image,
                                               const std::vector<FaceCandidate>& list) {
    const caffe::Blob<float>& input = *calibration.net->input_blobs()[0];
    const float wc = float(input.width());
    const float hc = float(input.height());
    std::vector<FaceCandidate> out = list;
    for (FaceCandidate& c : out) {
        const caffe::Blob<float>& result = runOnCrop(calibration, image, c);
        const std::size_t k = std::min(calibration.offsetsScales.size(), std::size_t(result.count()));
        const float* values = result.cpu_data();
        // Largest absolute value, the first of equal ones.
        std::size_t best = 0;
        for (std::size_t i = 1; i < k; ++i) {
            if (std::fabs(values[i]) > std::fabs(values[best])) {
                best = i;
            }
        }
        if (k == 0 || values[best] < 0.1f) {
            continue;
        }
        const CalibrationPattern& p = calibration.offsetsScales[best];
        const float shiftX = float(c.w) * (float(p.dx) / wc);
        const float shiftY = float(c.h) * (float(p.dy) / hc);
        const float width = float(c.w) / p.scale;
        const float height = float(c.h) / p.scale;
        if (!(fitsInt(shiftX) && fitsInt(shiftY) && fitsInt(width) && fitsInt(height))) {
            continue;
        }
        const int x = c.x - int(shiftX);
        const int y = c.y - int(shiftY);
        const int w = int(width);
        const int h = int(height);
        if (x >= 0 && y >= 0 && x < image.cols - w && y < image.rows - h) {
            c.x = x;
            c.y = y;
            c.w = w;
            c.h = h;
        }
    }
    return out;
}

int Cascade::detectInMat(const cv::Mat& image, const CascadeParameter& params, std::vector<FaceCandidate>& out) {
    if (!loaded) {
        return STATUS_NOT_LOADED;
    }
    out.clear();
    if (image.rows == 0 || image.cols == 0) {
        return STATUS_OK;
    }
    ScaledImage scaled;
    if (firstImageSize(image.cols, image.rows, params, scaled) != STATUS_OK) {
        return STATUS_IMAGE_ERROR;
    }
    caffe::Net<float>& first = *stages[0].net;
    // The first stage's input holds at most its declared size; level 0 is the largest level.
    if (scaled.width > first.declaredInputWidth() || scaled.height > first.declaredInputHeight()) {
        return STATUS_IMAGE_ERROR;
    }
    if (scaled.width < 1 || scaled.height < 1) {
        return STATUS_OK;
    }
    cv::Mat firstImage;
    cv::resize(image, firstImage, cv::Size(scaled.width, scaled.height), 0.0, 0.0, cv::INTER_LINEAR);
    std::vector<FaceCandidate> list = scanPyramid(first, firstImage, params);
    mapBack(list, scaled.factor);
    std::sort(list.begin(), list.end(), scoreDescending);
    keepAboveThreshold(list, stages[0].threshold);
    const std::size_t n = stages.size();
    for (std::size_t i = 1; i < n; ++i) {
        list = scoreCandidates(stages[i], image, list);
        if (i < n - 1) {
            list = calibrateCandidates(calibration, image, list);
            list = suppressPerSize(list, 0.0f, 0.5f);
        }
        keepAboveThreshold(list, stages[i].threshold);
    }
    out = suppressByMinArea(list, 0.0f, 0.25f);
    return STATUS_OK;
}

}  // namespace tovalib
