// Whole-file reads and writes with every stream call checked.
#include "file_access.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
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

std::atomic<int> gTemporaryFileError{0};

// The file a write goes to, as it was found.
struct Target {
  bool exists = false;
  // Replacing the file by a new one would change what it is: it has other names (they would keep the
  // old contents) or another owner (it would become the writer's).
  bool keepInPlace = false;
#ifdef _WIN32
  fs::perms perms = fs::perms::none;
#else
  struct stat st {};
#endif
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
int OpenInPlace(const fs::path& path) { return _wopen(path.c_str(), _O_WRONLY | _O_BINARY); }
int WriteSome(int fd, const char* data, size_t size) {
  return _write(fd, data, static_cast<unsigned>(std::min<size_t>(size, INT_MAX)));
}
bool Flush(int fd) { return _commit(fd) == 0; }
bool Close(int fd) { return _close(fd) == 0; }
bool SizeOf(int fd, uint64_t& size) {
  __int64 length = _filelengthi64(fd);
  size = static_cast<uint64_t>(length);
  return length >= 0;
}
bool SetSize(int fd, uint64_t size) { return _chsize_s(fd, static_cast<__int64>(size)) == 0; }
// The C runtime claims room only by lengthening the file, with zeros past the old end.
int Allocate(int fd, uint64_t oldSize, uint64_t newSize) {
  if (newSize <= oldSize) return 0;
  if (int error = _chsize_s(fd, static_cast<__int64>(newSize))) return error;
  return _lseeki64(fd, 0, SEEK_SET) == 0 ? 0 : errno;
}
// No set-id bits to lose here.
void KeepMode(int, const Target&) {}
bool Look(const fs::path& path, Target& target) {
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return true;
  if (error || status.type() != fs::file_type::regular) return false;
  target.exists = true;
  target.perms = status.permissions();
  target.keepInPlace = fs::hard_link_count(path, error) > 1;
  return !error;
}
bool GiveGroup(int, const Target&) { return true; }
// The new file takes the target's permissions.
bool GiveMode(int, const fs::path& temporary, const Target& target) {
  std::error_code error;
  fs::permissions(temporary, target.perms, error);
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
// Kept whole; only a regular file (a pipe or device may have taken the name since it was looked at).
int OpenInPlace(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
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
bool SizeOf(int fd, uint64_t& size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}
bool SetSize(int fd, uint64_t size) {
  int result;
  do {
    result = ::ftruncate(fd, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}
// Zeros written past the old end: blocks the file system must find now, not half way through the text.
int GrowWithZeros(int fd, uint64_t from, uint64_t to) {
  static const char zeros[64 * 1024] = {};
  for (uint64_t at = from; at < to;) {
    ssize_t n = ::pwrite(fd, zeros, std::min<uint64_t>(sizeof zeros, to - at), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    at += static_cast<uint64_t>(n);
  }
  return 0;
}
// The room for the new length, claimed from the file system without changing a byte. The system call
// itself, not posix_fallocate: where a file system has no reservation the C library would write a byte
// into each block of the old text, and needs read access to do so. Such a file system instead gets the
// growth written as zeros past the old end, which claims the same room wherever blocks are written in
// place; refusing would leave every file there that must be written in place unwritable.
int Allocate(int fd, uint64_t oldSize, uint64_t newSize) {
  if (newSize == 0) return 0;
  int error;
  do {
    error = ::fallocate(fd, 0, 0, static_cast<off_t>(newSize)) == 0 ? 0 : errno;
  } while (error == EINTR);
  if (error == EOPNOTSUPP) return newSize > oldSize ? GrowWithZeros(fd, oldSize, newSize) : 0;
  return error;
}
// A write or a change of length by anyone without the right to keep them clears the set-id bits; the
// owner gives them back. For anyone else they stay cleared, as the system means them to.
void KeepMode(int fd, const Target& target) {
  struct stat now {};
  if (::fstat(fd, &now) == 0 && (now.st_mode & 07777) != (target.st.st_mode & 07777))
    (void)::fchmod(fd, target.st.st_mode & 07777);
}
bool Look(const fs::path& path, Target& target) {
  if (::stat(path.c_str(), &target.st) != 0) return errno == ENOENT;
  if (!S_ISREG(target.st.st_mode)) return false;
  target.exists = true;
  target.keepInPlace = target.st.st_nlink > 1 || target.st.st_uid != ::geteuid();
  return true;
}
// Given to the new file while it is still empty: a group the process may not give means the bytes go to
// the file itself, which is known before any is written. A write never changes a file's group.
bool GiveGroup(int fd, const Target& target) {
  struct stat made {};
  if (::fstat(fd, &made) != 0) return false;
  return made.st_gid == target.st.st_gid || ::fchown(fd, static_cast<uid_t>(-1), target.st.st_gid) == 0;
}
// After the data: a write by a process without the right to keep them clears the set-id bits.
bool GiveMode(int fd, const fs::path&, const Target& target) {
  return ::fchmod(fd, target.st.st_mode & 07777) == 0;
}
#endif

// The file a path names: symbolic links, and chains of them, followed to the name that is no link. False
// for a loop (more links than the system itself follows) or a link that cannot be read.
bool FollowLinks(fs::path path, fs::path& file) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    fs::file_status own = fs::symlink_status(path, error);
    if (own.type() != fs::file_type::symlink) {
      file = path;
      return own.type() == fs::file_type::not_found || !error;
    }
    fs::path next = fs::read_symlink(path, error);
    if (error) return false;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return false;
}

// A new, empty file beside the target that no one else has opened; -1 with errno set when there is none.
int CreateTemporaryBeside(const fs::path& target, bool privately, fs::path& temporary) {
  if (int injected = gTemporaryFileError.load()) {
    errno = injected;
    return -1;
  }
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

// No room or a failing device is the write's failure; anything else means the file could not be opened.
FileStatus StatusOfCreate(int error) {
  switch (error) {
    case ENOSPC:
    case EIO:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return FileStatus::writeFailed;
    default:
      return FileStatus::cannotOpen;
  }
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

// No byte of the old text goes before the new text has its room; when the room cannot be had, the file
// is left at its old length and refused. Once the room is there only a failing device, a crash or a file
// system that copies on write can stop the write part way.
FileStatus WriteInPlace(const fs::path& path, const Target& target, std::string_view bytes) {
  int fd = OpenInPlace(path);
  if (fd < 0) return FileStatus::cannotOpen;
  uint64_t oldSize = 0;
  if (!SizeOf(fd, oldSize)) {
    Close(fd);
    return FileStatus::writeFailed;
  }
  bool written = false;
  if (Allocate(fd, oldSize, bytes.size()) == 0) {
    written = WriteAll(fd, bytes) && SetSize(fd, bytes.size());
  } else {
    uint64_t now = 0;
    if (SizeOf(fd, now) && now > oldSize) SetSize(fd, oldSize);
  }
  KeepMode(fd, target);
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
  fs::path file;
  Target target;
  if (path.empty() || !FollowLinks(path, file) || !Look(file, target)) return FileStatus::cannotOpen;
  if (target.exists && !MayWrite(file)) return FileStatus::cannotOpen;
  if (target.keepInPlace) return WriteInPlace(file, target, bytes);
  fs::path temporary;
  int fd = CreateTemporaryBeside(file, target.exists, temporary);
  if (fd < 0) {
    const int error = errno;
    // A folder that refuses new files to this user may still let the file itself be written; a full
    // disk, a quota or a failing device leaves the file as it is.
    if (target.exists && (error == EACCES || error == EPERM)) return WriteInPlace(file, target, bytes);
    return StatusOfCreate(error);
  }
  std::error_code error;
  if (target.exists && !GiveGroup(fd, target)) {
    Close(fd);
    fs::remove(temporary, error);
    return WriteInPlace(file, target, bytes);
  }
  bool written = WriteAll(fd, bytes) && (!target.exists || GiveMode(fd, temporary, target));
  written = Finish(fd, written);
  if (written) {
    fs::rename(temporary, file, error);
    written = !error;
  }
  if (!written) fs::remove(temporary, error);
  return written ? FileStatus::ok : FileStatus::writeFailed;
}

void SetTemporaryFileErrorForTesting(int error) { gTemporaryFileError.store(error); }

namespace {

// Calls visit with the position of every line feed, found by memchr: text is mostly long runs
// between them.
template <typename Visit>
void ForEachLineFeed(std::string_view text, Visit visit) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  for (const char* p = begin; p < end; ++p) {
    p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!p) return;
    visit(static_cast<size_t>(p - begin));
  }
}

}  // namespace

std::string LfToCrLf(std::string_view text) {
  size_t feeds = 0;
  ForEachLineFeed(text, [&](size_t) { ++feeds; });
  std::string out;
  out.reserve(text.size() + feeds);
  size_t from = 0;
  ForEachLineFeed(text, [&](size_t at) {
    out.append(text.substr(from, at - from));
    out.append("\r\n", 2);
    from = at + 1;
  });
  out.append(text.substr(from));
  return out;
}

std::string CrLfToLf(std::string_view text) {
  auto afterCr = [&](size_t at) { return at > 0 && text[at - 1] == '\r'; };
  size_t pairs = 0;
  ForEachLineFeed(text, [&](size_t at) { pairs += afterCr(at) ? 1 : 0; });
  std::string out;
  out.reserve(text.size() - pairs);
  size_t from = 0;
  // A run ends before each CR that a line feed follows; the line feed starts the next run.
  ForEachLineFeed(text, [&](size_t at) {
    if (!afterCr(at)) return;
    out.append(text.substr(from, at - 1 - from));
    from = at;
  });
  out.append(text.substr(from));
  return out;
}

}  // namespace kst::files
