// The process-wide landmark model: its record, the reader of its binary file and the shared instance.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "sdm_matrix.h"

namespace tovalib {

// Scale level per descent iteration that a new model record starts with.
extern const std::vector<std::int32_t> sdmDefaultIterationScales;

struct SdmModel {
    std::vector<std::int32_t> iterationScales = sdmDefaultIterationScales;
    std::int32_t levelsPerOctave = 3;
    std::int32_t faceSize = 100;
    std::int32_t reservedSetting = 1;
    std::vector<float> meanShape;  // x0, y0, x1, y1, ... in face-box units
    std::vector<float> auxShape;
    std::vector<sdm::matrix> auxMatrices;  // unused, but biases apply only while it is not empty
    std::vector<sdm::matrix> biases;
    std::vector<sdm::pca_map> maps;  // one per descent iteration

    bool biasesApplied() const { return !auxMatrices.empty() && !biases.empty(); }
    int pointCount() const { return int(meanShape.size() / 2); }
};

// Largest settings a model file may carry. Memory and time per face grow with levels x faceSize^2;
// trained models use 3 levels and faces of 100 pixels, and these bounds keep one face to a few megabytes.
inline constexpr std::int32_t kMaxLevelsPerOctave = 8;
inline constexpr std::int32_t kMaxFaceSize = 256;

// Reads a whole model file into `model`. False, with `model` in an unspecified state, when the file
// cannot be opened, ends early, carries a negative or oversized count or size, or is inconsistent
// (map sizes against the mean shape, too few biases, no scale levels, settings out of range).
bool readSdmModel(const std::string& path, SdmModel& model);
bool readSdmModel(std::istream& in, SdmModel& model);

// The model that alignments use now; null when none is loaded. Holding the pointer keeps that model
// alive across a concurrent load or unload.
std::shared_ptr<const SdmModel> currentSdmModel();

}  // namespace tovalib
