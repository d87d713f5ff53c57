// The exported interface of the face library libtova.so: face detection, landmark model and landmark
// alignment.
#pragma once

#include <string>
#include <vector>

#include "tova_export.h"
#include "tova_records.h"

namespace tovalib {

class Cascade;

// Where a cascade's model files lie. Borrows both texts: they must stay valid until the load that receives
// the record returns. baseDir ends with a path separator; listFile is relative to it.
struct TOVA_EXPORT DetectorParams {
    DetectorParams();
    DetectorParams(const char* const& baseDir, const char* const& listFile);
    DetectorParams(const DetectorParams& other);
    DetectorParams& operator=(const DetectorParams& other);
    ~DetectorParams();

    const char* baseDir;
    const char* listFile;
    int option;  // 1; nothing reads it
};

// The handle of one loaded cascade, one pointer wide. Copies share the cascade, which is freed when the
// last handle holding it unloads or is destroyed. One call at a time on a cascade: detect reshapes and
// writes its networks, so handles sharing one must not be used on two threads at once. Loads of all
// detectors in the process run one after the other.
class TOVA_EXPORT Detector {
public:
    Detector();
    Detector(const Detector& other);
    ~Detector();
    Detector& operator=(const Detector& other);

    // True when the handle holds a cascade that loaded completely.
    bool is_loaded() const;
    // The cascade as an opaque pointer; null for an empty handle.
    const void* getDetector() const;

    // Loads the cascade named by the list file under params.baseDir, replacing whatever the handle held.
    // STATUS_OK, or STATUS_LOAD_FAILED with the handle left empty.
    Status load(const DetectorParams& params);
    // Loads the built-in cascade; its weight files lie relative to the folder of libtova.so.
    Status load();
    // The built-in cascade with its weight files relative to weightBaseDir.
    Status loadBuiltIn(const std::string& weightBaseDir);
    void unload();

private:
    Status finishLoad(Status status);

    Cascade* cascade;
};

TOVA_EXPORT Status loadDetector(Detector& detector, const DetectorParams& params);
TOVA_EXPORT Status loadDetector(Detector& detector);
TOVA_EXPORT void unloadDetector(Detector& detector);

// Finds the faces of the image and appends them to `faces` (entries already there stay in front).
// STATUS_NOT_LOADED without a loaded cascade; STATUS_IMAGE_ERROR for an unusable image (negative size,
// no pixels pointer, rows shorter than width * 3 bytes), for parameters the cascade cannot serve, or when
// the image library or the network engine fails; `faces` is then left as it was. An image of no pixels
// has no faces.
TOVA_EXPORT Status detect(const Image& image, const Detector& detector, std::vector<Detection>& faces,
                          const CascadeParameter& params);

// Landmark model. One model serves the whole process. Loading reads directory + "/" + fileName and
// replaces the model only when the whole file was read and is consistent; otherwise the model that was
// loaded before stays and the call answers STATUS_LOAD_FAILED. Alignments already running keep the model
// they started with, so loading and unloading may happen on any thread at any time.
TOVA_EXPORT Status loadSDMModel(const std::string& directory, const std::string& fileName);
// Drops the process-wide landmark model; always STATUS_OK.
TOVA_EXPORT Status unloadSDMModel();

// Landmark alignment inside a face rectangle (usually one that detection found). On STATUS_OK `points`
// holds x0, y0, x1, y1, ... in pixels of the image: 136 values for align68Points, 10 for align5Points
// (eye centres, nose tip, mouth corners). STATUS_NOT_LOADED without a usable model; STATUS_IMAGE_ERROR for
// an unusable image or rectangle (narrower or lower than one pixel, or cropping outside the image). On an
// error `points` is left as it was. No image-library exception leaves these calls. Thread-safe.
TOVA_EXPORT Status align68Points(const Image& image, const Rectangle<float>& rect, std::vector<float>& points);
TOVA_EXPORT Status align5Points(const Image& image, const Rectangle<float>& rect, std::vector<float>& points);

}  // namespace tovalib
