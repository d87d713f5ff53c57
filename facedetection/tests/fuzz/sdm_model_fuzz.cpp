// Fuzz entry: any bytes as a landmark model file; the reader must refuse or accept without harm.
#include <cstdint>
#include <sstream>
#include <string>

#include "sdm_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    tovalib::SdmModel model;
    if (tovalib::readSdmModel(in, model)) {
        // An accepted model is consistent: every map fits the mean shape.
        const auto d = 128 * std::int64_t(model.pointCount());
        for (const auto& map : model.maps) {
            if (map.mean.cols() != d || map.projection.rows() != d) __builtin_trap();
        }
    }
    return 0;
}
