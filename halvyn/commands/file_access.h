// Whole-file reads and writes for the file commands: native (wide on Windows) paths from UTF-8, only
// regular files, a size cap that keeps a file's base64 text within a 32-bit length, and the text
// mode's line ends done by hand so that they are the same on every platform. Beyond the C++ library
// only the C runtime's descriptor calls, so the behaviour is checked on Windows too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace kst::files {

// The biggest file read or written whole: 4 base64 characters per 3 bytes stay below 2^31.
inline constexpr uint64_t kMaxWholeFileBytes = (uint64_t{0x7FFFFFFF} / 4) * 3;

enum class FileStatus { ok, cannotOpen, tooLarge, readFailed, writeFailed };

// The path a page names, as UTF-8; an empty path for text the platform cannot take.
std::filesystem::path PathFromUtf8(const std::string& utf8);

// Opens a regular file and learns its size; Read then takes all of it (less when the file shrank).
class WholeFileReader {
 public:
  FileStatus Open(const std::filesystem::path& path, uint64_t maxBytes = kMaxWholeFileBytes);
  uint64_t size() const { return size_; }
  FileStatus Read(std::string& bytes);

 private:
  std::ifstream in_;
  uint64_t size_ = 0;
};

// Replaces the file's contents with the bytes, or creates it. Where the file stays what it was, the
// bytes go to a new file beside the target (with the target's group and mode), which takes the target's
// place only once every byte is written and flushed: on any failure the old file is as it was and
// nothing is left behind. The file itself is emptied and written instead where replacing it would
// change it or cannot be done: a symbolic link (written through), a file with other names or another
// owner, a folder that takes no new file or a group the process may not give; a failure there leaves
// what was written. A path that names something other than a regular file (a directory, a device, a
// pipe), or a file the caller may not write, is refused without touching it.
FileStatus WriteWholeFile(const std::filesystem::path& path, std::string_view bytes);

// Text mode's line ends: LF written as CR LF, CR LF read as LF.
std::string LfToCrLf(std::string_view text);
std::string CrLfToLf(std::string_view text);

}  // namespace kst::files
