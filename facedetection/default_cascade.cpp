// The built-in cascade's data (definitions, thresholds, means, calibration patterns) and its load.
#include "default_cascade.h"

#include <dlfcn.h>

#include <filesystem>

#include "builtin_definitions.h"
#include "diagnostics.h"
#include "engine/check.h"

namespace tovalib {

namespace {

// Only the first values and the plane averages of the trained means are known here: the remaining values
// of each plane take that plane's average.
std::vector<double> meanImage(int side, const double (&first)[4], const double (&planeAverages)[3]) {
    // With side 24 a plane holds 576 values and the mean 1728, stored plane by plane like the
    // pixels writePlanes puts into a network's input, so the two can be subtracted index by index.
    const std::size_t plane = std::size_t(side) * std::size_t(side);
    std::vector<double> mean(3 * plane);
    for (std::size_t p = 0; p < 3; ++p) {
        std::fill_n(mean.begin() + std::ptrdiff_t(p * plane), plane, planeAverages[p]);
    }
    // Runs after the fill, so the four known values replace the average at the start of plane 0;
    // side must be at least 2 for them to fit in that plane.
    std::copy(std::begin(first), std::end(first), mean.begin());
    return mean;
}

std::vector<float> toFloat(const std::vector<double>& values) {
    return {values.begin(), values.end()};
}

std::string weightPath(const std::string& baseDir, const std::string& relative) {
    // The join does not normalise: ".." parts of the relative path stay in the result, and an
    // absolute second path would replace baseDir altogether.
    return (std::filesystem::path(baseDir) / relative).string();
}

}  // namespace

DefaultCascadeRecord& fillDefaultCascadeRecord(DefaultCascadeRecord& r) {
    const double thresholds[3] = {0.4, 0.8, 0.98};
    // A candidate must score strictly above its stage's value: keepAboveThreshold drops a score
    // equal to it.
    std::copy(std::begin(thresholds), std::end(thresholds), r.stageThresholds);
    r.stageWeightPaths[0] = "../../../Tova/public/cascades/x16Net-demo/proto-full";
    r.stageWeightPaths[1] = "../../../Tova/public/cascades/x32Net/proto";
    r.stageWeightPaths[2] = "../../../Tova/public/cascades/x64Net/proto";
    r.calibrationWeightPath = "../../../Tova/public/cascades/x32Net-x32-3Scales-200/proto";
    // Shifts are in pixels of the calibration network's input, and calibrateCandidates subtracts
    // them after scaling them to the box: on a 24-wide input, dx = -4 moves a 48-wide box 8 pixels
    // to the right.
    const int dx[19] = {0, -4, -4, 0, 4, 4, -4, 0, 4, 1, -1, -3, -3, 1, 5, 5, -3, 1, 5};
    const int dy[19] = {0, -4, 0, -4, 0, -4, 4, 4, 4, 1, -1, -3, 1, -3, 1, -3, 5, 5, 5};
    std::copy(std::begin(dx), std::end(dx), r.calibrationDx);
    std::copy(std::begin(dy), std::end(dy), r.calibrationDy);
    for (int n = 0; n < 19; ++n) {
        // Box sizes are divided by this scale, so 11/12 enlarges and 13/12 shrinks: a 24-wide box
        // becomes 26 or 22 wide. Index 10 alone takes 13/12; index 9 and indexes 11 to 18 take
        // 11/12.
        r.calibrationScales[n] = n < 9 ? 1.0 : n == 10 ? 13.0 / 12.0 : 11.0 / 12.0;
    }
    r.calibrationMean = meanImage(24, {96.9583, 93.7118, 91.993, 92.7396}, {130.35, 105.12, 92.83});
    r.stage2Mean = meanImage(24, {93.297, 93.1941, 94.9426, 99.9197}, {131.43, 104.84, 91.42});
    r.stage3Mean = meanImage(48, {93.2511, 92.7646, 92.6732, 92.9048}, {131.12, 104.57, 91.22});
    r.stage1Mean = meanImage(12, {93.3873, 98.5435, 116.086, 136.089}, {131.84, 104.59, 91.88});
    r.calibrationDefinition = kCalibrationDefinition;
    r.stageDefinitions[0] = kStage1Definition;
    r.stageDefinitions[1] = kStage2Definition;
    r.stageDefinitions[2] = kStage3Definition;
    return r;
}

// The order is part of the result: calibrateCandidates uses the index of the network's strongest
// output to pick the pattern, so entry n must describe output n.
std::vector<CalibrationPattern> builtInCalibrationPatterns() {
    DefaultCascadeRecord r;
    fillDefaultCascadeRecord(r);
    std::vector<CalibrationPattern> patterns;
    for (int n = 0; n < 19; ++n) {
        patterns.push_back({r.calibrationDx[n], r.calibrationDy[n], float(r.calibrationScales[n])});
    }
    return patterns;
}

void loadBuiltInStages(Cascade& cascade, const std::string& weightBaseDir) {
    DefaultCascadeRecord r;
    fillDefaultCascadeRecord(r);
    // Entry 0 keeps the index in step with i. On an empty cascade the first pass takes the loader
    // that receives no mean, which matches scanPyramid feeding raw pixel values to the first
    // stage.
    const std::vector<double>* means[3] = {&r.stage1Mean, &r.stage2Mean, &r.stage3Mean};
    for (int i = 0; i < 3; ++i) {
        const std::string weights = weightPath(weightBaseDir, r.stageWeightPaths[i]);
        CascadeStage stage = cascade.stages.empty()
                                 ? loadFirstStageFromText(r.stageDefinitions[i], weights)
                                 : loadStageFromText(r.stageDefinitions[i], weights, toFloat(*means[i]));
        stage.threshold = float(r.stageThresholds[i]);
        cascade.stages.push_back(std::move(stage));
    }
}

CascadeStage loadBuiltInCalibration(const std::string& weightBaseDir) {
    DefaultCascadeRecord r;
    fillDefaultCascadeRecord(r);
    CascadeStage stage = loadStageFromText(r.calibrationDefinition, weightPath(weightBaseDir, r.calibrationWeightPath),
                                           toFloat(r.calibrationMean));
    stage.offsetsScales = builtInCalibrationPatterns();
    checkCalibrationStage(stage);
    return stage;
}

// Asks the dynamic loader which file contains this very function. An empty result means the folder
// is unknown, and Cascade::loadBuiltIn refuses it.
std::string libraryFolder() {
    Dl_info info{};
    // Unlike most C calls, dladdr returns 0 on failure.
    if (dladdr(reinterpret_cast<const void*>(&libraryFolder), &info) == 0 || info.dli_fname == nullptr) {
        return std::string();
    }
    std::filesystem::path folder = std::filesystem::absolute(info.dli_fname).parent_path();
    // Appending an empty component is what adds the trailing separator.
    return (folder / "").string();
}

// The lock is held for the whole load, so a waiting caller then finds the flags up to date. Stages
// and calibration have separate flags: a call after a failed calibration resumes there and does
// not append the stages a second time.
int Cascade::loadBuiltIn(const std::string& weightBaseDir) {
    std::lock_guard<std::mutex> lock(loadMutex());
    if (loaded) {
        return STATUS_OK;
    }
    // No base would mean the process's working directory, which says nothing about where the model lies.
    if (weightBaseDir.empty()) {
        reportFailure("built-in cascade load failed: no folder for its weight files (the library's own folder is unknown)");
        return STATUS_LOAD_FAILED;
    }
    try {
        if (!stagesLoaded) {
            loadBuiltInStages(*this, weightBaseDir);
            if (stages.empty()) {
                reportFailure("built-in cascade load failed: no stage under " + weightBaseDir);
                return STATUS_LOAD_FAILED;
            }
            stagesLoaded = true;
        }
        if (!calibrationLoaded) {
            calibration = loadBuiltInCalibration(weightBaseDir);
            if (!calibration.net) {
                reportFailure("built-in cascade load failed: no calibration network under " + weightBaseDir);
                return STATUS_LOAD_FAILED;
            }
            calibrationLoaded = true;
        }
    } catch (const caffe::EngineError& e) {
        reportFailure("built-in cascade load failed: " + e.reason());
        return STATUS_LOAD_FAILED;
    }
    // Set last, because detectInMat tests only this flag before it uses the stages and the
    // calibration network.
    loaded = true;
    return STATUS_OK;
}

}  // namespace tovalib
