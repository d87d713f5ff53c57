// File URLs of the plug-in's pages: building them from paths, mapping a resource host name (such as
// "shared") onto a folder without letting a request leave that folder, and telling the plug-in's own
// pages from others. Pure functions.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kst::cef {

// "file://" and the path with every byte outside the unreserved set and "/" percent-encoded, so that
// blanks, "#", "?" and "%" in folder names survive; a path without a leading "/" gets one.
std::string FileUrlFromPath(const std::string& path);

// The path with "%XX" decoded, "\" taken as "/", and "." and ".." resolved; false when ".." would
// climb above the start or the text holds a zero byte.
bool NormalizeUrlPath(const std::string& path, std::string& normalized);
// The same for a path of the file system, which is taken as it is (no percent-decoding).
bool NormalizePath(const std::string& path, std::string& normalized);

enum class MappingResult { kUnmapped, kMapped, kRefused };
// A "file" URL whose host is a key of the mappings becomes the file URL of the mapped folder and the
// path, with the query and fragment kept; a path that would leave the folder is refused. Any other
// URL is unmapped and left alone.
MappingResult MapResourceUrl(const std::map<std::string, std::string>& mappings, const std::string& url,
                             std::string& mapped);

// A page of the plug-in: a file URL under one of the folders (as they are on disk), or on a mapped host,
// that stays inside.
bool IsOwnPageUrl(const std::string& url, const std::map<std::string, std::string>& mappings,
                  const std::vector<std::string>& folders);
inline bool IsOwnPageUrl(const std::string& url, const std::map<std::string, std::string>& mappings,
                         const std::string& wwwFolder) {
  return IsOwnPageUrl(url, mappings, std::vector<std::string>{wwwFolder});
}

// True for the URL of an empty document (a frame made without a source, or sent to "about:blank"): it has
// the origin of the frame that holds it, and so counts as that frame's page.
bool IsEmptyDocumentUrl(const std::string& url);

// The folder on disk (with a trailing "/") that holds the page of a file URL of this machine; false for
// any other URL, and for a page whose folder would be the file system's root.
bool PageFolderOfFileUrl(const std::string& url, std::string& folder);

}  // namespace kst::cef
