// Whole-file reads and writes with every stream call checked.
#include "file_access.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kst::files {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
int OpenExclusive(const fs::path& path) {
  return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
// Opening the target for writing, without truncating it, proves the caller may replace it.
bool MayWrite(const fs::path& path) {
  int fd = _wopen(path.c_str(), _O_WRONLY | _O_BINARY);
  if (fd < 0) return false;
  _close(fd);
  return true;
}
int WriteSome(int fd, const char* data, size_t size) {
  return _write(fd, data, static_cast<unsigned>(std::min<size_t>(size, INT_MAX)));
}
bool Flush(int fd) { return _commit(fd) == 0; }
bool Close(int fd) { return _close(fd) == 0; }
void KeepOwner(int, const fs::path&) {}
#else
int OpenExclusive(const fs::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
bool MayWrite(const fs::path& path) {
  // Non-blocking: should a pipe have taken the file's place since it was looked at, the open does
  // not wait for a reader.
  int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}
int WriteSome(int fd, const char* data, size_t size) {
  ssize_t n;
  do {
    n = ::write(fd, data, std::min<size_t>(size, INT_MAX));
  } while (n < 0 && errno == EINTR);
  return static_cast<int>(n);
}
bool Flush(int fd) { return ::fsync(fd) == 0; }
bool Close(int fd) { return ::close(fd) == 0; }
// The file of another user stays theirs when the process may give it back (best effort).
void KeepOwner(int fd, const fs::path& target) {
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0 && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Not permitted: the new file stays the writer's, as a newly created file would be.
  }
}
#endif

// The file a path finally names: symbolic links are followed, relative targets from the link's folder.
bool FollowLinks(fs::path& path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    fs::file_status status = fs::symlink_status(path, error);
    if (status.type() == fs::file_type::not_found) return true;
    if (error) return false;
    if (status.type() != fs::file_type::symlink) return true;
    fs::path target = fs::read_symlink(path, error);
    if (error) return false;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return false;  // a loop
}

// A new, empty file beside the target that no one else has opened; -1 when the folder takes none.
int CreateTemporaryBeside(const fs::path& target, fs::path& temporary) {
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
    // A short prefix of the target's name: the suffix must not push a long name past the limit.
    fs::path::string_type prefix = target.filename().native();
    if (prefix.size() > 64) prefix.resize(64);
    fs::path name = ".";
    name += prefix;
    name += suffix;
    temporary = target.parent_path() / name;
    int fd = OpenExclusive(temporary);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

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
  fs::path target = path;
  if (!FollowLinks(target)) return FileStatus::cannotOpen;
  std::error_code error;
  const bool exists = fs::exists(target, error);
  if (error || (exists && !MayWrite(target))) return FileStatus::cannotOpen;
  fs::path temporary;
  int fd = CreateTemporaryBeside(target, temporary);
  if (fd < 0) return FileStatus::cannotOpen;
  bool written = true;
  if (exists) {
    KeepOwner(fd, target);
    fs::permissions(temporary, fs::status(target, error).permissions(), error);
    written = !error;
  }
  for (size_t done = 0; written && done < bytes.size();) {
    int n = WriteSome(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) written = false;
    else done += static_cast<size_t>(n);
  }
  written = Flush(fd) && written;
  written = Close(fd) && written;
  if (written) {
    fs::rename(temporary, target, error);
    written = !error;
  }
  if (!written) fs::remove(temporary, error);
  return written ? FileStatus::ok : FileStatus::writeFailed;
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
