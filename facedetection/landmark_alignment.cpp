// align68Points and align5Points: crop, normalise, nine-start supervised descent, median, back to pixels.
#include "landmark_alignment.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <immintrin.h>

#include <opencv2/imgproc.hpp>

#include "diagnostics.h"
#include "engine/task_pool.h"
#include "resize_antialias.h"
#include "sift_extractor.h"
#include "tova.h"

namespace tovalib {

namespace {
// Declared ahead of its definition because alignInImage, further up, already passes its result to
// the resize.
ParallelFor onHelpers(std::size_t helpers);
}  // namespace

// Indices into a 68-point shape. reduceTo5Points averages each group into one output point, so the
// order of the groups is the order of the returned points, and the single-index groups copy their
// landmark unchanged. Every index must stay below 68.
const std::array<std::vector<int>, 5> landmarkGroups5 = {{
    {36, 37, 38, 39, 40, 41},
    {42, 43, 44, 45, 46, 47},
    {30},
    {48},
    {54},
}};

namespace {

// The crop is stretched to a square of this side whatever its proportions, which is why
// alignInImage keeps separate factors for x and y.
constexpr int kWorkingSize = 250;
constexpr int kPoints68 = 68;
constexpr float kFeatureScale = 0.00390625f;  // descriptor bytes to [0, 1)

// Integers of the face box stay far from the int range, so that no conversion overflows.
constexpr float kCoordinateLimit = 1 << 24;

// A NaN also answers false, since the comparison with it fails.
bool representable(float v) {
    return std::fabs(v) < kCoordinateLimit;
}

// NaN sorts last, so that a model producing NaN cannot break the ordering the median relies on.
bool lessNanLast(float a, float b) {
    // Two NaNs compare as equivalent and a NaN never precedes a number, which keeps this a strict
    // weak ordering as std::nth_element requires. Plain a < b would not be one once a NaN appears.
    return std::isnan(b) ? !std::isnan(a) : a < b;
}

// What makes the input unusable, in words; null when it is usable.
const char* inputProblem(const Image& image, const Rectangle<float>& rect) {
    // The bound on width keeps width * 3 within int, here in the stride check and later in
    // alignInImage, so this test has to come first.
    if (image.width <= 0 || image.height <= 0 || image.data == nullptr || image.width > INT32_MAX / 3) {
        return "the image has no pixels";
    }
    // A stride of 0 passes as packed rows; a negative one fails here because it is below width *
    // 3.
    if (image.stride != 0 && image.stride < image.width * 3) {
        return "the image's rows are shorter than its width";
    }
    const float values[4] = {rect.left, rect.top, rect.right, rect.bottom};
    if (!std::all_of(std::begin(values), std::end(values), [](float v) { return std::isfinite(v); })) {
        return "the face rectangle is not finite";
    }
    // This also turns away rectangles whose edges are swapped, as their width or height is
    // negative.
    if (!(rect.right - rect.left >= 1.0f && rect.bottom - rect.top >= 1.0f)) {
        return "the face rectangle is narrower or lower than one pixel";
    }
    return nullptr;
}

// A face that is small in the image is cut out with half its size added on every side; `rect` moves into
// the crop. False when the crop would be empty or start outside the image.
struct Crop {
    // Shares the caller's pixels instead of copying them, so a Crop must not outlive the image it
    // was cut from.
    cv::Mat image;
    float left = 0.0f;
    float top = 0.0f;
};

// Without a crop, left and top stay 0 and rect is unchanged, so callers can add the offsets back
// in either case. In a 1000 x 800 image, a face from (100, 300) to (300, 500) gets a margin of
// 100: the crop runs from (0, 200) to (400, 600) and rect becomes (100, 100) to (300, 300).
bool cropAroundFace(const cv::Mat& view, Rectangle<float>& rect, Crop& crop) {
    const int width = view.cols;
    const int height = view.rows;
    crop.image = view;
    // One small side is enough for a crop; the whole image is kept only when the face covers at
    // least half of it in both directions.
    if (!(float(width / 2) > rect.right - rect.left || float(height / 2) > rect.bottom - rect.top)) {
        return true;
    }
    const float hw = (rect.right - rect.left) * 0.5f;
    const float hh = (rect.bottom - rect.top) * 0.5f;
    crop.left = std::max(rect.left - hw, 0.0f);
    crop.top = std::max(rect.top - hh, 0.0f);
    // An edge that would reach the image's border is set to the last column or row index, so the
    // rectangle handed to OpenCV below stays inside the image.
    const float right = rect.right + hw < float(width) ? rect.right + hw : float(width - 1);
    const float bottom = rect.bottom + hh < float(height) ? rect.bottom + hh : float(height - 1);
    // A rectangle lying wholly to the left of or above the image is caught by the last two tests:
    // its crop starts at 0 while its far edge, margin included, is smaller than 1.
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
    // Must precede the int conversions below, because converting a float outside the range of int
    // is undefined behaviour.
    if (!representable(rect.left) || !representable(rect.top) || !representable(width) || !representable(height)) {
        return false;
    }
    const int x = int(rect.left);
    const int y = int(rect.top);
    const int w = int(width);
    const int h = int(height);
    const float a = 0.1f * float(w);
    const float c = 0.15f * float(h);
    // For a rectangle at (100, 100) of 200 x 200, a is 20 and c is 30, which gives x = 90, y =
    // 130, w = 240 and h = 260. The fractions are cut off, not rounded.
    box = FaceBox{int(double(x) - double(a) * 0.5), int(float(y) + c), int(a + a + float(w)), int(c + c + float(h))};
    // A positive width matters later: GeneralUnit::normalise divides by box.w.
    return box.w > 0 && box.h > 0;
}

// Coordinates pass through three frames: image, crop, and the 250 x 250 working picture. rect is
// taken by value because it is rewritten for each frame, and the finished shape is carried back in
// reverse order. out is touched only after every check has passed.
Status alignInImage(const SdmModel& model, const Image& image, Rectangle<float> rect, Shape& out) {
    if (const char* problem = inputProblem(image, rect)) {
        reportFailure(std::string("landmark alignment: ") + problem);
        return STATUS_IMAGE_ERROR;
    }
    // Wraps the caller's pixels without copying. The cast is there because cv::Mat takes a
    // non-const pointer; the view serves purely as a source here.
    const cv::Mat view(image.height, image.width, CV_8UC3, const_cast<std::uint8_t*>(image.data),
                       std::size_t(image.stride != 0 ? image.stride : image.width * 3));
    Crop crop;
    if (!cropAroundFace(view, rect, crop)) {
        reportFailure("landmark alignment: the face rectangle's surroundings lie outside the image");
        return STATUS_IMAGE_ERROR;
    }
    float sx = 1.0f;
    float sy = 1.0f;
    cv::Mat working = crop.image;
    if (crop.image.cols != kWorkingSize || crop.image.rows != kWorkingSize) {
        // descentThreads() is at least 1, so the subtraction cannot wrap; with one thread
        // onHelpers returns an empty function.
        working = resize_antialias(crop.image, cv::Size(kWorkingSize, kWorkingSize), onHelpers(descentThreads() - 1));
        // For a 400 x 400 crop both factors are 0.625, and a face from 100 to 300 becomes 62.5 to
        // 187.5.
        sx = float(kWorkingSize) / float(crop.image.cols);
        sy = float(kWorkingSize) / float(crop.image.rows);
        rect = {rect.left * sx, rect.top * sy, rect.right * sx, rect.bottom * sy};
    }
    SDMCore::GeneralUnit unit;
    if (!modelBox(rect, unit.box)) {
        reportFailure("landmark alignment: the face rectangle is too small once scaled to the model");
        return STATUS_IMAGE_ERROR;
    }
    cv::cvtColor(working, unit.grey, cv::COLOR_RGB2GRAY);

    const Shape shape = alignShape(unit, model);
    out.resize(shape.size());
    for (std::size_t k = 0; k + 1 < shape.size(); k += 2) {
        // Undoes the scaling first and the crop second. With sx = 0.625, a working x of 125
        // becomes 200, to which the crop's left edge is added.
        out[k] = shape[k] / sx + crop.left;
        out[k + 1] = shape[k + 1] / sy + crop.top;
    }
    return STATUS_OK;
}

}  // namespace

// The exact size also protects reduceTo5Points, which reads fixed indices of the resulting shape.
bool usableFor68Points(const SdmModel* model) {
    return model != nullptr && model->meanShape.size() == 2 * kPoints68 && !model->maps.empty();
}

// Maps box units to pixels: with box.x = 55 and box.w = 150, an x of 0.5 lands on 130. A trailing
// value without a partner stays 0.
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

// Adds a black border on all four sides, wide enough for the shape's points, and returns its
// width. The caller must add that width to every coordinate used on `out` and take it off again
// afterwards. A picture 200 columns wide gets at least 80; a point at x = 300 raises that to 300 -
// 200 + 1 = 101.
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
        // The overshoot is limited while still a float, so a point very far out can neither
        // overflow the int nor ask for an enormous border.
        pad = std::max(pad, int(std::min(overshoot, maxPad)));
    }
    if (pad > 0) {
        cv::copyMakeBorder(grey, out, pad, pad, pad, pad, cv::BORDER_CONSTANT, cv::Scalar(0));
    } else {
        // No copy is made here, so `out` shares its pixels with `grey` and may have gaps between
        // rows.
        out = grey;
    }
    return pad;
}

namespace {

// A bias that is missing or of another length is left out. The order of the additions is part of
// the result: float addition is not associative, so regrouping could change the last bits.
void applyUpdate(const float* delta, const sdm::matrix& bias, Shape& shape) {
    const bool withBias = bias.data() != nullptr && bias.size() == std::int64_t(shape.size());
    for (std::size_t i = 0; i < shape.size(); ++i) {
        shape[i] = withBias ? (bias.data()[i] + delta[i]) + shape[i] : delta[i] + shape[i];
    }
}

}  // namespace

// One iteration for a single shape; descend does the same for all starts at once through the
// batched products.
void descentStep(const sdm::pca_map& map, const std::vector<float>& features, const sdm::matrix& bias, Shape& shape) {
    std::vector<float> delta(shape.size(), 0.0f);
    map.project(features.data(), delta.data());
    applyUpdate(delta.data(), bias, shape);
}

namespace {
// Relaxed access is enough because the count stands alone and no other data is published through
// it.
std::atomic<unsigned> gDescentThreads{1};

// One descent uses the helpers at a time; a descent that finds them busy runs its tasks on its own thread.
caffe::TaskPool& descentPool() {
    static caffe::TaskPool pool;
    return pool;
}

// Tasks on the calling thread and `helpers` threads of the pool; empty for none.
ParallelFor onHelpers(std::size_t helpers) {
    if (helpers == 0) {
        return {};
    }
    // The helper count is captured by value, so the function stays usable after this call has
    // returned, for instance inside an extractor.
    return [helpers](std::size_t count, const std::function<void(std::size_t)>& task) {
        descentPool().run(count, helpers, task);
    };
}

// One extractor is kept between descents, so that a face of the same padded size reuses its buffers
// (megabytes, which would otherwise be allocated, faulted in and cleared on every call).
class SpareExtractor {
public:
    // Moving the spare out leaves the slot empty, so two descents running at once never hold the
    // same extractor; the second builds its own. Building happens after the lock is released, so
    // that others need not wait for the allocation.
    std::unique_ptr<SiftExtractor> take(std::uint64_t width, std::uint64_t height, std::uint64_t levels) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (spare_ && spare_->fits(width, height, levels)) {
                return std::move(spare_);
            }
        }
        auto made = std::make_unique<SiftExtractor>(width, height, levels);
        made->allocate();
        return made;
    }
    void give(std::unique_ptr<SiftExtractor> extractor) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The last extractor returned replaces whatever was waiting, so at most one is kept.
        spare_ = std::move(extractor);
    }

private:
    std::mutex mutex_;
    std::unique_ptr<SiftExtractor> spare_;
};

SpareExtractor& spareExtractor() {
    static SpareExtractor spare;
    return spare;
}

// Regressor columns are split among threads in blocks of this many.
constexpr int kColumnBlock = 64;

// Whether products of column blocks give the very values of the whole product for this shape: the
// matrix library's kernels decide, so it is tried once per shape on made-up values.
bool columnBlocksExact(const sdm::pca_map& map, int rows) {
    struct Tried {
        int rows, d, n;
        bool exact;
    };
    static std::mutex mutex;
    static std::vector<Tried> tried;
    const int d = map.mean.cols();
    const int n = map.projection.cols();
    // Held during the trial as well, so threads asking about the same shape wait for one answer
    // instead of each computing it.
    std::lock_guard<std::mutex> lock(mutex);
    for (const Tried& t : tried) {
        if (t.rows == rows && t.d == d && t.n == n) {
            return t.exact;
        }
    }
    sdm::pca_map probe;
    probe.mean = sdm::matrix(1, d);
    probe.projection = sdm::matrix(d, n);
    std::vector<float> features(std::size_t(rows) * std::size_t(d));
    // A fixed seed makes every trial of a shape use the same values.
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits, shifted down by half their range and scaled, give values in [-1, 1).
        return float(std::int32_t(state >> 8) - (1 << 23)) * (1.0f / float(1 << 23));
    };
    for (float& v : features) v = next();
    for (std::int64_t i = 0; i < probe.projection.size(); ++i) probe.projection.data()[i] = next() * 0.01f;
    // With a zero mean the features count as already centred, which is the form projectCentred
    // takes.
    probe.mean.fill(0.0f);
    std::vector<float> whole(std::size_t(rows) * std::size_t(n)), blocks(whole.size());
    probe.projectCentred(features.data(), rows, 0, n, whole.data());
    for (int first = 0; first < n; first += kColumnBlock) {
        // The output base is the same for every block; the column range tells the product where to
        // write. With n = 136 the blocks are 0 to 63, 64 to 127 and 128 to 135.
        probe.projectCentred(features.data(), rows, first, std::min(n, first + kColumnBlock), blocks.data());
    }
    const bool exact = whole == blocks;
    tried.push_back({rows, d, n, exact});
    return exact;
}

}  // namespace

// The lower limit of 1 is what lets callers subtract one from descentThreads() without wrapping an
// unsigned value.
void setDescentThreads(unsigned count) { gDescentThreads.store(std::max(1u, count), std::memory_order_relaxed); }
unsigned descentThreads() { return gDescentThreads.load(std::memory_order_relaxed); }

// Runs the regressors over all starts and returns the median shape in coordinates of `grey`. The
// border is sized from the first start alone, so that should be the central one. A model with maps
// must also have at least one iteration scale, because the last scale is reused for iterations
// beyond the list.
Shape descend(const SdmModel& model, const cv::Mat& grey, const std::vector<Shape>& starts) {
    if (starts.empty()) {
        return {};
    }
    cv::Mat padded;
    const int pad = padForShape(grey, starts.front(), padded);
    // buildBaseLevel gets a pointer and a size but no stride, so the rows must follow each other
    // without gaps.
    if (!padded.isContinuous()) {
        padded = padded.clone();
    }
    struct Returned {
        std::unique_ptr<SiftExtractor> owned;
        // Being a destructor, this hands the extractor back on every way out, exceptions included.
        ~Returned() { spareExtractor().give(std::move(owned)); }
    } held{spareExtractor().take(std::uint64_t(padded.cols), std::uint64_t(padded.rows),
                                 std::uint64_t(model.levelsPerOctave))};
    SiftExtractor& extractor = *held.owned;
    // Each start's descriptors depend on that start alone, so threads may take whole starts.
    const std::size_t helpers = std::min<std::size_t>(descentThreads(), starts.size()) - 1;
    // Set on each descent, since a reused extractor may still carry the helper count of an earlier
    // one.
    extractor.setParallel(onHelpers(helpers));
    extractor.buildBaseLevel(std::uint64_t(padded.cols), std::uint64_t(padded.rows), padded.ptr<std::uint8_t>());
    // Only the levels the iterations read are built, and their gradients are computed first, so that
    // threads share the extractor read-only.
    const auto levelOf = [&](std::size_t j) {
        // With scales {3, 2, 1}, iteration 5 uses the last entry, 1. The clamp then limits the
        // result to levels the extractor has.
        const std::int32_t scale = model.iterationScales[std::min(j, model.iterationScales.size() - 1)];
        return std::size_t(std::clamp<std::int64_t>(std::int64_t(double(float(scale)) + 0.5), 0,
                                                    std::int64_t(extractor.levelCount()) - 1));
    };
    // Without levels the clamp in levelOf would have an upper bound of -1, below its lower one,
    // which std::clamp does not allow.
    if (extractor.levelCount() > 0) {
        std::size_t lastLevel = 0;
        for (std::size_t j = 0; j < model.maps.size(); ++j) {
            lastLevel = std::max(lastLevel, levelOf(j));
        }
        extractor.buildLevels(lastLevel + 1);
        for (std::size_t j = 0; j < model.maps.size(); ++j) {
            extractor.computeGradients(levelOf(j));
        }
    }

    // All starts take each iteration together, so that every regressor is applied in one matrix product.
    const std::size_t points = model.meanShape.size() / 2;
    const std::size_t featureLength = kDescriptorLength * points;
    std::vector<float> features(featureLength * starts.size(), 0.0f);
    std::vector<float> deltas(2 * points * starts.size(), 0.0f);
    const sdm::matrix noBias;
    std::vector<Shape> finals = starts;
    for (Shape& shape : finals) {
        // Every shape gets exactly the model's length, which the offsets into features and deltas
        // below depend on, and moves into the coordinates of the padded picture.
        shape.resize(2 * points, 0.0f);
        for (float& v : shape) {
            v += float(pad);
        }
    }
    std::vector<float> centred;
    std::int32_t level = 0;
    // A task describes half the points of one start, so that the tasks share out evenly over threads that
    // share fewer cores.
    constexpr std::size_t kParts = 2;
    const std::function<void(std::size_t)> describePart = [&](std::size_t task) {
        const std::size_t s = task / kParts;
        // With 68 points, task 5 is start 2, points 34 to 67. An odd number still splits without
        // gap or overlap: 5 points give 2 and 3.
        const std::size_t first = points * (task % kParts) / kParts;
        const std::size_t count = points * (task % kParts + 1) / kParts - first;
        // One buffer per thread, kept between tasks to save allocations.
        thread_local std::vector<std::uint8_t> descriptors;
        descriptors.resize(count * kDescriptorLength);
        extractor.describeAll(&finals[s][2 * first], count, float(level), descriptors.data(), nullptr);
        // Each task writes its own stretch of features and merely reads the shapes, so tasks need
        // no lock.
        float* f = &features[featureLength * s + kDescriptorLength * first];
        for (std::size_t i = 0; i < descriptors.size(); ++i) {
            f[i] = float(descriptors[i]) * kFeatureScale;
        }
    };
    for (std::size_t j = 0; j < model.maps.size(); ++j) {
        // describePart sees this variable by reference, so it has to be set before the tasks
        // start.
        level = model.iterationScales[std::min(j, model.iterationScales.size() - 1)];
        descentPool().run(finals.size() * kParts, helpers, describePart);
        const sdm::pca_map& map = model.maps[j];
        const int rows = int(finals.size());
        const int columns = map.projection.cols();
        // Three ways to the same product: the own kernel split by columns, the matrix library
        // split by columns where a trial showed identical values, or one undivided call. The split
        // ways subtract the mean once beforehand, because all blocks read the same centred rows;
        // projectRows is given the raw features.
        if (helpers > 0 && sdm::pca_map::ownKernelFor(rows, map.mean.cols(), columns)) {
            // The kernel gives the same values for any split into runs of 8 columns.
            centred.resize(std::size_t(rows) * std::size_t(map.mean.cols()));
            map.centre(features.data(), rows, centred.data());
            // Tasks of 64 columns: the kernel sums a row left over from the groups of four in eight
            // independent chains of 8 columns, fewer would wait on each other.
            descentPool().run(std::size_t(columns + 63) / 64, helpers, [&](std::size_t p) {
                map.projectCentred(centred.data(), rows, int(p) * 64, std::min(columns, int(p) * 64 + 64), deltas.data());
            });
        } else if (helpers > 0 && columns > kColumnBlock && map.mean.cols() > 0 && columnBlocksExact(map, rows)) {
            centred.resize(std::size_t(rows) * std::size_t(map.mean.cols()));
            map.centre(features.data(), rows, centred.data());
            const std::size_t blocks = std::size_t((columns + kColumnBlock - 1) / kColumnBlock);
            descentPool().run(blocks, helpers, [&](std::size_t b) {
                const int first = int(b) * kColumnBlock;
                map.projectCentred(centred.data(), rows, first, std::min(columns, first + kColumnBlock), deltas.data());
            });
        } else {
            map.projectRows(features.data(), rows, deltas.data());
        }
        const sdm::matrix& bias = model.biasesApplied() ? model.biases[j] : noBias;
        // Shapes change only after the whole product is finished, so each iteration's descriptors
        // all come from the previous positions.
        for (std::size_t s = 0; s < finals.size(); ++s) {
            applyUpdate(&deltas[2 * points * s], bias, finals[s]);
        }
    }

    Shape result(finals.front().size());
    std::vector<float> column(finals.size());
    // With nine starts this is index 4, the fifth smallest value; for an even number it is the
    // upper of the two middle ones.
    const std::size_t middle = finals.size() / 2;
    for (std::size_t c = 0; c < result.size(); ++c) {
        for (std::size_t s = 0; s < finals.size(); ++s) {
            column[s] = finals[s][c];
        }
        // The median is taken for each coordinate separately, so x and y of one point may come
        // from different starts. As NaNs sort last, up to four of them among nine values leave a
        // number in the middle.
        std::nth_element(column.begin(), column.begin() + std::ptrdiff_t(middle), column.end(), lessNanLast);
        result[c] = column[middle] - float(pad);
    }
    return result;
}

Shape alignShape(SDMCore::GeneralUnit& unit, const SdmModel& model) {
    // Must come before the starts are placed, since they are built from unit.box in the scale that
    // the descent works in.
    unit.prepare(model.faceSize);
    std::vector<Shape> starts;
    starts.reserve(9);
    // Goes first because descend takes its border width from the first start.
    starts.push_back(placeShapeInBox(model.meanShape, unit.box));
    for (int i = -1; i <= 1; ++i) {
        for (int j = -1; j <= 1; ++j) {
            if (i == 0 && j == 0) {
                continue;
            }
            Shape moved = model.meanShape;
            for (std::size_t k = 0; k + 1 < moved.size(); k += 2) {
                // The shift is a tenth of the box: for a box 100 wide, i = -1 moves the start 10
                // pixels left. Subtracting and adding 0.5 looks redundant but rounds small values,
                // so cancelling the pair could change the result's bits.
                moved[k] = ((moved[k] - 0.5f) + 0.5f) + 0.1f * float(i);
                moved[k + 1] = ((moved[k + 1] - 0.5f) + 0.5f) + 0.1f * float(j);
            }
            starts.push_back(placeShapeInBox(moved, unit.box));
        }
    }
    // Stored in the unit because unscaleShapes divides the unit's own shapes by its factor, which
    // brings the result back to the scale before prepare.
    unit.alignedShape = descend(model, unit.grey, starts);
    unit.unscaleShapes();
    return unit.alignedShape;
}

// Needs at least 110 values, as index 54 reads positions 108 and 109. Returns ten values, x before
// y for each group.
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
    // This shared pointer keeps the model alive until the call ends, even if another thread loads
    // or unloads one meanwhile.
    const std::shared_ptr<const SdmModel> model = currentSdmModel();
    if (!usableFor68Points(model.get())) {
        reportFailure(model == nullptr ? "landmark alignment: no landmark model is loaded"
                                       : "landmark alignment: the loaded landmark model is not a 68-point model");
        return STATUS_NOT_LOADED;
    }
    try {
        Shape shape;
        const Status status = alignInImage(*model, image, rect, shape);
        if (status != STATUS_OK) {
            return status;
        }
        // Assigned only on success, so an error or an exception leaves the caller's vector as it
        // was.
        points = std::move(shape);
        return STATUS_OK;
    } catch (const cv::Exception& e) {
        reportFailure("landmark alignment: the image library failed: " + e.err);
        return STATUS_IMAGE_ERROR;
    }
}

Status align5Points(const Image& image, const Rectangle<float>& rect, std::vector<float>& points) {
    // The 68 points go to a local vector, so a failure leaves `points` untouched.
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

// Scales picture and shapes so that the box becomes about `size` wide; box.w must not be 0. One
// factor serves both directions, which keeps the proportions: size 100 and a box 200 wide give
// 0.5, and a 250 x 250 picture becomes 125 x 125. The factor is stored for unscaleShapes, and a
// second call would overwrite it.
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
    // Fractions are cut off: with a factor of 0.5, an x of 55 becomes 27.
    box.x = int(float(box.x) * factor);
    box.y = int(float(box.y) * factor);
    box.w = int(float(box.w) * factor);
    box.h = int(float(box.h) * factor);
}

// Reverses the scaling for the shapes alone; picture and box stay scaled. The factor is not reset,
// so calling this twice would divide twice.
void GeneralUnit::unscaleShapes() {
    for (float& v : referenceShape) {
        v /= factor;
    }
    for (float& v : alignedShape) {
        v /= factor;
    }
}

}  // namespace SDMCore
