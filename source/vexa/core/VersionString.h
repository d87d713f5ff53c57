// Splits an OpenGL version text ("major.minor[.build][ vendor text]") into its parts.
#pragma once

#include <string>

#include "core/VexaExport.h"

namespace Vexa {

// build is -1 when the text has none (or it does not read as a number); rest is the text
// after the first blank that follows the numbers. Each number is read from its own piece, so
// a piece that does not read as a number gives 0 and never disturbs the next one.
VEXA_EXPORT void TokenizeVersionString(const std::string& text, unsigned int& major, unsigned int& minor,
                                       int& build, std::string& rest);

}  // namespace Vexa
