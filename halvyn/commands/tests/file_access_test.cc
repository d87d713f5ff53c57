// Whole-file access on the platform's own file system: wide paths from UTF-8, regular files only, the
// size cap, truncating writes and text-mode line ends. Also built for Windows and run under wine by
// scripts/conformance, so the same cases hold there.
#include "file_access.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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

TEST(TextLineEnds, LfIsWrittenAsCrLfAndReadBack) {
  EXPECT_EQ(kst::files::LfToCrLf("a\nb\n"), "a\r\nb\r\n");
  EXPECT_EQ(kst::files::CrLfToLf("a\r\nb\r\n"), "a\nb\n");
  EXPECT_EQ(kst::files::CrLfToLf("a\rb\r"), "a\rb\r");  // a lone CR stays
  EXPECT_EQ(kst::files::CrLfToLf(kst::files::LfToCrLf("x\r\ny\n")), "x\r\ny\n");
}

}  // namespace
