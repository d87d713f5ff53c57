// OpenGL queries the stand-in makes on the current context, kept apart from the Win32 headers.
#pragma once

#include <set>
#include <string>

namespace vxgl {

struct ContextInfo {
  int major = 0, minor = 0;
  bool core = false;
  std::set<std::string> extensions;
};

// Reads the version, profile and extensions of the context current on the calling thread.
ContextInfo QueryCurrentContextInfo();
void FlushCurrent();

}  // namespace vxgl

namespace vxgl {
// Copies the current read surface into the texture bound to `target` of the current context.
bool CopyReadSurfaceToTexture(unsigned target, unsigned cubeFace, int level, bool rgba, int width,
                              int height);
}  // namespace vxgl
