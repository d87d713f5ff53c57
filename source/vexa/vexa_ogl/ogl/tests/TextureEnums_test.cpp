// Texture enumerations: translations both ways over every table, channel counts and byte sizes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/InternalException.h"
#include "vexa_ogl/extensionator/VexaGL.h"
#include "vexa_ogl/ogl/Texture.h"
#include "vexa_ogl/ogl/TextureUnit.h"
#include "vexa_ogl/ogl/tests/GLTestContext.h"

namespace Vexa::OGL::testing {
namespace {

using T = Texture;

// One row for each enumeration under test. Wrapping the conversions in functions on plain integers
// lets enumerations of different types share one loop.
struct Pair {
  const char* name;
  // Enumerators are taken to run from 0 to count - 1 without gaps, so count itself is the first
  // value that must be rejected.
  int count;
  std::function<unsigned int(int)> toGL;
  std::function<int(unsigned int)> fromGL;
  // The exact text raised for a value outside the enumeration. The TargetBinding row expects the
  // same text as Target.
  const char* message;
};

TEST(TextureEnums, EveryPairIsAnExactInverse) {
  const Pair pairs[] = {
      {"InternalFormat", 58, [](int v) { return T::InternalFormat2GL(T::InternalFormat(v)); },
       [](unsigned g) { return int(T::GL2InternalFormat(g)); },
       "!\"InternalFormat enums are not all properly translated.\""},
      {"Format", 12, [](int v) { return T::Format2GL(T::Format(v)); },
       [](unsigned g) { return int(T::GL2Format(g)); }, "!\"Format enums are not all properly translated.\""},
      {"Type", 21, [](int v) { return T::Type2GL(T::Type(v)); },
       [](unsigned g) { return int(T::GL2Type(g)); }, "!\"Type enums are not all properly translated.\""},
      {"Filter", 6, [](int v) { return T::Filter2GL(T::Filter(v)); },
       [](unsigned g) { return int(T::GL2Filter(g)); }, "!\"Filter enums are not all properly translated.\""},
      {"WrapMode", 5, [](int v) { return T::WrapMode2GL(T::WrapMode(v)); },
       [](unsigned g) { return int(T::GL2WrapMode(g)); },
       "!\"WrapMode enums are not all properly translated.\""},
      {"Target", 6, [](int v) { return T::Target2GL(T::Target(v)); },
       [](unsigned g) { return int(T::GL2Target(g)); }, "!\"Target enums are not all properly translated.\""},
      {"TargetBinding", 6, [](int v) { return T::TargetBinding2GL(T::TargetBinding(v)); },
       [](unsigned g) { return int(T::GL2TargetBinding(g)); },
       "!\"Target enums are not all properly translated.\""},
      {"PixelStoreMode", 16, [](int v) { return T::PixelStoreMode2GL(T::PixelStoreMode(v)); },
       [](unsigned g) { return int(T::GL2PixelStoreMode(g)); },
       "!\"PixelStoreMode enums are not all properly translated.\""},
      {"Environment", 6, [](int v) { return TextureUnit::Environment2GL(TextureUnit::Environment(v)); },
       [](unsigned g) { return int(TextureUnit::GL2Environment(g)); },
       "!\"Environment enums are not all properly translated.\""},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.name);
    // Goes to OpenGL and back, for instance internal format 26 to 0x822E and back to 26. If two
    // enumerators shared a constant, at least one of them would come back as the other.
    for (int v = 0; v < p.count; ++v) EXPECT_EQ(p.fromGL(p.toGL(v)), v);
    // The values just outside the range at both ends, count and -1, have to raise the message
    // instead of reading past a table.
    EXPECT_EQ(InternalMessage([&] { p.toGL(p.count); }), p.message);
    EXPECT_EQ(InternalMessage([&] { p.toGL(-1); }), p.message);
    // 0xFFFF does not occur in the tables of these enumerations, so the reverse lookup has to run
    // out of candidates and report it.
    EXPECT_EQ(InternalMessage([&] { p.fromGL(0xFFFFu); }), p.message);
  }
}

// Every table against the OpenGL constants themselves, so that a swapped or mistyped entry cannot
// hide behind a round trip.
TEST(TextureEnums, TablesHoldTheOpenGLConstants) {
  // The position of a row is the numeric value of its enumerator, so a new enumerator needs its
  // row at the same place as in the enumeration.
  const struct {
    unsigned int gl;
    std::size_t channels, bytes;  // bytes per component; 0 where components are not whole bytes
  } internalFormats[] = {
      {0x1906, 1, 1}, {0x803B, 1, 0}, {0x803C, 1, 1}, {0x803D, 1, 0}, {0x803E, 1, 2}, {0x1909, 1, 1},
      {0x803F, 1, 0}, {0x8040, 1, 1}, {0x8041, 1, 0}, {0x8042, 1, 2}, {0x190A, 2, 1}, {0x8043, 2, 0},
      {0x8044, 2, 0}, {0x8045, 2, 1}, {0x8046, 2, 0}, {0x8047, 2, 0}, {0x8048, 2, 2}, {0x8049, 1, 1},
      {0x804A, 1, 0}, {0x804B, 1, 1}, {0x804C, 1, 0}, {0x804D, 1, 2}, {0x2A10, 3, 0}, {0x1903, 1, 1},
      {0x822A, 1, 2}, {0x822D, 1, 2}, {0x822E, 1, 4}, {0x8227, 2, 1}, {0x822C, 2, 2}, {0x822F, 2, 2},
      {0x8230, 2, 4}, {0x1907, 3, 1}, {0x804F, 3, 0}, {0x8050, 3, 0}, {0x8051, 3, 1}, {0x8052, 3, 0},
      {0x8053, 3, 0}, {0x8054, 3, 2}, {0x1908, 4, 1}, {0x8055, 4, 0}, {0x8056, 4, 0}, {0x8057, 4, 0},
      {0x8058, 4, 1}, {0x8059, 4, 0}, {0x805A, 4, 0}, {0x805B, 4, 2}, {0x8814, 4, 4}, {0x8815, 3, 4},
      {0x8816, 1, 4}, {0x8817, 1, 4}, {0x8818, 1, 4}, {0x8819, 2, 4}, {0x881A, 4, 2}, {0x881B, 3, 2},
      {0x881C, 1, 2}, {0x881D, 1, 2}, {0x881E, 1, 2}, {0x881F, 2, 2},
  };
  // Ties the rows to the bound of the loop below. Adding a format means changing this number, the
  // loop and the count in the round-trip test together.
  static_assert(std::size(internalFormats) == 58);
  for (int v = 0; v < 58; ++v) {
    // The index is added to a failure message, because the checks below share their source lines
    // across all 58 formats.
    SCOPED_TRACE(v);
    const auto format = T::InternalFormat(v);
    EXPECT_EQ(T::InternalFormat2GL(format), internalFormats[v].gl);
    EXPECT_EQ(T::Channels(format), internalFormats[v].channels);
    if (internalFormats[v].bytes != 0) {
      // For a single texel the size is channels times bytes per component: 0x8814 has 4 channels
      // of 4 bytes and gives 16, while 0x8230 has 2 of 4 and gives 8.
      EXPECT_EQ(T::SizeInBytes(format, 1, 1, 1), internalFormats[v].channels * internalFormats[v].bytes);
    } else {
      // Formats with packed or partial-byte components have no size in whole bytes per component,
      // so the call must raise an error. The text depends on the format, and here it just has to
      // be non-empty.
      EXPECT_NE(InternalMessage([&] { T::SizeInBytes(format, 1, 1, 1); }), "");
    }
  }

  // Pixel formats have a channel count but no size of their own, since their size also depends on
  // the component type. Rows are again in enumerator order.
  const struct {
    unsigned int gl;
    std::size_t channels;
  } formats[] = {{0x1900, 1}, {0x1903, 1}, {0x1904, 1}, {0x1905, 1}, {0x1906, 1}, {0x8227, 2},
                 {0x1907, 3}, {0x80E0, 3}, {0x1908, 4}, {0x80E1, 4}, {0x1909, 1}, {0x190A, 2}};
  for (int v = 0; v < 12; ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(T::Format2GL(T::Format(v)), formats[v].gl);
    EXPECT_EQ(T::Channels(T::Format(v)), formats[v].channels);
  }

  const struct {
    const char* name;
    // The tables differ in length, so the loop takes its bound from the data. The number of
    // enumerators is covered by the round-trip test.
    std::vector<unsigned int> constants;
    std::function<unsigned int(int)> toGL;
  } tables[] = {
      {"Type",
       {0x1401, 0x1400, 0x1A00, 0x1403, 0x1402, 0x1405, 0x1404, 0x1406, 0x8032, 0x8362, 0x8363,
        0x8364, 0x8033, 0x8365, 0x8034, 0x8366, 0x8035, 0x8367, 0x8036, 0x8368, 0x140B},
       [](int v) { return T::Type2GL(T::Type(v)); }},
      {"Filter",
       {0x2600, 0x2601, 0x2700, 0x2701, 0x2702, 0x2703},
       [](int v) { return T::Filter2GL(T::Filter(v)); }},
      {"WrapMode",
       {0x2900, 0x812D, 0x812F, 0x8370, 0x2901},
       [](int v) { return T::WrapMode2GL(T::WrapMode(v)); }},
      {"Target",
       {0x0DE0, 0x0DE1, 0x806F, 0x8C18, 0x8C1A, 0x84F5},
       [](int v) { return T::Target2GL(T::Target(v)); }},
      {"TargetBinding",
       {0x8068, 0x8069, 0x806A, 0x8C1C, 0x8C1D, 0x84F6},
       [](int v) { return T::TargetBinding2GL(T::TargetBinding(v)); }},
      {"PixelStoreMode",
       {0x0D00, 0x0D01, 0x0D02, 0x806C, 0x0D04, 0x0D03, 0x806B, 0x0D05, 0x0CF0, 0x0CF1, 0x0CF2, 0x806E,
        0x0CF4, 0x0CF3, 0x806D, 0x0CF5},
       [](int v) { return T::PixelStoreMode2GL(T::PixelStoreMode(v)); }},
  };
  for (const auto& table : tables) {
    for (std::size_t v = 0; v < table.constants.size(); ++v) {
      // Names the table and the position, for example "Filter 2", since one check serves all the
      // tables.
      SCOPED_TRACE(std::string(table.name) + " " + std::to_string(v));
      EXPECT_EQ(table.toGL(static_cast<int>(v)), table.constants[v]);
    }
  }
}

// The tests above build enumerators from numbers and would not notice two names exchanged in the
// enumeration. These checks tie names to constants.
TEST(TextureEnums, ChosenValues) {
  EXPECT_EQ(T::InternalFormat2GL(T::INTERNAL_FORMAT_RG32F), 0x8230u);
  EXPECT_EQ(T::GL2InternalFormat(0x822E), T::INTERNAL_FORMAT_R32F);
  EXPECT_EQ(T::InternalFormat2GL(T::INTERNAL_FORMAT_LUMINANCE_ALPHA16F), 0x881Fu);
  EXPECT_EQ(T::GL2Target(GL_TEXTURE_2D_ARRAY), T::TARGET_2D_ARRAY);
  EXPECT_EQ(T::GL2TargetBinding(GL_TEXTURE_BINDING_1D_ARRAY), T::TARGET_BINDING_1D_ARRAY);
  EXPECT_EQ(T::PixelStoreMode2GL(T::PIXEL_STORE_MODE_UNPACK_ALIGNMENT), 0x0CF5u);
  EXPECT_EQ(T::Type2GL(T::TYPE_HALF_FLOAT), 0x140Bu);
  EXPECT_EQ(TextureUnit::Environment2GL(TextureUnit::ENVIRONMENT_MODULATE), 0x2100u);
  // 0x822B lies between 0x822A and 0x822C, which are both in the table, so the lookup has to match
  // exact constants and not a range.
  EXPECT_EQ(InternalMessage([] { T::GL2InternalFormat(0x822B); }),
            "!\"InternalFormat enums are not all properly translated.\"");
}

TEST(TextureEnums, ChannelsAndSizes) {
  EXPECT_EQ(T::Channels(T::INTERNAL_FORMAT_RGB4), 3u);
  EXPECT_EQ(T::Channels(T::INTERNAL_FORMAT_LUMINANCE_ALPHA32F), 2u);
  EXPECT_EQ(T::Channels(T::FORMAT_BGRA), 4u);
  // 16 by 16 texels of 4 channels with 4 bytes each: 256 times 16 is 4096.
  EXPECT_EQ(T::SizeInBytes(T::INTERNAL_FORMAT_RGBA32F, 16, 16, 1), 4096u);
  // Three texels of 3 bytes make 9, so rows are not padded to an alignment here, unlike in
  // pixelDataSize.
  EXPECT_EQ(T::SizeInBytes(T::INTERNAL_FORMAT_RGB, 3, 1, 1), 9u);
  // An extent of zero is not an error and is not raised to one: the product is simply zero.
  EXPECT_EQ(T::SizeInBytes(T::INTERNAL_FORMAT_RGBA16F, 0, 16, 1), 0u);
  // Sizes beyond 32 bits stay whole.
  EXPECT_EQ(T::SizeInBytes(T::INTERNAL_FORMAT_RGBA32F, 65536, 65536, 1), std::size_t{1} << 36);
  // The message names the format in its OpenGL spelling, so the text has to match the enumerator
  // passed in.
  EXPECT_EQ(InternalMessage([] { T::SizeInBytes(T::INTERNAL_FORMAT_RGB5, 1, 1, 1); }),
            "Texture::SizeInBytes Unknown color channels for format GL_RGB5");
  // One past the last format. The channel count has a message of its own, different from that of
  // the translations.
  EXPECT_EQ(InternalMessage([] { T::Channels(T::InternalFormat(58)); }),
            "InternalFormat enums are not all properly sized.");
  InternalMessage([] { T::Channels(T::Format(12)); });
}

}  // namespace
}  // namespace Vexa::OGL::testing
