// The exported interface of the face library libtova.so: face detection, landmark model and landmark
// alignment.
//
// Files a caller provides
// -----------------------
// Built-in cascade (Detector::load() and loadBuiltIn): the network definitions, means and calibration
// patterns are compiled in; only the four binary weight files are read, each at the weight base folder
// followed directly by its relative path:
//     ../../../Tova/public/cascades/x16Net-demo/proto-full            first (scanning) stage
//     ../../../Tova/public/cascades/x32Net/proto                       second stage
//     ../../../Tova/public/cascades/x64Net/proto                       third stage
//     ../../../Tova/public/cascades/x32Net-x32-3Scales-200/proto       calibration
// load() takes the folder libtova.so was loaded from as the base, so with the library installed as
// <root>/a/b/lib/libtova.so the files lie under <root>/Tova/public/cascades/.
//
// Cascade from a model directory (Detector::load(params)): every path is params.baseDir followed directly
// by a name, so baseDir ends with a path separator.
//   - The list file (baseDir + listFile), text: one stage per line, "<stage folder> <threshold>", the
//     folder relative to baseDir and the threshold a decimal number (a face survives the stage when its
//     score is above it); further text on the line is ignored. A line beginning with '#' is a comment;
//     blank lines are skipped; a carriage return before the line feed is ignored. The first stage line
//     names the scanning stage, every later one a rescoring stage, in order.
//   - First stage folder: "prototxt-full" (network definition, protocol-buffer text) and "proto-full"
//     (trained weights, protocol-buffer binary). Its first layer is a single-group convolution.
//   - Every later stage folder: "prototxt-deploy", "proto" and "mean" (whitespace-separated decimal
//     numbers, one per input value in plane, row, column order).
//   - The calibration stage, always baseDir + "cascades/x32Net-x32-3Scales-200/": a later-stage folder plus
//     "offsets-scales", whitespace-separated triples "dx dy scale" (integer, integer, decimal), triple n
//     for output class n. Shifts are in pixels of the calibration input, at most 16 input widths (heights);
//     scales lie within [1/16, 16].
//   Every layer with parameters must take them from its weight file, by layer name and blob shape; a stage
//   that does not fit fails the load with STATUS_LOAD_FAILED.
//
// Landmark model (loadSDMModel): a binary file, little-endian, no header; in order:
//   1. int32 count, then that many matrix records (auxiliary matrices; biases apply only when present)
//   2. int32 count, then that many matrix records (one bias per descent iteration, 1 x 2P)
//   3. int32 count (2P), then that many float32: the mean shape x0, y0, x1, y1, ... in face-box units
//   4. int32 count, then that many float32 (auxiliary shape, unused)
//   5. int32 count, then that many map records (one regressor per descent iteration)
//   6. int32 count, then that many int32 (descriptor scale level per iteration)
//   7. int32 (ignored)  8. int32 (reserved)  9. int32 levels per octave (1 to 8)
//   10. int32 face size in pixels (1 to 256)
// A matrix record is int64 rows, int64 cols, then rows x cols float32 row-major; a map record is the mean
// (1 x 128P) followed by the projection (128P x 2P). P is 68 for align68Points. Every value is finite.
//
// Diagnostics: the library writes nothing to the standard error stream unless the environment variable
// TOVA_LOG is set (to anything but "0"); then each failure's reason appears as one line "tova: ...".
//
// Arithmetic: results are the same bits on every x86-64 processor and at any thread count. With the
// environment variable TOVA_PORTABLE_ARITHMETIC set (to anything but "0") the landmark and detection
// products run the plain code that processors without AVX2 and FMA run, whatever this processor has:
// slower, with the same results. Detection shares its large products over as many threads as the
// matrix library is set to use (OPENBLAS_NUM_THREADS, openblas_set_num_threads).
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
