// The plug-in's diagnostic log.
#include "plugin_log.h"

#include <cstdio>

namespace kst {

void LogLine(const std::string& text) { std::fprintf(stderr, "Halvyn: %s\n", text.c_str()); }

}  // namespace kst
