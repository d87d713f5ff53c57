// The values the plug-in hands every render thread at start-up, read once and kept for the process.
#pragma once

#include <string>
#include <vector>

#include "cef_values.h"

namespace zel {

struct RendererStartupValues {
  int remoteDebuggingPort = 0;
  double scaleFactor = -1.0;
  int versionMajor = -1;
  int versionMinor = -1;
  int versionPatch = -1;
  // Folders (as they are on disk) whose pages are the plug-in's own besides its "www" and "www-shared".
  std::vector<std::string> ownPageFolders;
};

// The process's values (render thread only).
RendererStartupValues& StartupValues();

// Reads the start-up dictionary at element 0 of |extraInfo| into |values|. Each key is read only with
// its expected type; a failure ends the reading and keeps what was stored before it. Never throws.
void ReadRendererStartupInfo(CefRefPtr<CefListValue> extraInfo, RendererStartupValues& values);

}  // namespace zel
