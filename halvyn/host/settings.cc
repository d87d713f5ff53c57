// Settings, manifest and folders.
#include "settings.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "host_glue.h"
#include "norvik/url.h"
#include "plugin_log.h"

namespace kst {
namespace {

using ib::json::JsonKind;
using ib::json::JsonValue;

constexpr char kSeparator = '/';

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind(kSeparator);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string HostFolder(int32_t kind) {
  const IBExternalUISuite* ui = ib::gHostExternalUISuite;
  if (!ui) return {};
  char16_t* text = nullptr;
  if (ui->GetFolder(kind, &text) != 0 || !text) return {};
  std::string folder;
  try {
    folder = ib::HostWideStringToUtf8(text);
    ib::FreeHostWideString(text);
  } catch (...) {
    return {};
  }
  if (!folder.empty() && (folder.back() == kSeparator || folder.back() == '\\')) folder.pop_back();
  return folder;
}

const JsonValue* Member(const JsonValue::Object& object, const char* key, JsonKind kind) {
  auto it = object.find(key);
  return it != object.end() && it->second.GetKind() == kind ? &it->second : nullptr;
}

void ReadInt(const JsonValue::Object& o, const char* key, int32_t& field) {
  if (auto* v = Member(o, key, JsonKind::Number)) {
    double d = v->GetNumber();
    // Truncated toward zero; out of range keeps the default rather than wrapping.
    if (d > -2147483649.0 && d < 2147483648.0) field = static_cast<int32_t>(d);
  }
}
void ReadBool(const JsonValue::Object& o, const char* key, bool& field) {
  if (auto* v = Member(o, key, JsonKind::Boolean)) field = v->GetBool();
}

// The object at the root, or null with a log line.
const JsonValue::Object* RootObject(const JsonValue& root, const std::string& what) {
  if (root.GetKind() == JsonKind::Object) return &root.GetObject();
  LogLine(what + " is not a JSON object; the defaults apply");
  return nullptr;
}

struct SettingsStore {
  bool loaded = false;
  PluginSettings settings;
};
SettingsStore& Store() {
  static SettingsStore store;
  return store;
}

}  // namespace

bool PluginSettings::GetVersionOverride(int32_t& major, int32_t& minor, int32_t& patch) const {
  if (!hasVersionOverride_) return false;
  major = version_[0];
  minor = version_[1];
  patch = version_[2];
  return true;
}

void PluginSettings::SetVersionOverride(int32_t major, int32_t minor, int32_t patch) {
  hasVersionOverride_ = true;
  version_[0] = major;
  version_[1] = minor;
  version_[2] = patch;
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

bool ReadJsonFile(const std::string& path, JsonValue& value) {
  value.Clear();
  std::string text = ReadTextFile(path);
  if (text.empty()) return false;
  std::istringstream in(text);
  ib::json::JsonParseError error;
  bool parsed = false;
  try {
    parsed = ib::json::ParseJson(value, in, error, 500, 0);
  } catch (const std::exception& e) {
    error.message = e.what();
  }
  if (!parsed) {
    // Half a file is worse than none: keep nothing of it.
    value.Clear();
    LogLine(path + ": not valid JSON at " + std::to_string(error.position) + " (" + error.message +
            "); ignored");
  }
  return true;
}

PluginSettings LoadSettings() {
  PluginSettings settings;
  JsonValue root;
  std::string hostFolder = GetHostSettingsFolder();
  std::string path = hostFolder + kSeparator + "Halvyn" + kSeparator + "settings.json";
  if (hostFolder.empty() || !ReadJsonFile(path, root)) {
    path = GetPluginFolder() + "settings.json";
    if (!ReadJsonFile(path, root)) return settings;
  }
  const JsonValue::Object* o = RootObject(root, path);
  if (!o) return settings;
  ReadInt(*o, "debuggingPort", settings.debuggingPort);
  ReadBool(*o, "enableDeveloperContextMenu", settings.enableDeveloperContextMenu);
  ReadBool(*o, "allow_open_gl_canvas", settings.allowOpenGLCanvas);
  ReadBool(*o, "dont_destroy_cef_in_abort", settings.dontDestroyCefInAbort);
  ReadBool(*o, "disable_removing_layer_from_root_view", settings.disableRemovingLayerFromRootView);
  ReadBool(*o, "disable_root_view_drawRect_override", settings.disableRootViewDrawRectOverride);
  ReadBool(*o, "disable_permanent_root_view_drawRect_override",
           settings.disablePermanentRootViewDrawRectOverride);
  ReadBool(*o, "use_osr", settings.useOsr);
  ReadInt(*o, "osr_frame_rate", settings.osrFrameRate);
  ReadInt(*o, "copy_compositor_frame_rate", settings.copyCompositorFrameRate);
  if (auto* v = Member(*o, "CefTimerFrequency", JsonKind::Number))
    settings.cefTimerFrequency = v->GetNumber();
  if (auto* v = Member(*o, "version_override", JsonKind::Array)) {
    const JsonValue::Array& a = v->GetArray();
    if (a.size() == 3 && a[0].GetKind() == JsonKind::Number && a[1].GetKind() == JsonKind::Number &&
        a[2].GetKind() == JsonKind::Number) {
      try {
        settings.SetVersionOverride(a[0].GetInteger(), a[1].GetInteger(), a[2].GetInteger());
      } catch (const std::exception&) {
        LogLine(path + ": version_override out of range; ignored");
      }
    }
  }
  if (auto* v = Member(*o, "cef_command_line_arguments", JsonKind::Array)) {
    for (const JsonValue& e : v->GetArray())
      if (e.GetKind() == JsonKind::String) settings.cefCommandLineArguments.push_back(e.GetString());
  }
  return settings;
}

const PluginSettings& GetSettings() {
  SettingsStore& s = Store();
  if (!s.loaded) {
    s.loaded = true;
    s.settings = LoadSettings();
  }
  return s.settings;
}

void ResetSettingsForTest() { Store() = SettingsStore{}; }

std::string GetDefaultPageUrl() { return GetSettings().defaultPageUrl; }

namespace {
AppManifest DefaultManifest() {
  AppManifest manifest;
  manifest.startUrl = StartUrl(manifest.startUrl, GetPluginFolder());
  return manifest;
}
}  // namespace

AppManifest LoadManifest() {
  AppManifest manifest;
  JsonValue root;
  std::string hostFolder = GetHostSettingsFolder();
  std::string path = hostFolder + kSeparator + "Halvyn" + kSeparator + "www" + kSeparator + "manifest.json";
  if (hostFolder.empty() || !ReadJsonFile(path, root)) {
    path = GetPluginFolder() + "www" + kSeparator + "manifest.json";
    if (!ReadJsonFile(path, root)) return DefaultManifest();
  }
  const JsonValue::Object* o = RootObject(root, path);
  if (!o) return DefaultManifest();
  std::string start = "index.html";
  if (auto* v = Member(*o, "start_url", JsonKind::String)) start = v->GetString();
  manifest.shortName = "Tessowork";
  if (auto* v = Member(*o, "short_name", JsonKind::String)) manifest.shortName = v->GetString();
  if (auto* v = Member(*o, "feature_flags", JsonKind::Object)) manifest.featureFlags = *v;
  manifest.startUrl = StartUrl(start, FolderOf(path));
  return manifest;
}

std::string StartUrl(const std::string& start, const std::string& folder) {
  for (const char* scheme : {"http://", "https://", "file://"}) {
    size_t n = std::strlen(scheme);
    if (start.size() >= n && std::equal(scheme, scheme + n, start.begin(), [](char a, char b) {
          return a == std::tolower(static_cast<unsigned char>(b));
        }))
      return start;
  }
  // A page's query and fragment are the page's own; only its path names a file.
  size_t pathEnd = start.find_first_of("?#");
  std::string page = start.substr(0, pathEnd);
  std::string rest = pathEnd == std::string::npos ? std::string() : start.substr(pathEnd);
  for (char& c : page)
    if (c == '\\') c = kSeparator;
  std::filesystem::path file(page);
  if (file.is_relative()) file = std::filesystem::path(folder) / file;
  std::string url = "file://";
  for (const auto& part : file.lexically_normal().relative_path()) {
    if (part.empty()) continue;
    url += kSeparator;
    url += norvik::PercentEncode(part.string());
  }
  if (url.size() == 7 || (!page.empty() && page.back() == kSeparator)) url += kSeparator;
  return url + rest;
}

std::string& PluginFolderOverride() {
  static std::string folder;
  return folder;
}

void SetPluginFolderForTest(const std::string& folder) { PluginFolderOverride() = folder; }

std::string GetPluginFolder() {
  if (!PluginFolderOverride().empty()) return PluginFolderOverride();
  static const std::string folder = [] {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&GetPluginFolder), &info) || !info.dli_fname) return std::string();
    std::string name = info.dli_fname;
    char resolved[4096];
    if (realpath(name.c_str(), resolved)) name = resolved;
    return FolderOf(name);
  }();
  return folder;
}

std::string GetHostExecutableFolder() {
  static const std::string folder = [] {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? FolderOf(std::string(buffer, n)) : std::string();
  }();
  return folder;
}

std::string GetHostCacheFolder() { return HostFolder(0); }
std::string GetHostLogFolder() { return HostFolder(5); }
std::string GetHostSettingsFolder() { return HostFolder(1); }

std::string GetWebCacheFolder() {
  std::string cache = GetHostCacheFolder();
  return cache.empty() ? cache : cache + kSeparator + "web-cache-temp";
}

std::string GetHostTempFilename(const std::string& base) {
  const IBExternalUISuite* ui = ib::gHostExternalUISuite;
  if (!ui) return {};
  IBString handle = nullptr;
  if (ui->GetTempFileName(base.c_str(), &handle) != 0 || !handle) return {};
  ib::HostStringHolder holder;
  ib::ResetHostString(holder, handle);
  std::string name;
  try {
    name = ib::HostUnicodeStringToUtf8(handle);
  } catch (...) {
  }
  ib::ReleaseHostStringNoThrow(holder);
  return name;
}

}  // namespace kst
