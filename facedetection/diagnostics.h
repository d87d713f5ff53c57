// The library's diagnostics: one line per failure, on the standard error stream only when asked for.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tovalib {

// Whether TOVA_LOG asks for the lines: set, and neither empty nor "0".
inline bool diagnosticsWanted() {
    const char* setting = std::getenv("TOVA_LOG");
    return setting != nullptr && setting[0] != '\0' && std::strcmp(setting, "0") != 0;
}

// "tova: " and the reason as one line, written at once so that concurrent calls do not mix their lines.
inline void reportFailure(std::string reason) {
    if (!diagnosticsWanted()) {
        return;
    }
    for (char& c : reason) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    const std::string line = "tova: " + reason + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace tovalib
