// Settings, manifest and folders.
#include "settings.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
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

// Keeps the trailing separator, so a file name can be appended directly: "/a/b.so" gives "/a/". A
// name without a separator gives an empty string.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind(kSeparator);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Answers an empty string for every failure: no host suite, a refused call, a null text or a
// failed conversion. Callers test for empty before they build a path.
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
  // The host may or may not end the folder with a separator. One is removed here because callers
  // add their own.
  if (!folder.empty() && (folder.back() == kSeparator || folder.back() == '\\')) folder.pop_back();
  return folder;
}

// The members of a settings or manifest object; a member of the wrong kind is logged and left out,
// so the default stays and the user learns why.
class Members {
 public:
  Members(const JsonValue::Object& object, const std::string& path) : object_(object), path_(path) {}

  // An absent member is normal and gives null silently; only one of the wrong kind is logged. In
  // both cases the caller leaves its default in place.
  const JsonValue* Get(const char* key, JsonKind kind) const {
    auto it = object_.find(key);
    if (it == object_.end()) return nullptr;
    if (it->second.GetKind() == kind) return &it->second;
    Ignored(key, std::string("is not ") + KindName(kind));
    return nullptr;
  }
  void Int(const char* key, int32_t& field) const {
    if (auto* v = Get(key, JsonKind::Number)) {
      double d = v->GetNumber();
      // Truncated toward zero; out of range keeps the default rather than wrapping.
      if (d > -2147483649.0 && d < 2147483648.0)
        field = static_cast<int32_t>(d);
      else
        Ignored(key, "is out of range");
    }
  }
  void Bool(const char* key, bool& field) const {
    if (auto* v = Get(key, JsonKind::Boolean)) field = v->GetBool();
  }
  // Builds lines such as: settings.json: "osr_frame_rate" is not a number; it is ignored. The last
  // argument replaces "it is" when only part of a member is dropped.
  void Ignored(const char* key, const std::string& why, const char* what = "it is") const {
    LogLine(path_ + ": \"" + key + "\" " + why + "; " + what + " ignored");
  }

 private:
  static const char* KindName(JsonKind kind) {
    switch (kind) {
      case JsonKind::Number:
        return "a number";
      case JsonKind::Boolean:
        return "true or false";
      case JsonKind::String:
        return "a string";
      case JsonKind::Array:
        return "an array";
      case JsonKind::Object:
        return "an object";
      default:
        return "of the expected kind";
    }
  }
  // Both members are references, so the parsed root and the path string must outlive this object,
  // and the path must not be changed while it is in use.
  const JsonValue::Object& object_;
  const std::string& path_;
};

// The object at the root, or null with a log line; a file that was not JSON was reported already.
const JsonValue::Object* RootObject(const JsonValue& root, const std::string& what) {
  if (root.GetKind() == JsonKind::Object) return &root.GetObject();
  if (root.GetKind() != JsonKind::Null) LogLine(what + " is not a JSON object; ignored");
  return nullptr;
}

// "line:column" of a byte offset, both from 1, the column in characters.
std::string LineAndColumn(const std::string& text, size_t offset) {
  // The clamp keeps an error position beyond the end of the text from reading outside it.
  offset = std::min(offset, text.size());
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      // Columns restart after each newline. For "{", a newline and two blanks, offset 4 gives
      // "2:3".
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a two-byte letter
      // moves the column by one.
      ++column;
    }
  }
  return std::to_string(line) + ":" + std::to_string(column);
}

struct SettingsStore {
  bool loaded = false;
  PluginSettings settings;
};
// The store is built on first use, so it is ready even when another static initializer asks for
// the settings.
SettingsStore& Store() {
  static SettingsStore store;
  return store;
}

}  // namespace

// Without an override the three arguments are left untouched, so the caller's own values remain.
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

// A file that cannot be opened and an empty one both give an empty string. The text ends at the
// first zero byte.
std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

// The result says whether this file settles the search, not whether it parsed. False, for a
// missing, unreadable or blank file, lets the caller try its next place. True with a cleared
// value, for a malformed or oversized file, stops the search, so the defaults apply instead of
// another file.
bool ReadJsonFile(const std::string& path, JsonValue& value) {
  value.Clear();
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(path, ec);
  // Tested before ec, because a missing file can set ec as well, and a missing file is no cause
  // for a log line.
  if (status.type() == std::filesystem::file_type::not_found) return false;
  if (ec) {
    LogLine(path + " cannot be read: " + ec.message() + "; ignored");
    return false;
  }
  if (std::filesystem::is_directory(status)) {
    LogLine(path + " is a folder, not a file; ignored");
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  // One byte beyond the limit tells a file that is too long, whatever its size said before.
  std::string text(kMaxJsonFileBytes + 1, '\0');
  if (in) in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer ends the read with both the fail and the end-of-file flag,
  // which is the normal case. Failure without end-of-file means that the open or the read went
  // wrong.
  if (!in && !in.eof()) {
    LogLine(path + " cannot be read: " + std::strerror(errno) + "; ignored");
    return false;
  }
  // Only the bytes really read are kept; the rest of the buffer is zero filling.
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMaxJsonFileBytes) {
    LogLine(path + " is larger than " + std::to_string(kMaxJsonFileBytes) +
            " bytes; the file is ignored and the defaults are kept");
    return true;
  }
  // Without a zero byte, find gives npos, the largest value, and min keeps the full length.
  text.resize(std::min(text.size(), text.find('\0')));
  // Editors on some systems start UTF-8 files with a byte-order mark.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    LogLine(path + " is empty; ignored");
    return false;
  }
  std::istringstream stream(text);
  ib::json::JsonParseError error;
  bool parsed = false;
  // An exception from the parser is turned into an ordinary parse error, so a bad file cannot
  // throw out of the loading of settings.
  try {
    parsed = ib::json::ParseJson(value, stream, error, 500, 0);
  } catch (const std::exception& e) {
    error.message = e.what();
  }
  if (!parsed) {
    // Half a file is worse than none: keep nothing of it.
    value.Clear();
    // The message goes into the middle of a sentence, so its final full stop is dropped.
    if (!error.message.empty() && error.message.back() == '.') error.message.pop_back();
    LogLine(path + ":" + LineAndColumn(text, error.position) + ": not valid JSON: " + error.message +
            "; the file is ignored");
  }
  return true;
}

PluginSettings LoadSettings() {
  PluginSettings settings;
  JsonValue root;
  std::string hostFolder = GetHostSettingsFolder();
  std::string path = hostFolder + kSeparator + "Halvyn" + kSeparator + "settings.json";
  // The host's settings folder comes first and the plug-in folder second; the two files are never
  // merged. The empty test matters because the path would otherwise start at the root of the file
  // system. The path is reassigned so that later log lines name the file really used.
  if (hostFolder.empty() || !ReadJsonFile(path, root)) {
    path = GetPluginFolder() + "settings.json";
    if (!ReadJsonFile(path, root)) return settings;
  }
  const JsonValue::Object* o = RootObject(root, path);
  if (!o) return settings;
  Members m(*o, path);
  m.Int("debuggingPort", settings.debuggingPort);
  m.Bool("enableDeveloperContextMenu", settings.enableDeveloperContextMenu);
  m.Bool("allow_open_gl_canvas", settings.allowOpenGLCanvas);
  m.Bool("dont_destroy_cef_in_abort", settings.dontDestroyCefInAbort);
  m.Bool("disable_removing_layer_from_root_view", settings.disableRemovingLayerFromRootView);
  m.Bool("disable_root_view_drawRect_override", settings.disableRootViewDrawRectOverride);
  m.Bool("disable_permanent_root_view_drawRect_override", settings.disablePermanentRootViewDrawRectOverride);
  m.Bool("use_osr", settings.useOsr);
  m.Int("osr_frame_rate", settings.osrFrameRate);
  m.Int("copy_compositor_frame_rate", settings.copyCompositorFrameRate);
  if (auto* v = m.Get("CefTimerFrequency", JsonKind::Number)) settings.cefTimerFrequency = v->GetNumber();
  if (auto* v = m.Get("version_override", JsonKind::Array)) {
    const JsonValue::Array& a = v->GetArray();
    if (a.size() == 3 && a[0].GetKind() == JsonKind::Number && a[1].GetKind() == JsonKind::Number &&
        a[2].GetKind() == JsonKind::Number) {
      try {
        // All three numbers are converted before the call begins, so if one of them throws, no
        // part of the override is set.
        settings.SetVersionOverride(a[0].GetInteger(), a[1].GetInteger(), a[2].GetInteger());
      } catch (const std::exception&) {
        m.Ignored("version_override", "is out of range");
      }
    } else {
      m.Ignored("version_override", "is not three numbers");
    }
  }
  if (auto* v = m.Get("cef_command_line_arguments", JsonKind::Array)) {
    // Only the offending entry is dropped; the strings around it are kept in order. They are
    // stored as written, and the policy on them lies in AllowedExtraSwitches.
    for (const JsonValue& e : v->GetArray())
      if (e.GetKind() == JsonKind::String)
        settings.cefCommandLineArguments.push_back(e.GetString());
      else
        m.Ignored("cef_command_line_arguments", "holds a value that is not a string", "that value is");
  }
  return settings;
}

const PluginSettings& GetSettings() {
  SettingsStore& s = Store();
  if (!s.loaded) {
    // Set before loading, so the file is read once only: a call made during the load gets the
    // defaults instead of recursing, and a load that throws is not repeated.
    s.loaded = true;
    s.settings = LoadSettings();
  }
  return s.settings;
}

void ResetSettingsForTest() { Store() = SettingsStore{}; }

// LoadSettings reads no member for this URL, so the answer is the default of PluginSettings.
std::string GetDefaultPageUrl() { return GetSettings().defaultPageUrl; }

namespace {
AppManifest DefaultManifest() {
  AppManifest manifest;
  // The built-in start page is resolved against the plug-in folder itself, not its "www" folder as
  // with a manifest found there.
  manifest.startUrl = StartUrl(manifest.startUrl, GetPluginFolder());
  return manifest;
}
}  // namespace

namespace {
AppManifest ReadManifest() {
  AppManifest manifest;
  JsonValue root;
  std::string hostFolder = GetHostSettingsFolder();
  std::string path = hostFolder + kSeparator + "Halvyn" + kSeparator + "www" + kSeparator + "manifest.json";
  // Same order of places as in LoadSettings. A manifest in the host folder that is present but
  // malformed still ends the search and leads to DefaultManifest.
  if (hostFolder.empty() || !ReadJsonFile(path, root)) {
    path = GetPluginFolder() + "www" + kSeparator + "manifest.json";
    if (!ReadJsonFile(path, root)) return DefaultManifest();
  }
  const JsonValue::Object* o = RootObject(root, path);
  if (!o) return DefaultManifest();
  Members m(*o, path);
  // These fallbacks apply only when a manifest object was read but lacks the member; without such
  // an object DefaultManifest is used.
  std::string start = "index.html";
  if (auto* v = m.Get("start_url", JsonKind::String)) start = v->GetString();
  manifest.shortName = "Tessowork";
  if (auto* v = m.Get("short_name", JsonKind::String)) manifest.shortName = v->GetString();
  if (auto* v = m.Get("feature_flags", JsonKind::Object)) manifest.featureFlags = *v;
  // A relative start page is looked up beside the manifest that names it, so a manifest in the
  // host folder brings its own pages.
  manifest.startUrl = StartUrl(start, FolderOf(path));
  return manifest;
}
}  // namespace

AppManifest LoadManifest() {
  // The runtime's start and its main panel each read the manifest: what is wrong with it is said
  // once, and again only when it changes.
  static std::vector<std::string> reported;
  std::vector<std::string> lines;
  AppManifest manifest;
  {
    // The inner block ends the life of the capture before the lines are passed to LogLine below.
    LogCapture capture;
    manifest = ReadManifest();
    lines = capture.lines();
  }
  if (lines != reported)
    for (const std::string& line : lines) LogLine(line);
  // Stored even when there are no lines, so a problem that was cured and then comes back is
  // reported again.
  reported = std::move(lines);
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
  // The path is normalized by its text alone, without looking at the disk. Its parts are encoded
  // one by one, so the separators between them never pass through the encoder.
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
  // Checked on every call and ahead of the cached folder, so a test can set or clear the override
  // even after the real folder was found.
  if (!PluginFolderOverride().empty()) return PluginFolderOverride();
  static const std::string folder = [] {
    Dl_info info{};
    // Looking up the address of a function of this module gives the file of the plug-in's library,
    // not that of the host program.
    if (!dladdr(reinterpret_cast<void*>(&GetPluginFolder), &info) || !info.dli_fname) return std::string();
    std::string name = info.dli_fname;
    char resolved[4096];
    // Symbolic links are resolved, so files are sought beside the real library. If that fails, the
    // name from the loader is used as it is.
    if (realpath(name.c_str(), resolved)) name = resolved;
    return FolderOf(name);
  }();
  return folder;
}

std::string GetHostExecutableFolder() {
  static const std::string folder = [] {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink writes no terminating zero, so the string is built from the returned length. A
    // failure gives -1 and an empty folder, which is then cached like a good result.
    return n > 0 ? FolderOf(std::string(buffer, n)) : std::string();
  }();
  return folder;
}

std::string GetHostCacheFolder() { return HostFolder(0); }
std::string GetHostLogFolder() { return HostFolder(5); }
std::string GetHostSettingsFolder() { return HostFolder(1); }

std::string GetWebCacheFolder() {
  std::string cache = GetHostCacheFolder();
  // An empty cache folder stays empty instead of becoming "/web-cache-temp"; SessionSwitches then
  // leaves out "cache-path".
  return cache.empty() ? cache : cache + kSeparator + "web-cache-temp";
}

std::string GetHostTempFilename(const std::string& base) {
  const IBExternalUISuite* ui = ib::gHostExternalUISuite;
  if (!ui) return {};
  IBString handle = nullptr;
  if (ui->GetTempFileName(base.c_str(), &handle) != 0 || !handle) return {};
  ib::HostStringHolder holder;
  // The holder takes the handle before the conversion, which may throw; the string is therefore
  // released below on both ways, and a failed conversion gives an empty name.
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
