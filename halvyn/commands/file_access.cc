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

// What a file in place is, as far as replacing it by a new file goes.
struct Target {
  bool exists = false;
  // Replacing the file would change what it is: the name is a symbolic link (the link would become a
  // file), the file has other names (they would keep the old contents) or another owner (it would
  // become the writer's).
  bool keepInPlace = false;
};

#ifdef _WIN32
int OpenExclusive(const fs::path& path, bool privately) {
  (void)privately;
  return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
// Opening the target for writing, without truncating it, proves the caller may replace it.
bool MayWrite(const fs::path& path) {
  int fd = _wopen(path.c_str(), _O_WRONLY | _O_BINARY);
  if (fd < 0) return false;
  _close(fd);
  return true;
}
// The file itself, emptied; -1 when it cannot be opened for writing.
int OpenInPlace(const fs::path& path) {
  return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int WriteSome(int fd, const char* data, size_t size) {
  return _write(fd, data, static_cast<unsigned>(std::min<size_t>(size, INT_MAX)));
}
bool Flush(int fd) { return _commit(fd) == 0; }
bool Close(int fd) { return _close(fd) == 0; }
bool Look(const fs::path& path, Target& target) {
  std::error_code error;
  fs::file_status own = fs::symlink_status(path, error);
  if (own.type() == fs::file_type::not_found) return true;
  if (error) return false;
  fs::file_status status = fs::status(path, error);
  target.exists = status.type() != fs::file_type::not_found;
  target.keepInPlace = own.type() == fs::file_type::symlink;
  if (!target.exists) return true;
  if (error) return false;
  target.keepInPlace = target.keepInPlace || fs::hard_link_count(path, error) > 1;
  return !error;
}
// The new file takes the target's permissions.
bool TakeIdentity(int, const fs::path& temporary, const fs::path& target) {
  std::error_code error;
  fs::permissions(temporary, fs::status(target, error).permissions(), error);
  return !error;
}
#else
// A file that replaces another is made readable by its owner only until it has the other's mode.
int OpenExclusive(const fs::path& path, bool privately) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, privately ? 0600 : 0666);
}
bool MayWrite(const fs::path& path) {
  // Non-blocking: should a pipe have taken the file's place since it was looked at, the open does
  // not wait for a reader.
  int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}
// Emptied only once it is known to be a regular file (a pipe or device may have taken the name since).
int OpenInPlace(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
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
bool Look(const fs::path& path, Target& target) {
  struct stat own {};
  struct stat file {};
  if (::lstat(path.c_str(), &own) != 0) return errno == ENOENT;
  if (::stat(path.c_str(), &file) != 0) {
    // A link to a file not there yet: writing through it makes that file.
    target.keepInPlace = S_ISLNK(own.st_mode);
    return errno == ENOENT;
  }
  target.exists = true;
  target.keepInPlace = S_ISLNK(own.st_mode) || file.st_nlink > 1 || file.st_uid != ::geteuid();
  return true;
}
// The new file takes the target's group and mode; false when the process may not give it either.
bool TakeIdentity(int fd, const fs::path&, const fs::path& target) {
  struct stat old {};
  struct stat made {};
  if (::stat(target.c_str(), &old) != 0 || ::fstat(fd, &made) != 0) return false;
  if (made.st_gid != old.st_gid && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) return false;
  // After the group: a change of owner or group may clear the set-id bits.
  return ::fchmod(fd, old.st_mode & 07777) == 0;
}
#endif

// A new, empty file beside the target that no one else has opened; -1 when the folder takes none.
int CreateTemporaryBeside(const fs::path& target, bool privately, fs::path& temporary) {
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
    int fd = OpenExclusive(temporary, privately);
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

bool WriteAll(int fd, std::string_view bytes) {
  for (size_t done = 0; done < bytes.size();) {
    int n = WriteSome(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Flushed and closed also after a failed write.
bool Finish(int fd, bool written) {
  written = Flush(fd) && written;
  return Close(fd) && written;
}

FileStatus WriteInPlace(const fs::path& path, std::string_view bytes) {
  int fd = OpenInPlace(path);
  if (fd < 0) return FileStatus::cannotOpen;
  bool written = WriteAll(fd, bytes);
  return Finish(fd, written) ? FileStatus::ok : FileStatus::writeFailed;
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
  Target target;
  if (path.empty() || !IsRegularOrMissing(path) || !Look(path, target)) return FileStatus::cannotOpen;
  if (target.exists && !MayWrite(path)) return FileStatus::cannotOpen;
  if (target.keepInPlace) return WriteInPlace(path, bytes);
  fs::path temporary;
  int fd = CreateTemporaryBeside(path, target.exists, temporary);
  // A folder that takes no new file may still let the file itself be written.
  if (fd < 0) return target.exists ? WriteInPlace(path, bytes) : FileStatus::cannotOpen;
  std::error_code error;
  if (target.exists && !TakeIdentity(fd, temporary, path)) {
    Close(fd);
    fs::remove(temporary, error);
    return WriteInPlace(path, bytes);
  }
  bool written = Finish(fd, WriteAll(fd, bytes));
  if (written) {
    fs::rename(temporary, path, error);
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
