// Whole-file access on the platform's own file system: wide paths from UTF-8, regular files only, the
// size cap, truncating writes and text-mode line ends. Also built for Windows and run under wine by
// scripts/conformance, so the same cases hold there.
#include "file_access.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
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
    // A folder of this run's own: runs of both builds may overlap.
    dir_ = fs::temp_directory_path() / ("halvyn-file-access-" + std::to_string(std::random_device{}()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
#ifndef _WIN32
    umount2((dir_ / "disk").c_str(), MNT_DETACH);  // left mounted by a case that stopped early
#endif
    fs::remove_all(dir_);
  }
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

// Only a folder that refuses a new file to this user sends the write to the file itself; a full disk, a
// quota or a failing device leave the file as it was, and a missing file is not made.
TEST_F(FileAccess, OnlyAFolderThatRefusesPermissionSendsTheWriteToTheFileItself) {
  struct Case {
    const char* name;
    int error;
    FileStatus existing;
    FileStatus missing;
  };
  const Case cases[] = {
      {"EACCES", EACCES, FileStatus::ok, FileStatus::cannotOpen},
      {"EPERM", EPERM, FileStatus::ok, FileStatus::cannotOpen},
      {"ENOSPC", ENOSPC, FileStatus::writeFailed, FileStatus::writeFailed},
#ifdef EDQUOT
      {"EDQUOT", EDQUOT, FileStatus::writeFailed, FileStatus::writeFailed},
#endif
      {"EIO", EIO, FileStatus::writeFailed, FileStatus::writeFailed},
      {"EROFS", EROFS, FileStatus::cannotOpen, FileStatus::cannotOpen},
      {"EMFILE", EMFILE, FileStatus::cannotOpen, FileStatus::cannotOpen},
  };
  struct Injected {
    explicit Injected(int error) { kst::files::SetTemporaryFileErrorForTesting(error); }
    ~Injected() { kst::files::SetTemporaryFileErrorForTesting(0); }
  };
  const fs::path file = dir_ / "file";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(file, std::ios::binary) << "the old text";
#ifndef _WIN32
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
#endif
    Injected injected(c.error);
    // Longer, then shorter than what the file holds.
    for (const std::string text : {"a new text, longer than the old", "new"}) {
      EXPECT_TRUE(kst::files::WriteWholeFile(file, text) == c.existing);
      EXPECT_EQ(Read(file), c.existing == FileStatus::ok ? text : "the old text");
    }
    EXPECT_TRUE(kst::files::WriteWholeFile(dir_ / "missing", "new") == c.missing);
    EXPECT_EQ(Names(), std::set<std::string>{"file"});
#ifndef _WIN32
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
#endif
  }
  // Cleared, the new file is made again.
  EXPECT_TRUE(kst::files::WriteWholeFile(dir_ / "missing", "new") == FileStatus::ok);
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
      {"a symbolic link", "link", [&](const fs::path&) { fs::create_symlink("file", dir_ / "link"); }, false,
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
// Bytes of every value, NULs too, so that a check compares the texts byte for byte.
std::string Pattern(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// What a folder holds, below it: each name with its kind, a link with what it names.
std::map<std::string, std::string> Tree(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string kind = entry.is_symlink()     ? "link to " + fs::read_symlink(entry.path()).string()
                       : entry.is_directory() ? "folder"
                                              : "file";
    tree[entry.path().lexically_relative(folder).string()] = kind;
  }
  return tree;
}

// A small file system at |at|, in a mount namespace of this process's own, so that nothing outside sees
// it and it goes with the process. Empty when mounted, otherwise why not.
std::string MountSmall(const fs::path& at, const char* type, const std::string& options) {
  static const std::string unshared = []() -> std::string {
    if (unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("mounts stay shared: ") + std::strerror(errno);
    return std::string();
  }();
  if (!unshared.empty()) return unshared;
  fs::create_directories(at);
  if (mount(type, at.c_str(), type, MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    return std::string("cannot mount ") + type + ": " + std::strerror(errno);
  return std::string();
}

// Takes every inode and every block the file system has left.
void Fill(const fs::path& root) {
  const std::string block(4096, 'f');
  for (int i = 0;; ++i) {
    int fd = ::open((root / ("fill-" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
}

// What the write meets: the file system it is on and how far it may grow a file.
struct Condition {
  const char* name;
  const char* fileSystem;  // mounted for the case; nullptr: the test's folder as it is
  bool full;
  rlim_t sizeLimit;  // with SIGXFSZ ignored, a write past it fails part way
  size_t newSize;
  FileStatus expected;
};

const Condition kConditions[] = {
    {"Growing", nullptr, false, RLIM_INFINITY, 5000, FileStatus::ok},
    {"Shrinking", nullptr, false, RLIM_INFINITY, 100, FileStatus::ok},
    {"FailingPartWay", nullptr, false, 1000, 5000, FileStatus::writeFailed},
    {"OnAFullDisk", "tmpfs", true, RLIM_INFINITY, 5000, FileStatus::writeFailed},
    // A file system without reservation (ramfs).
    {"WithoutReservation", "ramfs", false, RLIM_INFINITY, 5000, FileStatus::ok},
    {"WithoutReservationFailingPartWay", "ramfs", false, 1000, 5000, FileStatus::writeFailed},
};

void PrintTo(const Condition& condition, std::ostream* out) { *out << condition.name; }

class FileWrite : public FileAccess, public ::testing::WithParamInterface<Condition> {};

// Whatever the file is and whatever goes wrong, the write ends with the new text or with the old one
// whole: links stay links, a file written in place stays the same file, owner, group and mode (set-id
// bits too) stay, and no other name is left behind.
TEST_P(FileWrite, EndsWithTheNewTextOrTheOldOneWhole) {
  const Condition& condition = GetParam();
  const uid_t nobody = 65534;
  const bool root = geteuid() == 0;
  struct Layout {
    const char* name;
    const char* written;  // the name the write goes to, in the case's folder
    const char* file;     // the file that holds the text
    bool exists;          // false: the link names a file not there yet
    bool inPlace;         // the very file is written, not replaced
    bool asNobody;        // written by an unprivileged child; the folder stays root's unless |make| gives it
    bool needsRoot;
    std::function<void(const fs::path& folder)> make;
  };
  auto own = [](const fs::path& path, uid_t user, gid_t group) {
    ASSERT_EQ(lchown(path.c_str(), user, group), 0) << path;
  };
  auto mode = [](const fs::path& path, mode_t bits) { ASSERT_EQ(chmod(path.c_str(), bits), 0) << path; };
  const Layout layouts[] = {
      {"a plain file", "doc", "doc", true, false, false, false, [](const fs::path&) {}},
      {"a symbolic link", "link", "doc", true, false, false, false,
       [](const fs::path& f) { fs::create_symlink("doc", f / "link"); }},
      {"a dangling link", "link", "made", false, false, false, false,
       [](const fs::path& f) { fs::create_symlink("made", f / "link"); }},
      {"a chain of links", "second-link", "doc", true, false, false, false,
       [](const fs::path& f) {
         fs::create_symlink("doc", f / "first-link");
         fs::create_symlink(f / "first-link", f / "second-link");
       }},
      {"a link into another folder", "here/link", "there/doc", true, false, false, false,
       [](const fs::path& f) {
         fs::create_directories(f / "here");
         fs::create_symlink("../there/doc", f / "here" / "link");
       }},
      {"a second name", "doc", "doc", true, true, false, false,
       [](const fs::path& f) { fs::create_hard_link(f / "doc", f / "second"); }},
      {"another owner", "doc", "doc", true, true, false, true,
       [&](const fs::path& f) { own(f / "doc", nobody, nobody); }},
      {"a foreign group", "doc", "doc", true, false, false, true,
       [&](const fs::path& f) { own(f / "doc", 0, nobody); }},
      {"a group the writer cannot give", "doc", "doc", true, true, true, true,
       [&](const fs::path& f) {
         own(f, nobody, nobody);
         own(f / "doc", nobody, 0);
       }},
      {"a folder that takes no new file", "doc", "doc", true, true, true, true,
       [&](const fs::path& f) { own(f / "doc", nobody, nobody); }},
      {"a set-id file", "doc", "doc", true, false, true, true,
       [&](const fs::path& f) {
         own(f, nobody, nobody);
         own(f / "doc", nobody, nobody);
         mode(f / "doc", 06755);
       }},
      {"a set-id file in a folder that takes no new file", "doc", "doc", true, true, true, true,
       [&](const fs::path& f) {
         own(f / "doc", nobody, nobody);
         mode(f / "doc", 06755);
       }},
  };
  const std::string oldText = Pattern(500, 1);
  const std::string newText = Pattern(condition.newSize, 2);
  const fs::path disk = dir_ / "disk";
  int ran = 0;
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    if ((layout.needsRoot || layout.asNobody) && !root) continue;
    fs::path folder = dir_ / "case";
    if (condition.fileSystem) {
      std::string why = MountSmall(disk, condition.fileSystem, "size=256k,nr_inodes=32,mode=0755");
      if (!why.empty()) GTEST_SKIP() << why;
      folder = disk / "case";
    }
    fs::create_directories(folder);
    mode(folder, 0755);
    const fs::path file = folder / layout.file;
    fs::create_directories(file.parent_path());
    if (layout.exists) std::ofstream(file, std::ios::binary) << oldText;
    layout.make(folder);
    if (condition.full) Fill(disk);

    const std::map<std::string, std::string> before = Tree(folder);
    struct stat was {};
    if (layout.exists) {
      ASSERT_EQ(stat(file.c_str(), &was), 0);
    }
    const int status = InChild([&] {
      if (layout.asNobody && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
        return 100;
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{condition.sizeLimit, condition.sizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 101;
      return Code(kst::files::WriteWholeFile(folder / layout.written, newText));
    });
    const bool written = condition.expected == FileStatus::ok;
    EXPECT_EQ(status, Code(condition.expected));

    std::map<std::string, std::string> expectedTree = before;
    if (written && !layout.exists) expectedTree[layout.file] = "file";
    EXPECT_EQ(Tree(folder), expectedTree);
    if (layout.exists || written) {
      EXPECT_TRUE(Read(file) == (written ? newText : oldText));
    }
    struct stat is {};
    if (layout.exists) {
      ASSERT_EQ(stat(file.c_str(), &is), 0);
      EXPECT_EQ(is.st_ino == was.st_ino, layout.inPlace || !written);
      EXPECT_EQ(is.st_mode, was.st_mode);
      EXPECT_EQ(is.st_uid, was.st_uid);
      EXPECT_EQ(is.st_gid, was.st_gid);
      EXPECT_EQ(is.st_nlink, was.st_nlink);
      // Every other name of the file reads the same text.
      for (const auto& [name, kind] : before) {
        struct stat other {};
        if (kind == "file" && stat((folder / name).c_str(), &other) == 0 && other.st_ino == is.st_ino) {
          EXPECT_TRUE(Read(folder / name) == Read(file)) << name;
        }
      }
    }
    if (condition.fileSystem) {
      ASSERT_EQ(umount(disk.c_str()), 0) << std::strerror(errno);
    } else {
      fs::remove_all(folder);
    }
    ++ran;
  }
  EXPECT_GT(ran, 0);
}

INSTANTIATE_TEST_SUITE_P(Conditions, FileWrite, ::testing::ValuesIn(kConditions),
                         [](const ::testing::TestParamInfo<Condition>& info) { return std::string(info.param.name); });

#endif

TEST(TextLineEnds, LfIsWrittenAsCrLfAndReadBack) {
  EXPECT_EQ(kst::files::LfToCrLf("a\nb\n"), "a\r\nb\r\n");
  EXPECT_EQ(kst::files::CrLfToLf("a\r\nb\r\n"), "a\nb\n");
  EXPECT_EQ(kst::files::CrLfToLf("a\rb\r"), "a\rb\r");  // a lone CR stays
  EXPECT_EQ(kst::files::CrLfToLf(kst::files::LfToCrLf("x\r\ny\n")), "x\r\ny\n");
}

TEST(TextLineEnds, EdgesOfTheText) {
  using namespace std::string_literals;
  struct Case {
    std::string text, crLf, lf;  // the text, written with CR LF, read back to LF
  } cases[] = {
      {"", "", ""},
      {"\n", "\r\n", "\n"},
      {"\r", "\r", "\r"},
      {"\r\n", "\r\r\n", "\n"},
      {"\n\n", "\r\n\r\n", "\n\n"},
      {"\n\r", "\r\n\r", "\n\r"},
      {"\r\r\n", "\r\r\r\n", "\r\n"},
      {"\r\n\r\n", "\r\r\n\r\r\n", "\n\n"},
      {"ab\r\ncd\r\n", "ab\r\r\ncd\r\r\n", "ab\ncd\n"},
      {"\nab\rcd\n", "\r\nab\rcd\r\n", "\nab\rcd\n"},
      {"a\0\r\nb\0"s, "a\0\r\r\nb\0"s, "a\0\nb\0"s},
      {"no line ends", "no line ends", "no line ends"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(kst::files::LfToCrLf(c.text), c.crLf);
    EXPECT_EQ(kst::files::CrLfToLf(c.text), c.lf);
  }
}

}  // namespace
