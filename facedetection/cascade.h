// A detector's model: the cascade of network stages with its calibration stage, loading it from a model
// directory, and the detection pipeline that runs it over an image.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/net.h"
#include "face_candidate.h"
#include "tova_records.h"

namespace cv {
class Mat;
}

namespace tovalib {

// One class of the calibration network: a shift in pixels of its input and a size factor.
struct CalibrationPattern {
    int dx = 0;
    int dy = 0;
    float scale = 1.0f;
};

// One network of the cascade. Copies share the network.
struct CascadeStage {
    std::shared_ptr<caffe::Net<float>> net;
    std::vector<CalibrationPattern> offsetsScales;  // calibration stage only: pattern n of output class n
    std::vector<float> mean;                        // subtracted from the input, one value per input value
    float threshold = 0.0f;                         // a candidate survives when its score is above it
};

// Threads: one call at a time per cascade (detection reshapes and writes its networks); loads of any
// cascades are serialised by loadMutex().
class Cascade {
public:
    Cascade() = default;
    Cascade(const Cascade&) = delete;
    Cascade& operator=(const Cascade&) = delete;

    // Loads the stages named by the list file under baseDir and the calibration stage; STATUS_OK or
    // STATUS_LOAD_FAILED. Paths are baseDir followed directly by the names.
    int load(const char* baseDir, const char* listFile);
    // Loads the built-in definitions with their weight files taken relative to weightBaseDir.
    int loadBuiltIn(const std::string& weightBaseDir);
    // Drops whatever the cascade holds; it is not loaded afterwards.
    void unload();

    // STATUS_OK with the final candidates, STATUS_NOT_LOADED, or STATUS_IMAGE_ERROR for parameters the
    // networks cannot serve. Image-library and engine errors pass to the caller as exceptions.
    int detectInMat(const cv::Mat& image, const CascadeParameter& params, std::vector<FaceCandidate>& out);

    std::vector<CascadeStage> stages;
    CascadeStage calibration;
    bool loaded = false;
    bool stagesLoaded = false;
    bool calibrationLoaded = false;

    // Handles that share this cascade; the last one to let go frees it.
    std::atomic<int> handles{1};
};

// Serialises every cascade load in the process.
std::mutex& loadMutex();
// The engine's process-wide mode CPU and phase TEST.
void setCpuTestMode();

std::vector<std::string> readLines(const std::string& path);
std::vector<float> readMeanFile(const std::string& path);
std::vector<CalibrationPattern> readOffsetsScales(const std::string& path);

// Stage loaders: each throws caffe::EngineError, with the reason, for a stage the pipeline cannot run.
CascadeStage loadFirstStage(const std::string& stageDir);
CascadeStage loadStage(const std::string& stageDir);
CascadeStage loadCalibrationStage(const std::string& calibrationDir);
CascadeStage loadFirstStageFromText(const std::string& definition, const std::string& weightPath);
CascadeStage loadStageFromText(const std::string& definition, const std::string& weightPath, std::vector<float> mean);

// Checks a stage can be run by the pipeline: first input of 3 planes, a "probs" blob with at least two
// values, a mean covering the input (later and calibration stages), patterns that fit the output.
void checkFirstStage(const CascadeStage& stage);
void checkLaterStage(const CascadeStage& stage);
void checkCalibrationStage(const CascadeStage& stage);

// Pipeline steps, exposed for their exact arithmetic.
struct ScaledImage {
    float factor = 0.0f;  // o: the first image is the caller's scaled by it
    int width = 0;
    int height = 0;
};
// STATUS_IMAGE_ERROR for parameters without a usable first image (no smallest face, window or scale).
int firstImageSize(int imageWidth, int imageHeight, const CascadeParameter& params, ScaledImage& out);
// Candidates of every pyramid level in the first image's coordinates, cell by cell, level by level.
std::vector<FaceCandidate> scanPyramid(caffe::Net<float>& net, const cv::Mat& firstImage,
                                       const CascadeParameter& params);
void mapBack(std::vector<FaceCandidate>& list, float factor);
void keepAboveThreshold(std::vector<FaceCandidate>& list, float threshold);
std::vector<FaceCandidate> scoreCandidates(const CascadeStage& stage, const cv::Mat& image,
                                           const std::vector<FaceCandidate>& list);
std::vector<FaceCandidate> calibrateCandidates(const CascadeStage& calibration, const cv::Mat& image,
                                               const std::vector<FaceCandidate>& list);
bool matToBlob(const cv::Mat& image, caffe::Blob<float>& blob);

// Name of the output blob that holds the class probabilities.
extern const std::string probsBlobName;

}  // namespace tovalib
