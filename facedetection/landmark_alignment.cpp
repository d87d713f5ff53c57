// align68Points and align5Points: crop, normalise, nine-start supervised descent, median, back to pixels.
#include "landmark_alignment.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "resize_antialias.h"
#include "sift_extractor.h"
#include "tova.h"

namespace tovalib {

const std::array<std::vector<int>, 5> landmarkGroups5 = {{
    {36, 37, 38, 39, 40, 41},
    {42, 43, 44, 45, 46, 47},
    {30},
    {48},
    {54},
}};

namespace {

constexpr int kWorkingSize = 250;
constexpr int kPoints68 = 68;
constexpr float kFeatureScale = 0.00390625f;  // descriptor bytes to [0, 1)

// Integers of the face box stay far from the int range, so that no conversion overflows.
constexpr float kCoordinateLimit = 1 << 24;

bool representable(float v) {
    return std::fabs(v) < kCoordinateLimit;
}

// NaN sorts last, so that a model producing NaN cannot break the ordering the median relies on.
bool lessNanLast(float a, float b) {
    return std::isnan(b) ? !std::isnan(a) : a < b;
}

bool usableInput(const Image& image, const Rectangle<float>& rect) {
    if (image.width <= 0 || image.height <= 0 || image.data == nullptr || image.width > INT32_MAX / 3) {
        return false;
    }
    if (image.stride != 0 && image.stride < image.width * 3) {
        return false;
    }
    const float values[4] = {rect.left, rect.top, rect.right, rect.bottom};
    return std::all_of(std::begin(values), std::end(values), [](float v) { return std::isfinite(v); }) &&
           rect.right - rect.left >= 1.0f && rect.bottom - rect.top >= 1.0f;
}

// A face that is small in the image is cut out with half its size added on every side; `rect` moves into
// the crop. False when the crop would be empty or start outside the image.
struct Crop {
    cv::Mat image;
    float left = 0.0f;
    float top = 0.0f;
};

bool cropAroundFace(const cv::Mat& view, Rectangle<float>& rect, Crop& crop) {
    const int width = view.cols;
    const int height = view.rows;
    crop.image = view;
    if (!(float(width / 2) > rect.right - rect.left || float(height / 2) > rect.bottom - rect.top)) {
        return true;
    }
    const float hw = (rect.right - rect.left) * 0.5f;
    const float hh = (rect.bottom - rect.top) * 0.5f;
    crop.left = std::max(rect.left - hw, 0.0f);
    crop.top = std::max(rect.top - hh, 0.0f);
    const float right = rect.right + hw < float(width) ? rect.right + hw : float(width - 1);
    const float bottom = rect.bottom + hh < float(height) ? rect.bottom + hh : float(height - 1);
    if (!(crop.left < float(width)) || !(crop.top < float(height)) || !(right - crop.left >= 1.0f) ||
        !(bottom - crop.top >= 1.0f)) {
        return false;
    }
    crop.image = view(cv::Rect(int(crop.left), int(crop.top), int(right - crop.left), int(bottom - crop.top)));
    rect = {rect.left - crop.left, rect.top - crop.top, rect.right - crop.left, rect.bottom - crop.top};
    return true;
}

// The model's box for a face rectangle: about 1.2 w by 1.3 h, moved down by 0.15 h.
bool modelBox(const Rectangle<float>& rect, FaceBox& box) {
    const float width = rect.right - rect.left;
    const float height = rect.bottom - rect.top;
    if (!representable(rect.left) || !representable(rect.top) || !representable(width) || !representable(height)) {
        return false;
    }
    const int x = int(rect.left);
    const int y = int(rect.top);
    const int w = int(width);
    const int h = int(height);
    const float a = 0.1f * float(w);
    const float c = 0.15f * float(h);
    box = FaceBox{int(double(x) - double(a) * 0.5), int(float(y) + c), int(a + a + float(w)), int(c + c + float(h))};
    return box.w > 0 && box.h > 0;
}

Status alignInImage(const SdmModel& model, const Image& image, Rectangle<float> rect, Shape& out) {
    if (!usableInput(image, rect)) {
        return STATUS_IMAGE_ERROR;
    }
    const cv::Mat view(image.height, image.width, CV_8UC3, const_cast<std::uint8_t*>(image.data),
                       std::size_t(image.stride != 0 ? image.stride : image.width * 3));
    Crop crop;
    if (!cropAroundFace(view, rect, crop)) {
        return STATUS_IMAGE_ERROR;
    }
    float sx = 1.0f;
    float sy = 1.0f;
    cv::Mat working = crop.image;
    if (crop.image.cols != kWorkingSize || crop.image.rows != kWorkingSize) {
        working = resize_antialias(crop.image, cv::Size(kWorkingSize, kWorkingSize));
        sx = float(kWorkingSize) / float(crop.image.cols);
        sy = float(kWorkingSize) / float(crop.image.rows);
        rect = {rect.left * sx, rect.top * sy, rect.right * sx, rect.bottom * sy};
    }
    SDMCore::GeneralUnit unit;
    if (!modelBox(rect, unit.box)) {
        return STATUS_IMAGE_ERROR;
    }
    cv::cvtColor(working, unit.grey, cv::COLOR_RGB2GRAY);

    const Shape shape = alignShape(unit, model);
    out.resize(shape.size());
    for (std::size_t k = 0; k + 1 < shape.size(); k += 2) {
        out[k] = shape[k] / sx + crop.left;
        out[k + 1] = shape[k + 1] / sy + crop.top;
    }
    return STATUS_OK;
}

}  // namespace

bool usableFor68Points(const SdmModel* model) {
    return model != nullptr && model->meanShape.size() == 2 * kPoints68 && !model->maps.empty();
}

Shape placeShapeInBox(const Shape& shape, const FaceBox& box) {
    Shape placed(shape.size(), 0.0f);
    if (shape.size() < 2) {
        return placed;
    }
    for (std::size_t k = 0; k + 1 < shape.size(); k += 2) {
        placed[k] = float(box.x) + float(box.w) * shape[k];
        placed[k + 1] = float(box.y) + float(box.h) * shape[k + 1];
    }
    return placed;
}

int padForShape(const cv::Mat& grey, const Shape& shape, cv::Mat& out) {
    int pad = int(double(grey.cols) * 0.4);
    // A point farther out than the image is large sees only zeros however wide the border is.
    const float maxPad = float(std::max(grey.cols, grey.rows));
    for (std::size_t k = 0; k + 1 < shape.size(); k += 2) {
        const float x = shape[k];
        const float y = shape[k + 1];
        float overshoot = 0.0f;
        if (x < 0.0f || y < 0.0f) {
            overshoot = std::max(-y, -x);
        } else if (x >= float(grey.cols) || y >= float(grey.rows)) {
            overshoot = std::max(y - float(grey.rows) + 1.0f, x - float(grey.cols) + 1.0f);
        } else {
            continue;
        }
        pad = std::max(pad, int(std::min(overshoot, maxPad)));
    }
    if (pad > 0) {
        cv::copyMakeBorder(grey, out, pad, pad, pad, pad, cv::BORDER_CONSTANT, cv::Scalar(0));
    } else {
        out = grey;
    }
    return pad;
}

namespace {

void applyUpdate(const float* delta, const sdm::matrix& bias, Shape& shape) {
    const bool withBias = bias.data() != nullptr && bias.size() == std::int64_t(shape.size());
    for (std::size_t i = 0; i < shape.size(); ++i) {
        shape[i] = withBias ? (bias.data()[i] + delta[i]) + shape[i] : delta[i] + shape[i];
    }
}

}  // namespace

void descentStep(const sdm::pca_map& map, const std::vector<float>& features, const sdm::matrix& bias, Shape& shape) {
    std::vector<float> delta(shape.size(), 0.0f);
    map.project(features.data(), delta.data());
    applyUpdate(delta.data(), bias, shape);
}

namespace {
std::atomic<unsigned> gDescentThreads{1};
}  // namespace

void setDescentThreads(unsigned count) { gDescentThreads.store(std::max(1u, count), std::memory_order_relaxed); }
unsigned descentThreads() { return gDescentThreads.load(std::memory_order_relaxed); }

Shape descend(const SdmModel& model, const cv::Mat& grey, const std::vector<Shape>& starts) {
    if (starts.empty()) {
        return {};
    }
    cv::Mat padded;
    const int pad = padForShape(grey, starts.front(), padded);
    if (!padded.isContinuous()) {
        padded = padded.clone();
    }
    SiftExtractor extractor(std::uint64_t(padded.cols), std::uint64_t(padded.rows),
                            std::uint64_t(model.levelsPerOctave));
    extractor.allocate();
    extractor.buildBaseLevel(std::uint64_t(padded.cols), std::uint64_t(padded.rows), padded.ptr<std::uint8_t>());
    extractor.buildLevels();

    // All starts take each iteration together, so that every regressor is applied in one matrix product.
    const std::size_t points = model.meanShape.size() / 2;
    const std::size_t featureLength = kDescriptorLength * points;
    std::vector<float> features(featureLength * starts.size(), 0.0f);
    std::vector<float> deltas(2 * points * starts.size(), 0.0f);
    const sdm::matrix noBias;
    std::vector<Shape> finals = starts;
    for (Shape& shape : finals) {
        shape.resize(2 * points, 0.0f);
        for (float& v : shape) {
            v += float(pad);
        }
    }
    // Each start's descriptors depend on that start alone, so threads may take whole starts. They share
    // the extractor read-only: the gradients of every level in use are computed first.
    const std::size_t threads = std::min<std::size_t>(descentThreads(), finals.size());
    if (threads > 1 && extractor.levelCount() > 0) {
        for (const std::int32_t level : model.iterationScales) {
            const auto clamped = std::clamp<std::int64_t>(std::int64_t(double(float(level)) + 0.5), 0,
                                                          std::int64_t(extractor.levelCount()) - 1);
            extractor.computeGradients(std::size_t(clamped));
        }
    }
    const auto describeStarts = [&](std::size_t first, std::size_t step, std::int32_t level) {
        std::uint8_t descriptor[kDescriptorLength];
        float unusedNorm = 0.0f;
        for (std::size_t s = first; s < finals.size(); s += step) {
            for (std::size_t k = 0; k < points; ++k) {
                extractor.describe(finals[s][2 * k], finals[s][2 * k + 1], float(level), descriptor, unusedNorm);
                float* f = &features[featureLength * s + kDescriptorLength * k];
                for (std::size_t i = 0; i < kDescriptorLength; ++i) {
                    f[i] = float(descriptor[i]) * kFeatureScale;
                }
            }
        }
    };
    for (std::size_t j = 0; j < model.maps.size(); ++j) {
        const std::int32_t level = model.iterationScales[std::min(j, model.iterationScales.size() - 1)];
        if (threads > 1) {
            std::vector<std::thread> helpers;
            std::vector<std::size_t> ownShares{0};  // shares no helper thread could be started for
            for (std::size_t t = 1; t < threads; ++t) {
                try {
                    helpers.emplace_back(describeStarts, t, threads, level);
                } catch (const std::system_error&) {
                    ownShares.push_back(t);
                }
            }
            for (const std::size_t t : ownShares) describeStarts(t, threads, level);
            for (std::thread& helper : helpers) helper.join();
        } else {
            describeStarts(0, 1, level);
        }
        model.maps[j].projectRows(features.data(), int(finals.size()), deltas.data());
        const sdm::matrix& bias = model.biasesApplied() ? model.biases[j] : noBias;
        for (std::size_t s = 0; s < finals.size(); ++s) {
            applyUpdate(&deltas[2 * points * s], bias, finals[s]);
        }
    }

    Shape result(finals.front().size());
    std::vector<float> column(finals.size());
    const std::size_t middle = finals.size() / 2;
    for (std::size_t c = 0; c < result.size(); ++c) {
        for (std::size_t s = 0; s < finals.size(); ++s) {
            column[s] = finals[s][c];
        }
        std::nth_element(column.begin(), column.begin() + std::ptrdiff_t(middle), column.end(), lessNanLast);
        result[c] = column[middle] - float(pad);
    }
    return result;
}

Shape alignShape(SDMCore::GeneralUnit& unit, const SdmModel& model) {
    unit.prepare(model.faceSize);
    std::vector<Shape> starts;
    starts.reserve(9);
    starts.push_back(placeShapeInBox(model.meanShape, unit.box));
    for (int i = -1; i <= 1; ++i) {
        for (int j = -1; j <= 1; ++j) {
            if (i == 0 && j == 0) {
                continue;
            }
            Shape moved = model.meanShape;
            for (std::size_t k = 0; k + 1 < moved.size(); k += 2) {
                moved[k] = ((moved[k] - 0.5f) + 0.5f) + 0.1f * float(i);
                moved[k + 1] = ((moved[k + 1] - 0.5f) + 0.5f) + 0.1f * float(j);
            }
            starts.push_back(placeShapeInBox(moved, unit.box));
        }
    }
    unit.alignedShape = descend(model, unit.grey, starts);
    unit.unscaleShapes();
    return unit.alignedShape;
}

std::vector<float> reduceTo5Points(const Shape& shape68) {
    std::vector<float> five;
    five.reserve(2 * landmarkGroups5.size());
    for (const auto& group : landmarkGroups5) {
        float sumX = 0.0f;
        float sumY = 0.0f;
        for (const int index : group) {
            sumX += shape68[2 * std::size_t(index)];
            sumY += shape68[2 * std::size_t(index) + 1];
        }
        five.push_back(sumX / float(group.size()));
        five.push_back(sumY / float(group.size()));
    }
    return five;
}

Status align68Points(const Image& image, const Rectangle<float>& rect, std::vector<float>& points) {
    const std::shared_ptr<const SdmModel> model = currentSdmModel();
    if (!usableFor68Points(model.get())) {
        return STATUS_NOT_LOADED;
    }
    try {
        Shape shape;
        const Status status = alignInImage(*model, image, rect, shape);
        if (status != STATUS_OK) {
            return status;
        }
        points = std::move(shape);
        return STATUS_OK;
    } catch (const cv::Exception&) {
        return STATUS_IMAGE_ERROR;
    }
}

Status align5Points(const Image& image, const Rectangle<float>& rect, std::vector<float>& points) {
    std::vector<float> all;
    const Status status = align68Points(image, rect, all);
    if (status != STATUS_OK) {
        return status;
    }
    points = reduceTo5Points(all);
    return STATUS_OK;
}

}  // namespace tovalib

namespace SDMCore {

void GeneralUnit::normalise(int size) {
    factor = float(size) / float(box.w);
    cv::Mat scaled;
    cv::resize(grey, scaled, cv::Size(int(float(grey.cols) * factor), int(float(grey.rows) * factor)), 0.0, 0.0,
               cv::INTER_LINEAR);
    grey = scaled;
    for (float& v : referenceShape) {
        v *= factor;
    }
    for (float& v : alignedShape) {
        v *= factor;
    }
    scaleBox();
}

void GeneralUnit::scaleBox() {
    box.x = int(float(box.x) * factor);
    box.y = int(float(box.y) * factor);
    box.w = int(float(box.w) * factor);
    box.h = int(float(box.h) * factor);
}

void GeneralUnit::unscaleShapes() {
    for (float& v : referenceShape) {
        v /= factor;
    }
    for (float& v : alignedShape) {
        v /= factor;
    }
}

}  // namespace SDMCore
