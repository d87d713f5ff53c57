// The plug-in's settings (settings.json), the web application's manifest (manifest.json) and the
// folders of the plug-in and the host. Host main thread only. Paths use this platform's separator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json_value.h"

namespace kst {

struct PluginSettings {
  // Remote debugging stays off unless settings.json names a port.
  int32_t debuggingPort = 0;
  bool enableDeveloperContextMenu = false;
  bool allowOpenGLCanvas = true;
  bool dontDestroyCefInAbort = false;
  bool disableRemovingLayerFromRootView = false;
  bool disableRootViewDrawRectOverride = false;
  bool disablePermanentRootViewDrawRectOverride = false;
  bool useOsr = true;
  int32_t osrFrameRate = 30;
  int32_t copyCompositorFrameRate = 0;
  double cefTimerFrequency = 60.0;
  std::vector<std::string> cefCommandLineArguments;
  std::string defaultPageUrl = "file://shared/default-page/index.html";

  // False when no override was read; else true with the three numbers.
  bool GetVersionOverride(int32_t& major, int32_t& minor, int32_t& patch) const;
  void SetVersionOverride(int32_t major, int32_t minor, int32_t patch);

 private:
  bool hasVersionOverride_ = false;
  int32_t version_[3] = {0, 0, 0};
};

struct AppManifest {
  // Without a usable manifest the plug-in folder's www/index.html (made a URL by LoadManifest).
  std::string startUrl = "www/index.html";
  std::string shortName = "Halvyn";
  ib::json::JsonValue featureFlags{ib::json::JsonValue::Object()};
};

// The process-wide settings, read from the files on the first call only.
const PluginSettings& GetSettings();
// Forgets the process-wide settings so the next GetSettings reads the files again.
void ResetSettingsForTest();
PluginSettings LoadSettings();
AppManifest LoadManifest();
// http, https and file URLs as given; any other start names a file, relative to folder unless
// absolute, made a file:/// URL (segments percent-encoded, a query or fragment kept as given).
std::string StartUrl(const std::string& start, const std::string& folder);
std::string GetDefaultPageUrl();

// Folders end with a separator; the host's folders do not, and are empty when the host gives none.
std::string GetPluginFolder();
// Tests that link the plug-in's code into their own program name its folder here.
void SetPluginFolderForTest(const std::string& folder);
std::string GetHostExecutableFolder();
std::string GetHostCacheFolder();
std::string GetHostLogFolder();
std::string GetHostSettingsFolder();
std::string GetWebCacheFolder();
std::string GetHostTempFilename(const std::string& base);

// The file's bytes up to the first zero byte; empty when it cannot be read.
std::string ReadTextFile(const std::string& path);
// Settings and manifest files are small; a bigger file is refused before it is parsed, since parsing
// a huge one would hold the host for minutes.
inline constexpr size_t kMaxJsonFileBytes = 1024 * 1024;
// False when there is no file, and, with a line logged, when it cannot be read or has no text. A file
// whose text (after a UTF-8 byte-order mark) is not valid JSON, or that is longer than
// kMaxJsonFileBytes, is rejected whole: true, the value is Null and one line is logged (with the line
// and column of the fault, or the size limit).
bool ReadJsonFile(const std::string& path, ib::json::JsonValue& value);

}  // namespace kst
