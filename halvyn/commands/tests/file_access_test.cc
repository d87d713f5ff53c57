// Whole-file access on the platform's own file system: wide paths from UTF-8, regular files only, the
// size cap, truncating writes and text-mode line ends. Also built for Windows and run under wine by
// scripts/conformance, so the same cases hold there.
#include "file_access.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using kst::files::FileStatus;

class FileAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / "halvyn-file-access";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  static std::string Read(const fs::path& path) {
    kst::files::WholeFileReader reader;
    if (reader.Open(path) != FileStatus::ok) return "<cannot open>";
    std::string bytes;
    if (reader.Read(bytes) != FileStatus::ok) return "<read failed>";
    return bytes;
  }
  // The names in the folder: a write leaves no temporary file behind.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
    return names;
  }
  fs::path dir_;
};

TEST_F(FileAccess, WritesTruncateAndReadsTakeTheWholeFile) {
  fs::path file = dir_ / "a.bin";
  EXPECT_TRUE(kst::files::WriteWholeFile(file, std::string("long contents\0x", 15)) == FileStatus::ok);
  EXPECT_EQ(Read(file), std::string("long contents\0x", 15));
  EXPECT_TRUE(kst::files::WriteWholeFile(file, "short") == FileStatus::ok);
  EXPECT_EQ(Read(file), "short");
  EXPECT_EQ(fs::file_size(file), 5u);
  EXPECT_TRUE(kst::files::WriteWholeFile(file, "") == FileStatus::ok);
  EXPECT_EQ(Read(file), "");
}

// The new contents replace the old ones whole; the folder holds nothing else afterwards.
TEST_F(FileAccess, AWriteReplacesTheFileAndLeavesNothingElse) {
  fs::path file = dir_ / "doc.txt";
  ASSERT_TRUE(kst::files::WriteWholeFile(file, "old contents") == FileStatus::ok);
  ASSERT_TRUE(kst::files::WriteWholeFile(file, "new") == FileStatus::ok);
  EXPECT_EQ(Read(file), "new");
  EXPECT_EQ(Names(), std::set<std::string>{"doc.txt"});
}

#ifndef _WIN32
// A name at the file system's length limit leaves no room for more: the new file beside it takes a
// shorter one. (Windows' path limit would refuse the whole path first.)
TEST_F(FileAccess, ANameAtTheLengthLimitIsWrittenToo) {
  fs::path file = dir_ / std::string(255, 'n');
  std::ofstream(file, std::ios::binary) << "old";
  ASSERT_EQ(Read(file), "old");
  EXPECT_TRUE(kst::files::WriteWholeFile(file, "new") == FileStatus::ok);
  EXPECT_EQ(Read(file), "new");
  EXPECT_EQ(Names(), std::set<std::string>{std::string(255, 'n')});
}
#endif

TEST_F(FileAccess, NamesBeyondAsciiAreTheSameNameOnDisk) {
  const std::string name = "fïlé ✓ Ω.txt";
  fs::path file = dir_ / kst::files::PathFromUtf8(name);
  EXPECT_TRUE(kst::files::WriteWholeFile(file, "ü") == FileStatus::ok);
  bool found = false;
  for (auto& entry : fs::directory_iterator(dir_)) {
    std::u8string u8 = entry.path().filename().u8string();
    found = found || std::string(u8.begin(), u8.end()) == name;
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(Read(file), "ü");
}

TEST_F(FileAccess, OnlyRegularFilesAreOpened) {
  fs::create_directories(dir_ / "sub");
  kst::files::WholeFileReader reader;
  EXPECT_TRUE(reader.Open(dir_ / "sub") == FileStatus::cannotOpen);
  kst::files::WholeFileReader missing;
  EXPECT_TRUE(missing.Open(dir_ / "missing") == FileStatus::cannotOpen);
  EXPECT_TRUE(kst::files::WriteWholeFile(dir_ / "sub", "x") == FileStatus::cannotOpen);
  EXPECT_TRUE(fs::is_directory(dir_ / "sub"));
  EXPECT_TRUE(kst::files::WriteWholeFile(dir_ / "no" / "such", "x") == FileStatus::cannotOpen);
  EXPECT_TRUE(kst::files::WriteWholeFile(fs::path(), "x") == FileStatus::cannotOpen);
}

TEST_F(FileAccess, FilesAboveTheCapAreRefusedBeforeReading) {
  fs::path file = dir_ / "big.bin";
  std::ofstream(file, std::ios::binary).close();
  fs::resize_file(file, 1000);
  kst::files::WholeFileReader capped;
  EXPECT_TRUE(capped.Open(file, 999) == FileStatus::tooLarge);
  EXPECT_EQ(capped.size(), 1000u);
  kst::files::WholeFileReader fits;
  EXPECT_TRUE(fits.Open(file, 1000) == FileStatus::ok);
  // The cap keeps the base64 text of a file within a 32-bit length.
  EXPECT_LE((kst::files::kMaxWholeFileBytes + 2) / 3 * 4, 0x7FFFFFFFu);
  EXPECT_GT((kst::files::kMaxWholeFileBytes + 3 + 2) / 3 * 4, 0x7FFFFFFFu);
}

#ifndef _WIN32
// Runs |body| in a child process and answers its exit code (-1 when it did not exit normally): limits
// and identities set there do not reach the test process.
int InChild(const std::function<int()>& body) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Code(FileStatus status) { return static_cast<int>(status); }

// A write that fails part way (the file-size limit stops it after 8 bytes) keeps the old file whole.
TEST_F(FileAccess, AWriteThatFailsPartWayKeepsTheOldFile) {
  fs::path file = dir_ / "keep.txt";
  ASSERT_TRUE(kst::files::WriteWholeFile(file, "the user's old contents") == FileStatus::ok);
  int status = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of ending the process
    rlimit limit{8, 8};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
    return Code(kst::files::WriteWholeFile(file, "twenty characters..."));
  });
  EXPECT_EQ(status, Code(FileStatus::writeFailed));
  EXPECT_EQ(Read(file), "the user's old contents");
  EXPECT_EQ(Names(), std::set<std::string>{"keep.txt"});
  // A new file that cannot be written whole does not appear at all.
  status = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{8, 8};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
    return Code(kst::files::WriteWholeFile(dir_ / "new.txt", "twenty characters..."));
  });
  EXPECT_EQ(status, Code(FileStatus::writeFailed));
  EXPECT_EQ(Names(), std::set<std::string>{"keep.txt"});
}

// Run as another user (when the test runs as root, which may write anything) or with the folder
// made read-only: the folder takes no new file, and a file the user may not write is refused.
TEST_F(FileAccess, AFolderWithoutRoomForANewFileAndAReadOnlyFileKeepTheirContents) {
  fs::path file = dir_ / "locked.txt";
  fs::path readOnly = dir_ / "open" / "read-only.txt";
  fs::create_directories(dir_ / "open");
  ASSERT_TRUE(kst::files::WriteWholeFile(file, "old") == FileStatus::ok);
  ASSERT_TRUE(kst::files::WriteWholeFile(readOnly, "old too") == FileStatus::ok);
  fs::permissions(dir_ / "open", fs::perms::all);
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const bool root = geteuid() == 0;
  const uid_t nobody = 65534;
  if (root) {
    ASSERT_EQ(chown(file.c_str(), nobody, nobody), 0);  // writable in place, but not its folder
  } else {
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  }
  auto asUser = [&](const std::function<int()>& body) {
    return InChild([&] {
      if (root && (setgid(nobody) != 0 || setuid(nobody) != 0)) return 100;
      return body();
    });
  };
  EXPECT_EQ(asUser([&] { return Code(kst::files::WriteWholeFile(file, "new contents")); }),
            Code(FileStatus::cannotOpen));
  EXPECT_EQ(asUser([&] { return Code(kst::files::WriteWholeFile(readOnly, "new")); }),
            Code(FileStatus::cannotOpen));
  fs::permissions(dir_, fs::perms::owner_all);
  EXPECT_EQ(Read(file), "old");
  EXPECT_EQ(Read(readOnly), "old too");
  EXPECT_EQ(Names(), (std::set<std::string>{"locked.txt", "open"}));
  EXPECT_EQ(fs::directory_iterator(dir_ / "open")->path().filename(), "read-only.txt");
}

TEST_F(FileAccess, TheNewFileKeepsThePermissionsAndTheLinksStay) {
  fs::path file = dir_ / "script.sh";
  ASSERT_TRUE(kst::files::WriteWholeFile(file, "old") == FileStatus::ok);
  const fs::perms mode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
  fs::permissions(file, mode);
  ASSERT_TRUE(kst::files::WriteWholeFile(file, "new") == FileStatus::ok);
  EXPECT_EQ(fs::status(file).permissions(), mode);

  // A link (relative, through a second link, from another folder) is written through to its file.
  fs::create_directories(dir_ / "links");
  fs::create_symlink("../script.sh", dir_ / "links" / "first");
  fs::create_symlink("first", dir_ / "links" / "second");
  ASSERT_TRUE(kst::files::WriteWholeFile(dir_ / "links" / "second", "through the links") == FileStatus::ok);
  EXPECT_TRUE(fs::is_symlink(dir_ / "links" / "second"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "links" / "first"));
  EXPECT_EQ(Read(file), "through the links");
  EXPECT_EQ(fs::status(file).permissions(), mode);
  EXPECT_EQ(Names(), (std::set<std::string>{"links", "script.sh"}));
  // A link to a file not there yet makes that file.
  fs::create_symlink("made.txt", dir_ / "links" / "dangling");
  ASSERT_TRUE(kst::files::WriteWholeFile(dir_ / "links" / "dangling", "made") == FileStatus::ok);
  EXPECT_TRUE(fs::is_symlink(dir_ / "links" / "dangling"));
  EXPECT_EQ(Read(dir_ / "links" / "made.txt"), "made");
  // A loop of links is no file.
  fs::create_symlink("loop-b", dir_ / "links" / "loop-a");
  fs::create_symlink("loop-a", dir_ / "links" / "loop-b");
  EXPECT_TRUE(kst::files::WriteWholeFile(dir_ / "links" / "loop-a", "x") == FileStatus::cannotOpen);
}

// A pipe would hold the caller until a reader came, and a device never ends: neither is written,
// also not through a link.
TEST_F(FileAccess, PipesAndDevicesAreRefusedWithoutWaiting) {
  fs::path pipe = dir_ / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero");
  fs::create_symlink("pipe", dir_ / "to-pipe");
  for (const char* name : {"pipe", "zero", "to-pipe"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(kst::files::WriteWholeFile(dir_ / name, "x") == FileStatus::cannotOpen);
    kst::files::WholeFileReader reader;
    EXPECT_TRUE(reader.Open(dir_ / name) == FileStatus::cannotOpen);
  }
  EXPECT_EQ(fs::status(pipe).type(), fs::file_type::fifo);
  EXPECT_TRUE(fs::is_symlink(dir_ / "zero"));
  EXPECT_EQ(Names(), (std::set<std::string>{"pipe", "to-pipe", "zero"}));
}
#endif

TEST(TextLineEnds, LfIsWrittenAsCrLfAndReadBack) {
  EXPECT_EQ(kst::files::LfToCrLf("a\nb\n"), "a\r\nb\r\n");
  EXPECT_EQ(kst::files::CrLfToLf("a\r\nb\r\n"), "a\nb\n");
  EXPECT_EQ(kst::files::CrLfToLf("a\rb\r"), "a\rb\r");  // a lone CR stays
  EXPECT_EQ(kst::files::CrLfToLf(kst::files::LfToCrLf("x\r\ny\n")), "x\r\ny\n");
}

}  // namespace
