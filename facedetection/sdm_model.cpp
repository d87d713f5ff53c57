// Reading the landmark model file and keeping the one process-wide model.
#include "sdm_model.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <stdexcept>

#include "diagnostics.h"
#include "tova.h"

namespace tovalib {

// Turns a binary stream into an SdmModel and publishes it for alignments. SectionReader takes the
// sections in file order and holds each count against the bytes left; consistent then checks the
// parts against each other, and the projections are packed. All this happens on a model no other
// thread can see. loadSDMModel swaps the shared pointer under the mutex at the very end, so a
// failed load leaves the current model in place.
const std::vector<std::int32_t> sdmDefaultIterationScales = {2, 2, 1, 1, 0, 0, 0, 0, 0, 0};

namespace {

std::mutex sSdmModelMutex;
std::shared_ptr<const SdmModel> sSdmModel;  // guarded by sSdmModelMutex

// Smallest bytes a matrix record and a map record take: the two 64-bit header fields per matrix.
constexpr std::uint64_t kMatrixRecordBytes = 16;
constexpr std::uint64_t kMapRecordBytes = 2 * kMatrixRecordBytes;

// Keeps a reference to the stream, which must outlive it. When the end of the stream is unknown,
// end_ stays empty and counts are checked for their sign alone.
class SectionReader {
public:
    explicit SectionReader(std::istream& in) : in_(in) {
        const auto start = in.tellg();
        in.seekg(0, std::ios::end);
        const auto end = in.tellg();
        in.seekg(start);
        if (start >= 0 && end >= start && in) {
            end_ = std::uint64_t(end);
        } else {
            in.clear();
            in.seekg(start);
        }
    }

    // Takes the four bytes as they lie, without a byte swap, so the value follows the host's byte
    // order.
    bool readInt(std::int32_t& value) { return bool(in_.read(reinterpret_cast<char*>(&value), sizeof value)); }

    // A count is refused when negative or when its elements could not fit in the rest of the stream.
    bool readCount(std::size_t& count, std::uint64_t minElementBytes) {
        std::int32_t raw = 0;
        if (!readInt(raw) || raw < 0) {
            return false;
        }
        // Dividing the bytes left avoids a product that could overflow. With 100 bytes left and
        // 16-byte records, 100 / 16 gives 6, so a count of 7 is refused before anything is
        // allocated.
        if (const auto left = remaining(); left && std::uint64_t(raw) > *left / minElementBytes) {
            return false;
        }
        count = std::size_t(raw);
        return true;
    }

    template <typename T>
    bool readBlock(std::vector<T>& values) {
        std::size_t count = 0;
        if (!readCount(count, sizeof(T))) {
            return false;
        }
        values.assign(count, T{});
        return count == 0 || bool(in_.read(reinterpret_cast<char*>(values.data()), std::streamsize(count * sizeof(T))));
    }

    template <typename Record>
    bool readRecords(std::vector<Record>& records, std::uint64_t minRecordBytes) {
        std::size_t count = 0;
        if (!readCount(count, minRecordBytes)) {
            return false;
        }
        // Clearing first makes resize build fresh records; otherwise elements from an earlier read
        // would keep their contents.
        records.clear();
        records.resize(count);
        for (auto& record : records) {
            // Each record uses up bytes, so the limit is taken anew for the next one.
            const auto left = remaining();
            if (!record.readBinary(in_, left ? *left : 0)) {
                return false;
            }
        }
        return true;
    }

private:
    std::optional<std::uint64_t> remaining() {
        const auto here = in_.tellg();
        if (!end_ || here < 0) {
            return std::nullopt;
        }
        // The min keeps a position past the end from wrapping round to a huge unsigned number; it
        // gives 0 instead.
        return *end_ - std::min<std::uint64_t>(*end_, std::uint64_t(here));
    }

    std::istream& in_;
    std::optional<std::uint64_t> end_;
};

bool allFinite(const float* values, std::int64_t count) {
    return std::all_of(values, values + count, [](float v) { return std::isfinite(v); });
}

bool allFinite(const sdm::matrix& m) {
    return m.data() == nullptr || allFinite(m.data(), m.size());
}

bool consistent(const SdmModel& model) {
    // Coordinates come in x, y pairs, and pointCount halves the size, so an odd value at the end
    // would go unnoticed.
    if (model.meanShape.size() % 2 != 0 || !allFinite(model.meanShape.data(), std::int64_t(model.meanShape.size()))) {
        return false;
    }
    // A regressor or bias that is not finite would turn every aligned point into NaN.
    for (const auto& map : model.maps) {
        if (!allFinite(map.mean) || !allFinite(map.projection)) {
            return false;
        }
    }
    for (const auto& bias : model.biases) {
        if (!allFinite(bias)) {
            return false;
        }
    }
    // Each point contributes 128 features (4 x 4 cells of 8 bins) and two output coordinates. A
    // 68-point shape therefore needs a 1 x 8704 mean and an 8704 x 136 projection. Passing this
    // check also meets the precondition of pca_map::project.
    const std::int64_t points = model.pointCount();
    const std::int64_t d = 128 * points;
    const std::int64_t l = 2 * points;
    for (const auto& map : model.maps) {
        if (map.mean.rows() != 1 || map.mean.cols() != d || map.projection.rows() != d || map.projection.cols() != l) {
            return false;
        }
    }
    // With no auxiliary matrices the biases are not applied, and too few of them is then no error.
    if (model.biasesApplied() && model.biases.size() < model.maps.size()) {
        return false;
    }
    if (!model.maps.empty() && model.iterationScales.empty()) {
        return false;
    }
    return model.levelsPerOctave >= 1 && model.levelsPerOctave <= kMaxLevelsPerOctave && model.faceSize >= 1 &&
           model.faceSize <= kMaxFaceSize;
}

}  // namespace

bool readSdmModel(std::istream& in, SdmModel& model) {
    SectionReader reader(in);
    std::int32_t discarded = 0;
    // The && chain is the file layout: each section starts where the last one ended, and the first
    // failure stops the rest. The discarded integer must still be read to keep the settings after
    // it in place.
    const bool read = reader.readRecords(model.auxMatrices, kMatrixRecordBytes) &&
                      reader.readRecords(model.biases, kMatrixRecordBytes) && reader.readBlock(model.meanShape) &&
                      reader.readBlock(model.auxShape) && reader.readRecords(model.maps, kMapRecordBytes) &&
                      reader.readBlock(model.iterationScales) && reader.readInt(discarded) &&
                      reader.readInt(model.reservedSetting) && reader.readInt(model.levelsPerOctave) &&
                      reader.readInt(model.faceSize);
    if (!read || !consistent(model)) {
        return false;
    }
    // Packing modifies the map, so it has to come before the model is shared as const, and after
    // the shapes are known to fit.
    for (sdm::pca_map& map : model.maps) {
        map.pack();
    }
    return true;
}

bool readSdmModel(const std::string& path, SdmModel& model) {
    std::ifstream in(path, std::ios::binary);
    return in.is_open() && readSdmModel(in, model);
}

std::shared_ptr<const SdmModel> currentSdmModel() {
    // The copy is made under the lock, so its reference is counted before a load or unload can
    // drop the global one.
    std::lock_guard lock(sSdmModelMutex);
    return sSdmModel;
}

Status loadSDMModel(const std::string& directory, const std::string& fileName) {
    std::shared_ptr<SdmModel> model;
    const std::string path = directory + "/" + fileName;
    try {
        model = std::make_shared<SdmModel>();
        std::ifstream in(path, std::ios::binary);
        if (!in.is_open()) {
            reportFailure("landmark model load failed: cannot open " + path);
            return STATUS_LOAD_FAILED;
        }
        if (!readSdmModel(in, *model)) {
            reportFailure("landmark model load failed: " + path + " is cut short or its parts do not fit together");
            return STATUS_LOAD_FAILED;
        }
    } catch (const std::bad_alloc&) {
        reportFailure("landmark model load failed: out of memory reading " + path);
        // File counts within the stream's length can still need more memory than there is, so the
        // exception becomes a status here.
        return STATUS_LOAD_FAILED;
    } catch (const std::length_error&) {
        reportFailure("landmark model load failed: out of memory reading " + path);
        return STATUS_LOAD_FAILED;
    }
    // Declared outside the locked block so that, if this is the last reference, the old model is
    // freed after the mutex is released.
    std::shared_ptr<const SdmModel> previous;
    {
        std::lock_guard lock(sSdmModelMutex);
        previous = std::exchange(sSdmModel, std::move(model));
    }
    return STATUS_OK;  // `previous` goes when the last alignment that holds it ends
}

// Succeeds also when no model is loaded; alignments that already hold the model finish with it.
Status unloadSDMModel() {
    std::shared_ptr<const SdmModel> previous;
    {
        std::lock_guard lock(sSdmModelMutex);
        previous = std::exchange(sSdmModel, nullptr);
    }
    return STATUS_OK;
}

}  // namespace tovalib
