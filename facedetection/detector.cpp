// The detector's exported interface: handles that share a cascade by reference count, loading, unloading
// and detection with the library's status codes.
#include <limits>
#include <string>

#include <opencv2/core.hpp>

#include "cascade.h"
#include "default_cascade.h"
#include "diagnostics.h"
#include "engine/common.h"
#include "tova.h"

namespace tovalib {

namespace {

// Static text, so a default-constructed DetectorParams holds non-null pointers that stay valid for
// the whole run.
const char* const kEmptyText = "";

// Gives up one handle's share and clears the pointer. fetch_sub returns the count before the
// decrement, so 1 means this was the last handle and the cascade is destroyed here. The
// acquire-release order makes the other handles' earlier work on the cascade visible to the thread
// that deletes it.
void release(Cascade*& cascade) {
    if (cascade != nullptr && cascade->handles.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        cascade->unload();
        delete cascade;
    }
    cascade = nullptr;
}

// An image without area passes even with null data; detect then reports success with no faces.
// Otherwise the width limit keeps width * 3 within int, and a stride of 0 stands for tightly
// packed rows: a width of 100 needs a stride of 0 or at least 300.
bool usableImage(const Image& image) {
    if (image.width < 0 || image.height < 0 || image.stride < 0) {
        return false;
    }
    if (image.width == 0 || image.height == 0) {
        return true;
    }
    if (image.data == nullptr || image.width > std::numeric_limits<int>::max() / 3) {
        return false;
    }
    return image.stride == 0 || image.stride >= image.width * 3;
}

}  // namespace

DetectorParams::DetectorParams() : baseDir(kEmptyText), listFile(kEmptyText), option(1) {}
DetectorParams::DetectorParams(const char* const& baseDir_, const char* const& listFile_)
    : baseDir(baseDir_), listFile(listFile_), option(1) {}
DetectorParams::DetectorParams(const DetectorParams& other) = default;
DetectorParams& DetectorParams::operator=(const DetectorParams& other) = default;
DetectorParams::~DetectorParams() = default;

Detector::Detector() : cascade(nullptr) {}

Detector::Detector(const Detector& other) : cascade(other.cascade) {
    if (cascade != nullptr) {
        // Relaxed order is enough for an increment, since the other handle already keeps the
        // cascade alive.
        cascade->handles.fetch_add(1, std::memory_order_relaxed);
    }
}

Detector::~Detector() {
    unload();
}

Detector& Detector::operator=(const Detector& other) {
    // Taken before releasing: other may be this handle.
    Cascade* shared = other.cascade;
    if (shared != nullptr) {
        shared->handles.fetch_add(1, std::memory_order_relaxed);
    }
    // On self-assignment a count of 1 has gone to 2 and falls back to 1 here, so the cascade
    // survives.
    release(cascade);
    cascade = shared;
    return *this;
}

bool Detector::is_loaded() const {
    return cascade != nullptr && cascade->loaded;
}

const void* Detector::getDetector() const {
    return cascade;
}

Status Detector::finishLoad(Status status) {
    // A handle holding a cascade that did not load would look loaded to its caller.
    if (status != STATUS_OK) {
        release(cascade);
    }
    return status;
}

// The old cascade is given up before the new one is tried, so a failed load leaves this handle
// empty. Other handles that shared the old cascade keep it.
Status Detector::load(const DetectorParams& params) {
    release(cascade);
    setCpuTestMode();
    cascade = new Cascade();
    // Null pointers are refused here, before they reach the cascade's own load; finishLoad then
    // frees the cascade just created.
    if (params.baseDir == nullptr || params.listFile == nullptr) {
        reportFailure("cascade load failed: no model folder or no list file given");
        return finishLoad(STATUS_LOAD_FAILED);
    }
    return finishLoad(Status(cascade->load(params.baseDir, params.listFile)));
}

Status Detector::load() {
    return loadBuiltIn(libraryFolder());
}

Status Detector::loadBuiltIn(const std::string& weightBaseDir) {
    release(cascade);
    setCpuTestMode();
    cascade = new Cascade();
    return finishLoad(Status(cascade->loadBuiltIn(weightBaseDir)));
}

void Detector::unload() {
    release(cascade);
}

Status loadDetector(Detector& detector, const DetectorParams& params) {
    return detector.load(params);
}

Status loadDetector(Detector& detector) {
    return detector.load();
}

void unloadDetector(Detector& detector) {
    detector.unload();
}

// Appends to faces and keeps what it already held. Results are gathered in a local list first, so
// a path that returns an error adds nothing.
Status detect(const Image& image, const Detector& detector, std::vector<Detection>& faces,
              const CascadeParameter& params) {
    // getDetector hands the Cascade out as an untyped const pointer. The casts restore its type
    // and drop the const, because detectInMat writes into the networks' blobs.
    auto* cascade = static_cast<Cascade*>(const_cast<void*>(detector.getDetector()));
    if (cascade == nullptr || !cascade->loaded) {
        reportFailure("detect: no cascade is loaded");
        return STATUS_NOT_LOADED;
    }
    if (!usableImage(image)) {
        reportFailure("detect: unusable image (" + std::to_string(image.width) + " x " + std::to_string(image.height) +
                      " pixels, rows of " + std::to_string(image.stride) + " bytes" +
                      (image.data == nullptr ? ", no pixels" : "") + ")");
        return STATUS_IMAGE_ERROR;
    }
    std::vector<FaceCandidate> found;
    try {
        const std::size_t step = image.stride == 0 ? std::size_t(image.width) * 3 : std::size_t(image.stride);
        // The Mat wraps the caller's pixels without copying or owning them, so they must stay
        // valid during the call. The const_cast is there for the constructor's parameter type; the
        // pipeline only reads the image. An empty Mat makes detectInMat return early with no
        // candidates.
        const cv::Mat mat = image.width == 0 || image.height == 0
                                ? cv::Mat()
                                : cv::Mat(image.height, image.width, CV_8UC3,
                                          const_cast<std::uint8_t*>(image.data), step);
        const int status = cascade->detectInMat(mat, params, found);
        if (status != STATUS_OK) {
            reportFailure("detect: the cascade cannot serve these parameters for a " + std::to_string(image.width) +
                          " x " + std::to_string(image.height) + " image (sizes, ratios and scales out of range)");
            return Status(status);
        }
    } catch (const cv::Exception& e) {
        // A partial list could still be in the scaled image's coordinates: report no faces at all.
        reportFailure("detect: the image library failed: " + e.err);
        return STATUS_IMAGE_ERROR;
    } catch (const caffe::EngineError& e) {
        reportFailure("detect: the network engine failed: " + e.reason());
        return STATUS_IMAGE_ERROR;
    }
    faces.reserve(faces.size() + found.size());
    for (const FaceCandidate& c : found) {
        // Turns position and size into corners, with right and bottom just past the box: x 10, y
        // 20, width 30, height 30 gives 10, 20, 40, 50.
        faces.push_back({float(c.x), float(c.y), float(c.x + c.w), float(c.y + c.h), c.score});
    }
    return STATUS_OK;
}

}  // namespace tovalib
