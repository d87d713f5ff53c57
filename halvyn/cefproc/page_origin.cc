// The own-page test of the native bridge.
#include "page_origin.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "norvik/strings.h"
#include "norvik/url.h"

namespace zel {
namespace {

// Decides whether a URL belongs to one of the plug-in's own pages. IsOwnPageUrl splits the URL,
// rejects other schemes and hosts, percent-decodes the path, normalises it and compares it
// component by component with the permitted folders. Callers can take the folder from
// PluginFolder, which prefers the override held here to the helper executable's own folder.
std::optional<std::filesystem::path> gFolderOverride;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Percent-decoded path; empty on a malformed escape or an encoded NUL.
std::optional<std::string> DecodePath(const std::string& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out += path[i];
      continue;
    }
    // Both digits must exist: "%4" at the end fails, while "%41" passes and becomes "A".
    if (i + 2 >= path.size()) return std::nullopt;
    int hi = HexValue(path[i + 1]), lo = HexValue(path[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// Compares whole components, so "/plug/www-old/a" is not inside "/plug/www". The folder itself
// does not count, because something must remain after its last component.
bool Inside(const std::filesystem::path& file, const std::filesystem::path& folder) {
  auto f = file.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d) {
    if (d->empty()) continue;  // a trailing separator
    if (f == file.end() || *f != *d) return false;
    ++f;
  }
  return f != file.end();
}

}  // namespace

const std::filesystem::path& PluginFolder() {
  // Computed once per process; the override is looked up again on each call, so setting it later
  // still takes effect.
  static const std::filesystem::path helperFolder = [] {
    WCHAR buffer[4096];
    DWORD n = GetModuleFileNameW(nullptr, buffer, 4096);
    std::filesystem::path exe(norvik::Utf16ToUtf8(buffer, n));
    return exe.parent_path();
  }();
  return gFolderOverride ? *gFolderOverride : helperFolder;
}

void SetPluginFolderForTesting(const std::filesystem::path& folder) { gFolderOverride = folder; }

bool IsOwnPageUrl(const std::string& url, const std::filesystem::path& pluginFolder,
                  const std::vector<std::string>& otherFolders) {
  std::string scheme, host, path, query, fragment;
  norvik::SplitUrl(url, scheme, host, path, query, fragment);
  if (Lower(scheme) != "file") return false;
  // For this host the path is not examined at all.
  if (Lower(host) == "shared") return true;
  if (!host.empty() && Lower(host) != "localhost") return false;
  std::optional<std::string> decoded = DecodePath(path);
  if (!decoded || decoded->empty() || decoded->front() != '/') return false;
  // Decoding has to come first: "/plug/www/%2e%2e/x" becomes "/plug/www/../x", then "/plug/x",
  // which lies outside.
  std::filesystem::path file = std::filesystem::path(*decoded).lexically_normal();
  std::filesystem::path folder = pluginFolder.lexically_normal();
  if (Inside(file, folder / "www") || Inside(file, folder / "www-shared")) return true;
  for (const std::string& other : otherFolders) {
    if (Inside(file, std::filesystem::path(other).lexically_normal())) return true;
  }
  return false;
}

bool IsEmptyDocumentUrl(const std::string& url) { return url == "about:blank"; }

}  // namespace zel
