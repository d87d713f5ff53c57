// The panels' pictures as files: decoded again by libpng they hold the painted pixels exactly, and a
// panel's picture (a background and a few flat regions) takes a small fraction of its raw size.
#include "png_file.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Decoded {
  bool ok = false;
  int width = 0, height = 0;
  int bitDepth = 0, colorType = -1;
  std::vector<uint8_t> bgra;
};

// Reads |path| with libpng's own decoder, as a viewer would, into B, G, R, A bytes.
Decoded Decode(const std::string& path) {
  Decoded d;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return d;
  image.format = PNG_FORMAT_BGRA;
  d.width = static_cast<int>(image.width);
  d.height = static_cast<int>(image.height);
  d.bgra.resize(PNG_IMAGE_SIZE(image));
  d.ok = png_image_finish_read(&image, nullptr, d.bgra.data(), 0, nullptr) != 0;
  // The header as written: 8 bits a sample, colour with alpha.
  std::ifstream in(path, std::ios::binary);
  std::vector<char> head(26);
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  d.bitDepth = static_cast<uint8_t>(head[24]);
  d.colorType = static_cast<uint8_t>(head[25]);
  return d;
}

// A panel as the browser paints it: its background colour, a few declared regions, a half-covered edge.
std::vector<uint8_t> PanelPicture(int width, int height) {
  std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
      const bool button = x >= 20 && x < 220 && y >= 30 && y < 70;
      const bool list = x >= 20 && x < width - 20 && y >= 100 && y < height - 40;
      p[0] = button ? 0xD0 : list ? 0x40 : 0x30;
      p[1] = button ? 0x80 : list ? 0x40 : 0x30;
      p[2] = button ? 0x20 : list ? 0x48 : 0x30;
      p[3] = x == width - 1 ? 0x80 : 0xFF;
    }
  return bgra;
}

class PngFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(::testing::TempDir()) / ("png-file-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(PngFile, DecodesToThePaintedPixelsAtEverySize) {
  std::mt19937 random(7);
  struct Case {
    int width, height;
  };
  for (const Case& c : {Case{1, 1}, Case{3, 7}, Case{17, 2}, Case{257, 129}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Every byte random, alpha too: colour under a clear or half-clear pixel must survive as painted.
    std::vector<uint8_t> bgra(static_cast<size_t>(c.width) * c.height * 4);
    for (uint8_t& b : bgra) b = static_cast<uint8_t>(random());
    bgra[3] = 0;
    bgra[0] = 0xFF;
    const std::string path = (folder_ / "noise.png").string();
    ASSERT_TRUE(imbrast::sim::WritePng(path, c.width, c.height, bgra));
    const Decoded d = Decode(path);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.bitDepth, 8);
    EXPECT_EQ(d.colorType, PNG_COLOR_TYPE_RGBA);
    EXPECT_TRUE(d.bgra == bgra);
  }
}

TEST_F(PngFile, APanelsPictureIsCompressed) {
  const int width = 1280, height = 760;
  const std::vector<uint8_t> bgra = PanelPicture(width, height);
  const std::string path = (folder_ / "panel.png").string();
  ASSERT_TRUE(imbrast::sim::WritePng(path, width, height, bgra));
  const Decoded d = Decode(path);
  ASSERT_TRUE(d.ok);
  EXPECT_TRUE(d.bgra == bgra);
  // Flat regions: deflate brings 3.9 MB to a few kilobytes.
  EXPECT_LT(fs::file_size(path), bgra.size() / 100);
}

TEST_F(PngFile, RefusesSizesThatDoNotMatchAndPathsItCannotWrite) {
  const std::vector<uint8_t> four(16, 0x7F);
  struct Case {
    const char* what;
    std::string path;
    int width, height;
  };
  const Case cases[] = {
      {"too few pixels", (folder_ / "a.png").string(), 3, 2},
      {"too many pixels", (folder_ / "b.png").string(), 1, 2},
      {"no width", (folder_ / "c.png").string(), 0, 4},
      {"negative height", (folder_ / "d.png").string(), 4, -1},
      {"a folder that is not there", (folder_ / "none" / "e.png").string(), 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(imbrast::sim::WritePng(c.path, c.width, c.height, four));
    EXPECT_FALSE(fs::exists(c.path));
  }
}

}  // namespace
