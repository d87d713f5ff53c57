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
#include <fcntl.h>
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

// A folder that takes no new file still lets a file in it that the user may write be written: in place.
// Permission bits do not stop root, so as root the writes run in a child that has become "nobody"
// (owner of the file, not of the folder); otherwise the folder is made read-only.
TEST_F(FileAccess, AFileInAFolderThatTakesNoNewFileIsWrittenInPlace) {
  fs::path file = dir_ / "writable.txt";
  fs::path readOnly = dir_ / "open" / "read-only.txt";
  fs::create_directories(dir_ / "open");
  ASSERT_TRUE(kst::files::WriteWholeFile(file, "old") == FileStatus::ok);
  ASSERT_TRUE(kst::files::WriteWholeFile(readOnly, "old too") == FileStatus::ok);
  fs::permissions(dir_ / "open", fs::perms::all);
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const bool root = geteuid() == 0;
  const uid_t nobody = 65534;
  if (root) {
    ASSERT_EQ(chown(file.c_str(), nobody, nobody), 0);
  } else {
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  }
  auto asUser = [&](const std::function<int()>& body) {
    return InChild([&] {
      if (root && (setgid(nobody) != 0 || setuid(nobody) != 0)) return 100;
      // The folder really takes no new file for this user.
      if (::open((dir_ / "probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600) >= 0 || errno != EACCES)
        return 101;
      return body();
    });
  };
  EXPECT_EQ(asUser([&] { return Code(kst::files::WriteWholeFile(file, "new contents")); }),
            Code(FileStatus::ok));
  EXPECT_EQ(asUser([&] { return Code(kst::files::WriteWholeFile(dir_ / "fresh.txt", "new")); }),
            Code(FileStatus::cannotOpen));
  EXPECT_EQ(asUser([&] { return Code(kst::files::WriteWholeFile(readOnly, "new")); }),
            Code(FileStatus::cannotOpen));
  fs::permissions(dir_, fs::perms::owner_all);
  EXPECT_EQ(Read(file), "new contents");
  EXPECT_EQ(Read(readOnly), "old too");
  EXPECT_EQ(Names(), (std::set<std::string>{"writable.txt", "open"}));
  EXPECT_EQ(fs::directory_iterator(dir_ / "open")->path().filename(), "read-only.txt");
}

// A file stays the file it was after a write, with the new contents: its other names see them, a link to
// it still leads to it, and its owner, group and mode stay. Owners and groups of others need root to set
// up; without it those cases are left out.
TEST_F(FileAccess, AWriteKeepsWhatTheFileIs) {
  const uid_t nobody = 65534;
  struct Case {
    const char* name;
    const char* written;  // the name the write goes to, in the folder
    std::function<void(const fs::path& file)> make;
    bool sameFile;  // written in place: the very file, not a new one in its place
    bool needsRoot;
  };
  const Case cases[] = {
      {"a second name", "file", [&](const fs::path& f) { fs::create_hard_link(f, dir_ / "second"); }, true,
       false},
      {"a symbolic link", "link", [&](const fs::path&) { fs::create_symlink("file", dir_ / "link"); }, true,
       false},
      {"mode 0600", "file",
       [](const fs::path& f) { fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write); }, false,
       false},
      {"mode 0751", "file", [](const fs::path& f) { ASSERT_EQ(chmod(f.c_str(), 0751), 0); }, false, false},
      {"another owner", "file", [&](const fs::path& f) { ASSERT_EQ(chown(f.c_str(), nobody, nobody), 0); },
       true, true},
      {"another group", "file", [&](const fs::path& f) { ASSERT_EQ(chown(f.c_str(), geteuid(), nobody), 0); },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && geteuid() != 0) continue;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const fs::path file = dir_ / "file";
    std::ofstream(file, std::ios::binary) << "old";
    c.make(file);
    struct stat before {};
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    const std::set<std::string> names = Names();
    ASSERT_TRUE(kst::files::WriteWholeFile(dir_ / c.written, "new contents") == FileStatus::ok);
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(Read(file), "new contents");
    for (const std::string& name : names) EXPECT_EQ(Read(dir_ / name), "new contents") << name;
    EXPECT_EQ(Names(), names);
    EXPECT_EQ(after.st_ino == before.st_ino, c.sameFile);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_TRUE(fs::is_symlink(dir_ / "link") || std::string(c.written) != "link");
  }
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
