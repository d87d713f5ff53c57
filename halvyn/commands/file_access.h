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

// Replaces the file's contents with the bytes, or creates it. A symbolic link (or a chain of them) is
// followed to the file it names, which is written by the same rules; the link stays. The bytes go to a
// new file beside that file, which takes its place (with its group and mode, set-id bits included) only
// once every byte is written and flushed: on any failure the old file is as it was and nothing is left
// behind. Where replacing the file would change what it is or cannot be done (a file with other names or
// another owner, a folder that refuses this user a new file, a group the process may not give), the file
// itself is written: the room for the new length is claimed first, and a write that cannot have it is
// refused with the file unchanged; after that only a failing device, a crash or a file system that copies
// on write can stop it part way. Any other failure to make the new file (a full disk, a quota) refuses
// the write. A path that names something other than a regular file (a directory, a device, a pipe), or a
// file the caller may not write, is refused without touching it.
FileStatus WriteWholeFile(const std::filesystem::path& path, std::string_view bytes);

// For tests: while non-zero, making the new file beside a target fails with this error number, as a full
// disk or a folder that takes no new file would make it fail.
void SetTemporaryFileErrorForTesting(int error);

// Text mode's line ends: LF written as CR LF, CR LF read as LF.
std::string LfToCrLf(std::string_view text);
std::string CrLfToLf(std::string_view text);

}  // namespace kst::files
