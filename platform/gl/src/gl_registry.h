// The desktop OpenGL commands of the Khronos registry and what offers each one, generated at build
// time from gl.xml; wglGetProcAddress decides with it whether the current context has a function.
#pragma once

#include <string_view>

namespace vxgl::registry {

struct Command {
  const char* name;
  unsigned compatVersions;        // bit i: feature kVersionNames[i] of the compatibility profile holds it
  unsigned coreVersions;          // the same for the core profile, removals applied
  unsigned short firstExtension;  // into kExtensionRefs
  unsigned short extensionCount;
};

extern const char* const kVersionNames[];
extern const unsigned kVersionCount;
extern const char* const kExtensionNames[];
extern const unsigned short kExtensionRefs[];
extern const Command kCommands[];
extern const unsigned kCommandCount;

// The command of that exact name, or null.
const Command* Find(std::string_view name);

// Index into kVersionNames of the newest feature not above major.minor; -1 below 1.0.
int VersionIndex(int major, int minor);

}  // namespace vxgl::registry
