// Loading a cascade from a model directory: the list file, the stage networks with their weights and means,
// the calibration stage with its patterns, under the process-wide load lock.
#include "cascade.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "diagnostics.h"
#include "engine/caffe.pb.h"
#include "engine/check.h"
#include "engine/common.h"
#include "engine/io.h"
#include "engine/layer.h"
#include "engine/layers.h"

namespace tovalib {

namespace {

// Appended straight to baseDir, which must therefore end in a separator of its own.
const char* const kCalibrationDir = "cascades/x32Net-x32-3Scales-200/";

// Largest size factor, and shift in input widths, a calibration pattern may carry.
constexpr float kMaxCalibrationFactor = 16.0f;

// An empty line counts as blank too, since the search then finds nothing. A carriage return is not
// in the set because readLines has already removed it.
bool blankLine(const std::string& line) {
    return line.find_first_not_of(" \t\v\f") == std::string::npos;
}

// The order of the lines is the order of the stages. With baseDir "m/", a line "net12 0.5" loads
// the directory "m/net12" and keeps candidates scoring above 0.5; anything after the threshold is
// ignored. A # starts a comment only in the first column.
void readCascadeList(Cascade& cascade, const std::string& baseDir, const std::string& listFile) {
    // readLines returns an empty list for a file it cannot open, so this test is what tells an
    // unreadable list from one that names no stage.
    CHECK_OR_THROW(std::ifstream(baseDir + listFile).is_open()) << "cannot read the cascade list " << baseDir + listFile;
    for (const std::string& line : readLines(baseDir + listFile)) {
        // A blank line names no stage: loading one from the base directory itself would be a surprise.
        if ((!line.empty() && line[0] == '#') || blankLine(line)) {
            continue;
        }
        std::istringstream fields(line);
        std::string name;
        float threshold = 0.0f;
        fields >> name;
        CHECK_OR_THROW(static_cast<bool>(fields >> threshold))
            << "cascade list " << baseDir + listFile << ": stage " << name << " has no threshold";
        const std::string stageDir = baseDir + name;
        // The first named stage scans the image, so it uses other file names, needs no mean and
        // must start with a convolution.
        CascadeStage stage = cascade.stages.empty() ? loadFirstStage(stageDir) : loadStage(stageDir);
        stage.threshold = threshold;
        cascade.stages.push_back(std::move(stage));
    }
}

int loadStages(Cascade& cascade, const char* baseDir, const char* listFile) {
    readCascadeList(cascade, std::string(baseDir), std::string(listFile));
    // A list of only comments and blank lines throws nothing, so the failure is reported here
    // instead of in the handler of load().
    if (cascade.stages.empty()) {
        reportFailure(std::string("cascade load failed: the cascade list ") + baseDir + listFile + " names no stage");
        return STATUS_LOAD_FAILED;
    }
    return STATUS_OK;
}

int loadCalibration(Cascade& cascade, const std::string& baseDir) {
    // The assignment happens only after the loader has returned, so a load that throws leaves the
    // old calibration in place.
    cascade.calibration = loadCalibrationStage(baseDir + kCalibrationDir);
    if (!cascade.calibration.net) {
        reportFailure("cascade load failed: no calibration network under " + baseDir + kCalibrationDir);
        return STATUS_LOAD_FAILED;
    }
    return STATUS_OK;
}

// Every layer with parameters must take them from the file: an uncovered one would keep its filler
// values and the stage would score junk.
std::shared_ptr<caffe::Net<float>> netWithWeights(std::shared_ptr<caffe::Net<float>> net, const std::string& weights) {
    caffe::NetParameter param;
    caffe::ReadNetParamsFromBinaryFileOrDie(weights, &param);
    for (std::size_t i = 0; i < net->layers().size(); ++i) {
        // Pooling, RELU and softmax layers, for example, have no parameters and need no entry in
        // the file.
        if (net->layers()[i]->blobs().empty()) {
            continue;
        }
        // Matching is by name alone. The test comes before the copy because Caffe's copy walks the
        // layers of the file and would leave an unmatched layer of the network untouched without
        // an error.
        const std::string& name = net->layer_names()[i];
        bool covered = false;
        for (int j = 0; j < param.layers_size() && !covered; ++j) {
            covered = param.layers(j).name() == name;
        }
        CHECK_OR_THROW(covered) << "weight file " << weights << " holds no weights for layer " << name;
    }
    // The copy checks each covered layer's blob count and shapes.
    net->CopyTrainedLayersFrom(param);
    return net;
}

// The reference stays valid after the local pointer is gone because the network owns the blob too;
// it must not outlive stage.net.
const caffe::Blob<float>& probsOf(const CascadeStage& stage) {
    const auto probs = stage.net->blob_by_name(probsBlobName);
    CHECK_OR_THROW(probs != nullptr) << "network " << stage.net->name() << " has no blob " << probsBlobName;
    return *probs;
}

// Only the first input is checked, and its height and width are left free.
void checkInput(const CascadeStage& stage) {
    CHECK_OR_THROW(stage.net->num_inputs() >= 1) << "network " << stage.net->name() << " declares no input";
    const caffe::Blob<float>& input = *stage.net->input_blobs()[0];
    CHECK_OR_THROW(input.num() == 1 && input.channels() == 3)
        << "network " << stage.net->name() << ": input must be 1 x 3 x height x width";
}

}  // namespace

// The extern declaration in cascade.h gives this constant external linkage; without it, a const at
// namespace scope would be private to this file.
const std::string probsBlobName = "probs";

// A function-local static is built on the first call, so the mutex also exists for a load that
// runs during static initialisation.
std::mutex& loadMutex() {
    static std::mutex sLoadMutex;
    return sLoadMutex;
}

void setCpuTestMode() {
    caffe::Caffe::set_mode(caffe::Caffe::CPU);
    caffe::Caffe::set_phase(caffe::Caffe::TEST);
}

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Files written on Windows end their lines with a carriage return too.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// Reading stops at the first text that is not a number and keeps what came before: "0.5 0.25 x 1"
// gives two values. A missing file gives none. checkLaterStage catches a mean that ends up too
// short.
std::vector<float> readMeanFile(const std::string& path) {
    std::vector<float> values;
    std::ifstream in(path);
    float v = 0.0f;
    while (in >> v) {
        values.push_back(v);
    }
    return values;
}

// The position in the file is the class index, so the order matters. An incomplete last triple is
// dropped. Shifts are integers: a dx of "1.5" reads as 1, then ".5" fails as dy and ends the list.
std::vector<CalibrationPattern> readOffsetsScales(const std::string& path) {
    std::vector<CalibrationPattern> patterns;
    std::ifstream in(path);
    CalibrationPattern p;
    while (in >> p.dx >> p.dy >> p.scale) {
        patterns.push_back(p);
    }
    return patterns;
}

void checkFirstStage(const CascadeStage& stage) {
    checkInput(stage);
    const auto& layers = stage.net->layers();
    // The pointer is null both for a network without layers and for a first layer of another type,
    // so one check covers both.
    const auto* conv =
        layers.empty() ? nullptr : dynamic_cast<const caffe::ConvolutionLayer<float>*>(layers[0].get());
    CHECK_OR_THROW(conv != nullptr) << "network " << stage.net->name() << ": the first layer must be a convolution";
    CHECK_OR_THROW(conv->checkSingleGroup())
        << "network " << stage.net->name() << ": the first convolution must have a single group";
    // Channels are counted here, not values: the output is a map per class, and a one-class map
    // with many cells would pass a test on count().
    CHECK_OR_THROW(probsOf(stage).channels() >= 2)
        << "network " << stage.net->name() << ": " << probsBlobName << " needs two classes";
}

void checkLaterStage(const CascadeStage& stage) {
    checkInput(stage);
    // Later stages give one flat result per candidate, so the total number of values is the number
    // of classes.
    CHECK_OR_THROW(probsOf(stage).count() >= 2)
        << "network " << stage.net->name() << ": " << probsBlobName << " needs two classes";
    const int inputCount = stage.net->input_blobs()[0]->count();
    // A mean longer than the input passes; a shorter one would leave input values with nothing to
    // subtract.
    CHECK_OR_THROW(stage.mean.size() >= std::size_t(inputCount))
        << "network " << stage.net->name() << ": mean of " << stage.mean.size() << " values for an input of "
        << inputCount;
}

void checkCalibrationStage(const CascadeStage& stage) {
    checkLaterStage(stage);
    CHECK_OR_THROW(!stage.offsetsScales.empty()) << "calibration network " << stage.net->name() << " has no patterns";
    // Fewer patterns than classes are allowed, but a pattern without an output class is not.
    CHECK_OR_THROW(stage.offsetsScales.size() <= std::size_t(probsOf(stage).count()))
        << "calibration network " << stage.net->name() << ": " << stage.offsetsScales.size()
        << " patterns for " << probsOf(stage).count() << " classes";
    // Patterns move and resize a box by a fraction of itself; bounding them keeps every calibrated box
    // within int range whatever the image.
    const auto& input = *stage.net->input_blobs()[0];
    // For an input 24 wide the limit is 16 * 24 = 384 pixels either way.
    const std::int64_t maxShiftX = std::int64_t(kMaxCalibrationFactor) * input.width();
    const std::int64_t maxShiftY = std::int64_t(kMaxCalibrationFactor) * input.height();
    for (const CalibrationPattern& p : stage.offsetsScales) {
        // Accepts scales from 1/16 = 0.0625 to 16, which rules out zero, negative values and NaN.
        CHECK_OR_THROW(std::isfinite(p.scale) && p.scale >= 1.0f / kMaxCalibrationFactor &&
                       p.scale <= kMaxCalibrationFactor)
            << "calibration pattern with scale " << p.scale;
        // Widened to 64 bits before taking the absolute value, because the lowest int has no
        // positive counterpart in int.
        CHECK_OR_THROW(std::abs(std::int64_t(p.dx)) <= maxShiftX && std::abs(std::int64_t(p.dy)) <= maxShiftY)
            << "calibration pattern with shift " << p.dx << ", " << p.dy;
    }
}

CascadeStage loadFirstStageFromText(const std::string& definition, const std::string& weightPath) {
    CascadeStage stage;
    // The DefinitionText wrapper marks the string as the definition itself; a plain string, as in
    // loadFirstStage, is taken as a file path.
    stage.net = netWithWeights(std::make_shared<caffe::Net<float>>(caffe::DefinitionText{definition}), weightPath);
    checkFirstStage(stage);
    // Runs only after the checks have accepted the network and its weights are in place.
    stage.net->FirstRun();
    return stage;
}

CascadeStage loadStageFromText(const std::string& definition, const std::string& weightPath, std::vector<float> mean) {
    CascadeStage stage;
    stage.net = netWithWeights(std::make_shared<caffe::Net<float>>(caffe::DefinitionText{definition}), weightPath);
    // Must be set before checkLaterStage, which compares its length with the input.
    stage.mean = std::move(mean);
    checkLaterStage(stage);
    return stage;
}

CascadeStage loadFirstStage(const std::string& stageDir) {
    CascadeStage stage;
    stage.net = netWithWeights(std::make_shared<caffe::Net<float>>(stageDir + "/prototxt-full"), stageDir + "/proto-full");
    checkFirstStage(stage);
    stage.net->FirstRun();
    return stage;
}

CascadeStage loadStage(const std::string& stageDir) {
    CascadeStage stage;
    stage.net = netWithWeights(std::make_shared<caffe::Net<float>>(stageDir + "/prototxt-deploy"), stageDir + "/proto");
    stage.mean = readMeanFile(stageDir + "/mean");
    checkLaterStage(stage);
    return stage;
}

CascadeStage loadCalibrationStage(const std::string& calibrationDir) {
    CascadeStage stage = loadStage(calibrationDir);
    // loadStage has already checked the network and mean; the patterns must be read before the
    // last check, which rejects an empty list.
    stage.offsetsScales = readOffsetsScales(calibrationDir + "/offsets-scales");
    checkCalibrationStage(stage);
    return stage;
}

// Stages and calibration have separate flags, so when only the calibration fails, the next call
// keeps the stages and retries just that part. Once loaded, the call returns STATUS_OK without
// looking at its arguments, so changing to another model needs unload() first. Only engine errors
// become a status; other exceptions pass to the caller, and the lock is released either way.
int Cascade::load(const char* baseDir, const char* listFile) {
    std::lock_guard<std::mutex> lock(loadMutex());
    if (loaded) {
        return STATUS_OK;
    }
    try {
        if (!stagesLoaded) {
            if (loadStages(*this, baseDir, listFile) != STATUS_OK) {
                return STATUS_LOAD_FAILED;
            }
            stagesLoaded = true;
        }
        if (!calibrationLoaded) {
            if (loadCalibration(*this, baseDir) != STATUS_OK) {
                return STATUS_LOAD_FAILED;
            }
            calibrationLoaded = true;
        }
    } catch (const caffe::EngineError& e) {
        reportFailure("cascade load failed: " + e.reason());
        return STATUS_LOAD_FAILED;
    }
    // Reached only when both parts are in place.
    loaded = true;
    return STATUS_OK;
}

// The flags must be cleared along with the data: if stagesLoaded stayed true, the next load()
// would skip the list and succeed with no stages. A network is freed here only if no copy of its
// stage still shares it. The handle count is left alone.
void Cascade::unload() {
    calibration = CascadeStage();
    stages.clear();
    loaded = false;
    stagesLoaded = false;
    calibrationLoaded = false;
}

}  // namespace tovalib
