// File URLs, resource host mappings and the plug-in's own pages.
#include "resource_mapping.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace kst::cef {
namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass: the two digits after "%" are consumed together, so "%2541" gives "%41"
// and not "A". A "%" without two hex digits behind it stays as it is, as in "100%" or "%4z".
std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    int high = i + 2 < text.size() && text[i] == '%' ? HexValue(text[i + 1]) : -1;
    int low = high >= 0 ? HexValue(text[i + 2]) : -1;
    if (low >= 0) {
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The folder as it is on disk, with a trailing "/" and its dot segments resolved; empty when it cannot be.
// Its name is never percent-decoded: "%41" in a folder name is three characters, not "A".
std::string FolderPrefix(const std::string& folder) {
  std::string normalized;
  if (folder.empty() || !NormalizePath(folder, normalized)) return {};
  if (normalized.back() != '/') normalized.push_back('/');
  return normalized;
}

struct FileUrl {
  std::string host, path, query, fragment;
};
// Split by hand rather than by the URL parser, which resolves dot segments and would hide a path
// that tries to climb out of its folder.
bool SplitFileUrl(const std::string& url, FileUrl& parts) {
  if (url.size() < 7) return false;
  for (size_t i = 0; i < 7; ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != "file://"[i]) return false;
  // Whichever of "?" and "#" comes first ends the path. When it is "#", the query stays empty and
  // a later "?" belongs to the fragment.
  size_t end = url.find_first_of("?#", 7);
  std::string rest = url.substr(7, end == std::string::npos ? std::string::npos : end - 7);
  size_t slash = rest.find('/');
  parts.host = rest.substr(0, slash);
  parts.path = slash == std::string::npos ? std::string() : rest.substr(slash);
  if (end != std::string::npos) {
    size_t hash = url.find('#', end);
    // The query and fragment keep their leading "?" and "#", so a caller can append them to a new
    // URL without adding separators.
    parts.query = url[end] == '?' ? url.substr(end, hash == std::string::npos ? hash : hash - end) : "";
    parts.fragment = hash == std::string::npos ? "" : url.substr(hash);
  }
  // Host names ignore case, so the host is lowered here, and the lookups in the mappings compare
  // their keys with this lower-case form.
  std::transform(parts.host.begin(), parts.host.end(), parts.host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return true;
}

}  // namespace

std::string FileUrlFromPath(const std::string& path) {
  std::string url = "file://";
  if (path.empty() || path[0] != '/') url.push_back('/');
  for (unsigned char c : path) {
    if (IsUnreserved(c) || c == '/') {
      url.push_back(static_cast<char>(c));
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      url += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return url;
}

// Decoding has to come before the segments are resolved. Otherwise "%2e%2e%2f" would pass as an
// ordinary name and turn into "../" only later; the same order lets the zero-byte test catch
// "%00".
bool NormalizeUrlPath(const std::string& path, std::string& normalized) {
  return NormalizePath(PercentDecode(path), normalized);
}

bool NormalizePath(const std::string& decoded, std::string& normalized) {
  if (decoded.find('\0') != std::string::npos) return false;
  std::vector<std::string> parts;
  std::string part;
  bool absolute = !decoded.empty() && (decoded[0] == '/' || decoded[0] == '\\');
  // Closes the segment collected so far: ".." drops the previous one, while empty segments and "."
  // vanish. It fails when ".." finds nothing left to drop, so "/a/../b" gives "/b" but
  // "/a/../../b" is refused, even if later segments would lead back down.
  auto take = [&]() -> bool {
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
    return true;
  };
  for (char c : decoded) {
    if (c == '/' || c == '\\') {
      if (!take()) return false;
    } else {
      part.push_back(c);
    }
  }
  // The last segment has no separator behind it, so it is taken here; without this call a final
  // ".." would go unnoticed.
  if (!take()) return false;
  normalized = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) normalized += (i ? "/" : "") + parts[i];
  // A trailing separator is kept because it tells a folder from a file: "/a/./b/" becomes "/a/b/".
  // With no segments left the result is just "/" or empty, and no second slash is added.
  bool trailing = !decoded.empty() && (decoded.back() == '/' || decoded.back() == '\\');
  if (trailing && !parts.empty()) normalized.push_back('/');
  return true;
}

MappingResult MapResourceUrl(const std::map<std::string, std::string>& mappings, const std::string& url,
                             std::string& mapped) {
  if (mappings.empty() || url.empty()) return MappingResult::kUnmapped;
  FileUrl parts;
  if (!SplitFileUrl(url, parts)) return MappingResult::kUnmapped;
  auto it = mappings.find(parts.host);
  if (it == mappings.end()) return MappingResult::kUnmapped;
  std::string folder = FolderPrefix(it->second);
  std::string path;
  // A mapped host never falls back to "unmapped": a folder that cannot be resolved or a path that
  // climbs is refused, and mapped is left untouched.
  if (folder.empty() || !NormalizeUrlPath(parts.path, path)) return MappingResult::kRefused;
  // Relative to the folder: a leading "/" of the URL's path is not the file system's root.
  while (!path.empty() && path[0] == '/') path.erase(0, 1);
  mapped = FileUrlFromPath(folder + path) + parts.query + parts.fragment;
  return MappingResult::kMapped;
}

bool IsOwnPageUrl(const std::string& url, const std::map<std::string, std::string>& mappings,
                  const std::vector<std::string>& ownFolders) {
  FileUrl parts;
  if (!SplitFileUrl(url, parts)) return false;
  std::string path;
  if (!NormalizeUrlPath(parts.path, path)) return false;
  // With a host, the mapping alone decides; folders are compared only for URLs without one. The
  // path was normalized before this, so a climbing path has already failed.
  if (!parts.host.empty()) return mappings.count(parts.host) > 0;
  std::vector<std::string> folders = ownFolders;
  // The mapped folders count as well, so a URL that MapResourceUrl has already turned into a plain
  // file URL is still recognized.
  for (auto& [host, folder] : mappings) folders.push_back(folder);
  for (const std::string& folder : folders) {
    std::string prefix = FolderPrefix(folder);
    // The prefix ends in "/", so "/opt/www" matches "/opt/www/a.html" but not "/opt/www2/a.html".
    if (!prefix.empty() && path.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

bool IsEmptyDocumentUrl(const std::string& url) { return url == "about:blank"; }

bool PageFolderOfFileUrl(const std::string& url, std::string& folder) {
  FileUrl parts;
  std::string path;
  if (!SplitFileUrl(url, parts) || (!parts.host.empty() && parts.host != "localhost") ||
      !NormalizeUrlPath(parts.path, path) || path.empty() || path[0] != '/' || path.back() == '/')
    return false;
  // Cuts after the last "/": "/opt/app/index.html" gives "/opt/app/", while "/index.html" gives
  // "/" and is refused below. The folder is in decoded form, which is how IsOwnPageUrl expects its
  // folders.
  path.erase(path.rfind('/') + 1);
  if (path == "/") return false;
  folder = path;
  return true;
}

}  // namespace kst::cef
