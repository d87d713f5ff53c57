// The plug-in's diagnostic log: one line per message on the standard error stream.
#pragma once

#include <string>

namespace kst {

void LogLine(const std::string& text);

}  // namespace kst
