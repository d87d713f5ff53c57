// The built-in cascade: network definitions, thresholds, means and calibration patterns built into the
// library; only the trained weights come from files.
#pragma once

#include <string>
#include <vector>

#include "cascade.h"

namespace tovalib {

struct DefaultCascadeRecord {
    double stageThresholds[3] = {};
    std::string stageWeightPaths[3];  // relative to the weight base directory
    std::string calibrationWeightPath;
    int calibrationDx[19] = {};
    int calibrationDy[19] = {};
    double calibrationScales[19] = {};
    std::vector<double> calibrationMean;  // 3 x 24 x 24
    std::vector<double> stage2Mean;       // 3 x 24 x 24
    std::vector<double> stage3Mean;       // 3 x 48 x 48
    std::vector<double> stage1Mean;       // 3 x 12 x 12, belongs to stage 1's training window; unused
    std::string calibrationDefinition;
    std::string stageDefinitions[3];
};

DefaultCascadeRecord& fillDefaultCascadeRecord(DefaultCascadeRecord& record);
std::vector<CalibrationPattern> builtInCalibrationPatterns();
// Weight files are read at weightBaseDir joined with the record's relative paths.
void loadBuiltInStages(Cascade& cascade, const std::string& weightBaseDir);
CascadeStage loadBuiltInCalibration(const std::string& weightBaseDir);

// The folder of the library's own file, ending with a separator.
std::string libraryFolder();

}  // namespace tovalib
