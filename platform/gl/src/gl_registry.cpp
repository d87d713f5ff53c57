// Look-ups into the generated registry tables.
#include "gl_registry.h"

#include <algorithm>
#include <cstring>

namespace vxgl::registry {

// Finds commands by binary search, which needs kCommands sorted by name in byte order, and maps a
// version to its index by a linear scan.
const Command* Find(std::string_view name) {
  const Command* end = kCommands + kCommandCount;
  const Command* it = std::lower_bound(kCommands, end, name, [](const Command& c, std::string_view n) {
    return std::string_view(c.name) < n;
  });
  return it != end && it->name == name ? it : nullptr;
}

int VersionIndex(int major, int minor) {
  int found = -1;
  for (unsigned i = 0; i < kVersionCount; ++i) {
    int vMajor = kVersionNames[i][0] - '0';
    int vMinor = kVersionNames[i][2] - '0';
    // The last match wins, so kVersionNames must run from oldest to newest: with 3.3 followed by
    // 4.0, asking for 3.9 gives 3.3.
    if (vMajor < major || (vMajor == major && vMinor <= minor)) found = static_cast<int>(i);
  }
  return found;
}

}  // namespace vxgl::registry
