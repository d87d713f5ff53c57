// Texture enumerations: translations both ways over every table, channel counts and byte sizes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/InternalException.h"
#include "vexa_ogl/extensionator/VexaGL.h"
#include "vexa_ogl/ogl/Texture.h"
#include "vexa_ogl/ogl/TextureUnit.h"
#include "vexa_ogl/ogl/tests/GLTestContext.h"

namespace Vexa::OGL::testing {
namespace {

using T = Texture;

struct Pair {
  const char* name;
  int count;
  std::function<unsigned int(int)> toGL;
  std::function<int(unsigned int)> fromGL;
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
    for (int v = 0; v < p.count; ++v) EXPECT_EQ(p.fromGL(p.toGL(v)), v);
    EXPECT_EQ(InternalMessage([&] { p.toGL(p.count); }), p.message);
    EXPECT_EQ(InternalMessage([&] { p.toGL(-1); }), p.message);
    EXPECT_EQ(InternalMessage([&] { p.fromGL(0xFFFFu); }), p.message);
  }
}

TEST(TextureEnums, ChosenValues) {
  EXPECT_EQ(T::InternalFormat2GL(T::INTERNAL_FORMAT_RG32F), 0x8230u);
  EXPECT_EQ(T::GL2InternalFormat(0x822E), T::INTERNAL_FORMAT_R32F);
  EXPECT_EQ(T::InternalFormat2GL(T::INTERNAL_FORMAT_LUMINANCE_ALPHA16F), 0x881Fu);
  EXPECT_EQ(T::GL2Target(GL_TEXTURE_2D_ARRAY), T::TARGET_2D_ARRAY);
  EXPECT_EQ(T::GL2TargetBinding(GL_TEXTURE_BINDING_1D_ARRAY), T::TARGET_BINDING_1D_ARRAY);
  EXPECT_EQ(T::PixelStoreMode2GL(T::PIXEL_STORE_MODE_UNPACK_ALIGNMENT), 0x0CF5u);
  EXPECT_EQ(T::Type2GL(T::TYPE_HALF_FLOAT), 0x140Bu);
  EXPECT_EQ(TextureUnit::Environment2GL(TextureUnit::ENVIRONMENT_MODULATE), 0x2100u);
  EXPECT_EQ(InternalMessage([] { T::GL2InternalFormat(0x822B); }),
            "!\"InternalFormat enums are not all properly translated.\"");
}

TEST(TextureEnums, ChannelsAndSizes) {
  EXPECT_EQ(T::Channels(T::INTERNAL_FORMAT_RGB4), 3u);
  EXPECT_EQ(T::Channels(T::INTERNAL_FORMAT_LUMINANCE_ALPHA32F), 2u);
  EXPECT_EQ(T::Channels(T::FORMAT_BGRA), 4u);
  EXPECT_EQ(T::SizeInBytes(T::INTERNAL_FORMAT_RGBA32F, 16, 16, 1), 4096u);
  EXPECT_EQ(T::SizeInBytes(T::INTERNAL_FORMAT_RGB, 3, 1, 1), 9u);
  EXPECT_EQ(T::SizeInBytes(T::INTERNAL_FORMAT_RGBA16F, 0, 16, 1), 0u);
  // Sizes beyond 32 bits stay whole.
  EXPECT_EQ(T::SizeInBytes(T::INTERNAL_FORMAT_RGBA32F, 65536, 65536, 1), std::size_t{1} << 36);
  EXPECT_EQ(InternalMessage([] { T::SizeInBytes(T::INTERNAL_FORMAT_RGB5, 1, 1, 1); }),
            "Texture::SizeInBytes Unknown color channels for format GL_RGB5");
  EXPECT_EQ(InternalMessage([] { T::Channels(T::InternalFormat(58)); }),
            "InternalFormat enums are not all properly sized.");
  InternalMessage([] { T::Channels(T::Format(12)); });
}

}  // namespace
}  // namespace Vexa::OGL::testing
