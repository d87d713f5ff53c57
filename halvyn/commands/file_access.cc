// Whole-file reads and writes with every stream call checked.
#include "file_access.h"

#include <system_error>

namespace kst::files {
namespace {

// Missing is fine for a write; anything else must be a regular file.
bool IsRegularOrMissing(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::file_status status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return true;
  return !error && status.type() == std::filesystem::file_type::regular;
}

}  // namespace

std::filesystem::path PathFromUtf8(const std::string& utf8) {
  try {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
  } catch (const std::exception&) {
    return std::filesystem::path();
  }
}

FileStatus WholeFileReader::Open(const std::filesystem::path& path, uint64_t maxBytes) {
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(path, error) || error) return FileStatus::cannotOpen;
  in_.open(path, std::ios::in | std::ios::binary);
  if (!in_.is_open()) return FileStatus::cannotOpen;
  // The length comes from the open stream, so a file replaced in between is measured as read.
  if (!in_.seekg(0, std::ios::end)) return FileStatus::readFailed;
  std::streamoff end = in_.tellg();
  if (end < 0) return FileStatus::readFailed;
  if (!in_.seekg(0, std::ios::beg)) return FileStatus::readFailed;
  size_ = static_cast<uint64_t>(end);
  if (size_ > maxBytes) return FileStatus::tooLarge;
  return FileStatus::ok;
}

FileStatus WholeFileReader::Read(std::string& bytes) {
  bytes.assign(static_cast<size_t>(size_), '\0');
  in_.read(bytes.data(), static_cast<std::streamsize>(size_));
  if (in_.bad()) return FileStatus::readFailed;
  bytes.resize(static_cast<size_t>(in_.gcount()));
  return FileStatus::ok;
}

FileStatus WriteWholeFile(const std::filesystem::path& path, std::string_view bytes) {
  if (path.empty() || !IsRegularOrMissing(path)) return FileStatus::cannotOpen;
  std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
  if (!out.is_open()) return FileStatus::cannotOpen;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  if (!out) return FileStatus::writeFailed;
  out.close();
  return out ? FileStatus::ok : FileStatus::writeFailed;
}

std::string LfToCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

std::string CrLfToLf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace kst::files
