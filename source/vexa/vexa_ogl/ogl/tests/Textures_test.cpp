// Textures on Mesa: construction and bindings, mip chains, transfers through memory and pixel
// buffers, their checks, and the pixel-store state they leave.
#include <cstdint>
#include <numeric>
#include <vector>

#include "vexa_ogl/ogl/BufferOGL.h"
#include "vexa_ogl/ogl/PixelUnpackParameters.h"
#include "vexa_ogl/ogl/Texture.h"
#include "vexa_ogl/ogl/TextureUnit.h"
#include "vexa_ogl/ogl/tests/GLTestContext.h"

namespace Vexa::OGL::testing {
namespace {

using T = Texture;

// Fills byte i with (31 * i + 7 * seed) mod 256, so seed 1 starts 7, 38, 69. As 31 is odd, 256
// bytes in a row all differ, and data that lands at a wrong offset does not match. Another seed
// gives a shifted sequence.
std::vector<unsigned char> Pattern(std::size_t n, unsigned seed = 1) {
  std::vector<unsigned char> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>((i * 31 + seed * 7) & 0xFF);
  return bytes;
}

// Level extents as OpenGL reports them for the bound texture; 0 past the last level.
int LevelParameter(GLenum target, int level, GLenum pname) {
  // Stays 0 if the query fails and writes nothing.
  GLint value = 0;
  glGetTexLevelParameteriv(target, level, pname, &value);
  return value;
}

using Textures = GLTest;

TEST_F(Textures, ConstructionRestoresTheBindingAndSetsSampling) {
  GLuint other = 0;
  glGenTextures(1, &other);
  // A texture other than 0 is bound first, so that a constructor which merely unbinds its own
  // texture would be caught.
  glBindTexture(GL_TEXTURE_2D, other);
  {
    Texture2D texture(T::INTERNAL_FORMAT_RGBA8, 16, 8);
    EXPECT_TRUE(texture.isInitialized());
    EXPECT_FALSE(texture.isBound());
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), static_cast<int>(other));
    EXPECT_EQ(texture.target(), static_cast<unsigned>(GL_TEXTURE_2D));
    // Parameter queries read the bound texture, so it has to be bound by hand after the
    // constructor has put the old binding back.
    glBindTexture(GL_TEXTURE_2D, texture.objectID());
    GLint filter = 0, wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
    // OpenGL's own defaults are a mipmap filter and GL_REPEAT, so these two values show that the
    // constructor has set them.
    EXPECT_EQ(filter, GL_NEAREST);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    // Deleting a bound texture resets its binding to 0, so the other one is bound again before the
    // destructor runs at the end of the block.
    glBindTexture(GL_TEXTURE_2D, other);
  }
  EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), static_cast<int>(other));
  glDeleteTextures(1, &other);

  // The other families restore theirs too.
  glBindTexture(GL_TEXTURE_3D, 0);
  Texture3D volume(T::INTERNAL_FORMAT_RGBA8, 4, 4, 4, true);
  Texture1D line(T::INTERNAL_FORMAT_RGBA8, 8, true);
  EXPECT_EQ(Integer(GL_TEXTURE_BINDING_3D), 0);
  EXPECT_EQ(Integer(GL_TEXTURE_BINDING_1D), 0);
}

TEST_F(Textures, SetWrapSetsEachCoordinatesOwnMode) {
  const auto wrap = [](GLenum target, GLenum coordinate) {
    GLint mode = 0;
    glGetTexParameteriv(target, coordinate, &mode);
    return mode;
  };
  Texture1D line(T::INTERNAL_FORMAT_RGBA8, 8);
  // setWrap works on the bound texture and raises an error otherwise, which TransferChecks covers.
  glBindTexture(GL_TEXTURE_1D, line.objectID());
  line.setWrap(T::WRAP_MODE_MIRRORED_REPEAT);
  EXPECT_EQ(wrap(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S), GL_MIRRORED_REPEAT);
  glBindTexture(GL_TEXTURE_1D, 0);

  Texture2D plane(T::INTERNAL_FORMAT_RGBA8, 8, 8);
  glBindTexture(GL_TEXTURE_2D, plane.objectID());
  // The coordinates get different modes, so that exchanged arguments, or one mode used for both,
  // would show.
  plane.setWrap(T::WRAP_MODE_REPEAT, T::WRAP_MODE_MIRRORED_REPEAT);
  EXPECT_EQ(wrap(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_REPEAT);
  EXPECT_EQ(wrap(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T), GL_MIRRORED_REPEAT);
  glBindTexture(GL_TEXTURE_2D, 0);

  Texture3D volume(T::INTERNAL_FORMAT_RGBA8, 4, 4, 4);
  glBindTexture(GL_TEXTURE_3D, volume.objectID());
  volume.setWrap(T::WRAP_MODE_CLAMP_TO_BORDER, T::WRAP_MODE_REPEAT, T::WRAP_MODE_MIRRORED_REPEAT);
  EXPECT_EQ(wrap(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_BORDER);
  EXPECT_EQ(wrap(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T), GL_REPEAT);
  EXPECT_EQ(wrap(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R), GL_MIRRORED_REPEAT);
  glBindTexture(GL_TEXTURE_3D, 0);
}

TEST_F(Textures, MipChainsKeepTheLayersOfArrays) {
  Texture2D plain(T::INTERNAL_FORMAT_RGBA8, 8, 2, true);
  glBindTexture(GL_TEXTURE_2D, plain.objectID());
  // Both extents halve down to a minimum of 1: the height stops at level 1 while the width goes on
  // through 4 and 2 to 1, which makes four levels.
  const int expected[][2] = {{8, 2}, {4, 1}, {2, 1}, {1, 1}};
  for (int level = 0; level < 4; ++level) {
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH), expected[level][0]) << level;
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT), expected[level][1]) << level;
  }
  // The chain ends with the 1 by 1 level, so level 4 was not defined and reports 0.
  EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, 4, GL_TEXTURE_WIDTH), 0);
  glBindTexture(GL_TEXTURE_2D, 0);

  // The 4 by 4 extent gives levels of 4, 2 and 1. The third extent is a number of layers and must
  // stay 6, where a volume would have halved it.
  Texture2DArray layers(T::INTERNAL_FORMAT_RGBA8, 4, 4, 6, true);
  glBindTexture(GL_TEXTURE_2D_ARRAY, layers.objectID());
  for (int level = 0; level < 3; ++level) {
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D_ARRAY, level, GL_TEXTURE_DEPTH), 6) << level;
  }
  glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
  // The class has to agree with OpenGL: halving as for a volume would give 6 >> 2 = 1 here.
  EXPECT_EQ(layers.depth(2), 6u);

  Texture1DArray rows(T::INTERNAL_FORMAT_RGBA8, 8, 3, true);
  glBindTexture(GL_TEXTURE_1D_ARRAY, rows.objectID());
  for (int level = 0; level < 4; ++level) {
    // In a one-dimensional array the height holds the layers, so it stays 3 while the width runs
    // 8, 4, 2, 1.
    EXPECT_EQ(LevelParameter(GL_TEXTURE_1D_ARRAY, level, GL_TEXTURE_HEIGHT), 3) << level;
  }
  glBindTexture(GL_TEXTURE_1D_ARRAY, 0);
  EXPECT_EQ(rows.height(2), 3u);

  // An odd width rounds down when halved: 5, then 2, then 1.
  Texture1D line(T::INTERNAL_FORMAT_RGBA8, 5, true);
  glBindTexture(GL_TEXTURE_1D, line.objectID());
  EXPECT_EQ(LevelParameter(GL_TEXTURE_1D, 1, GL_TEXTURE_WIDTH), 2);
  EXPECT_EQ(LevelParameter(GL_TEXTURE_1D, 2, GL_TEXTURE_WIDTH), 1);
  glBindTexture(GL_TEXTURE_1D, 0);
}

TEST_F(Textures, ExtentsAndSizes) {
  Texture2D texture(T::INTERNAL_FORMAT_RGBA8, 4, 256);
  EXPECT_EQ(texture.width(3), 1u);  // a level is never narrower than one texel
  // A level far beyond the chain, and a shift wider than 32 bits, still has to give one texel.
  EXPECT_EQ(texture.width(40), 1u);
  EXPECT_EQ(texture.height(3), 32u);
  EXPECT_EQ(texture.depth(1), 1u);
  // 4 by 256 texels of 4 bytes make 4096. The repeated call must give the same answer.
  EXPECT_EQ(texture.sizeInBytes(), 4096u);
  EXPECT_EQ(texture.sizeInBytes(), 4096u);
  EXPECT_EQ(texture.channels(), 4u);
  // The answer follows the format passed in, not the RGBA8 of the texture itself.
  EXPECT_EQ(texture.getGLFormat(T::INTERNAL_FORMAT_RG16F), static_cast<unsigned>(GL_RG));
  EXPECT_EQ(texture.getGLFormat(T::INTERNAL_FORMAT_LUMINANCE), static_cast<unsigned>(GL_BGRA));

  // Read-back sizes follow the level and the row alignment.
  Texture2D rgb(T::INTERNAL_FORMAT_RGBA8, 5, 4);
  // A row is 5 texels of 3 bytes, 15 in all. With alignment 1 four rows take 60 bytes; with
  // alignment 4 each row grows to 16 and they take 64.
  EXPECT_EQ(rgb.pixelDataSize(0, T::FORMAT_RGB, T::TYPE_UNSIGNED_BYTE, 1), 60u);
  EXPECT_EQ(rgb.pixelDataSize(0, T::FORMAT_RGB, T::TYPE_UNSIGNED_BYTE, 4), 64u);
  // Level 1 of a 5 by 4 texture is 2 by 2. Four float channels take 16 bytes per texel, and rows
  // of 32 bytes need no padding.
  EXPECT_EQ(rgb.pixelDataSize(1, T::FORMAT_RGBA, T::TYPE_FLOAT, 4), 2u * 2 * 16);
  EXPECT_GE(rgb.pixelDataSize(0, T::FORMAT_RGB, T::TYPE_UNSIGNED_BYTE), 64u);
  EXPECT_EQ(InternalMessage([&] { rgb.pixelDataSize(0, T::FORMAT_RGBA, T::TYPE_INT); }),
            "pixelDataSize: Unknown type GL_INT");
  EXPECT_TRUE(Texture3D::IsSupported());
  EXPECT_TRUE(Texture2D::IsSupported());
}

TEST_F(Textures, RoundTripsThroughMemory) {
  // Two dimensions, with a padded source row handled by the unpack parameters.
  Texture2D texture(T::INTERNAL_FORMAT_RGBA8, 8, 4);
  // Each source row holds 10 texels, or 40 bytes, of which the upload takes the first 8 texels, or
  // 32 bytes.
  const std::vector<unsigned char> source = Pattern(10 * 4 * 4);
  PixelUnpackParameters unpack;
  // Makes OpenGL step 40 bytes from row to row. Without it the second row would be read from byte
  // 32, inside the padding of the first.
  unpack.setRowLength(10);
  glBindTexture(GL_TEXTURE_2D, texture.objectID());
  texture.subImage(0, 0, 0, 8, 4, T::FORMAT_RGBA, T::TYPE_UNSIGNED_BYTE, source.data(), unpack);
  std::vector<unsigned char> back(texture.pixelDataSize(0, T::FORMAT_RGBA, T::TYPE_UNSIGNED_BYTE, 1));
  texture.getPixelData(back.data(), 0, T::FORMAT_RGBA, T::TYPE_UNSIGNED_BYTE, 1);
  for (int row = 0; row < 4; ++row) {
    // Rows come back tightly packed, so row 1 is at byte 32 of the result and at byte 40 of the
    // source.
    EXPECT_TRUE(std::equal(back.begin() + row * 32, back.begin() + row * 32 + 32, source.begin() + row * 40))
        << row;
  }
  // The row length of 10 and the pack alignment of 1 applied to the transfers alone; afterwards
  // OpenGL's defaults of 0 and 4 are in force again.
  EXPECT_EQ(Integer(GL_UNPACK_ROW_LENGTH), 0);
  EXPECT_EQ(Integer(GL_PACK_ALIGNMENT), 4);
  glBindTexture(GL_TEXTURE_2D, 0);

  // One dimension.
  Texture1D line(T::INTERNAL_FORMAT_RGBA8, 16);
  const std::vector<unsigned char> row = Pattern(64, 2);
  glBindTexture(GL_TEXTURE_1D, line.objectID());
  line.subImage(0, 0, 16, T::FORMAT_RGBA, T::TYPE_UNSIGNED_BYTE, row.data(), PixelUnpackParameters());
  std::vector<unsigned char> rowBack(line.pixelDataSize(0, T::FORMAT_RGBA, T::TYPE_UNSIGNED_BYTE));
  line.getPixelData(rowBack.data(), 0, GL_RGBA, GL_UNSIGNED_BYTE);
  EXPECT_EQ(rowBack, row);
  glBindTexture(GL_TEXTURE_1D, 0);

  // Three dimensions, created from data and then partly overwritten.
  const std::vector<unsigned char> volume = Pattern(4 * 4 * 2 * 4, 3);
  Texture3D cube(T::INTERNAL_FORMAT_RGBA8, 0, 4, 4, 2, T::FORMAT_RGBA, T::TYPE_UNSIGNED_BYTE, volume.data(),
                 PixelUnpackParameters());
  glBindTexture(GL_TEXTURE_3D, cube.objectID());
  std::vector<unsigned char> cubeBack(cube.pixelDataSize(0, T::FORMAT_RGBA, T::TYPE_UNSIGNED_BYTE, 4));
  cube.getPixelData(cubeBack.data(), 0, T::FORMAT_RGBA, T::TYPE_UNSIGNED_BYTE, 4);
  EXPECT_EQ(cubeBack, volume);
  const std::vector<unsigned char> slab = Pattern(4 * 4 * 4, 4);
  // Replaces the second of the two slices. A slice is 4 by 4 texels of 4 bytes, so in the
  // read-back it starts at byte 64.
  cube.subImage(0, 0, 0, 1, 4, 4, 1, T::FORMAT_RGBA, T::TYPE_UNSIGNED_BYTE, slab.data(),
                PixelUnpackParameters());
  cube.getPixelData(cubeBack.data(), 0, T::FORMAT_RGBA, T::TYPE_UNSIGNED_BYTE, 4);
  EXPECT_TRUE(std::equal(slab.begin(), slab.end(), cubeBack.begin() + 64));
  glBindTexture(GL_TEXTURE_3D, 0);
}

TEST_F(Textures, RoundTripsThroughPixelBuffers) {
  const std::vector<unsigned char> source = Pattern(8 * 8 * 4, 5);
  // The 16 extra bytes leave room to put the image at a non-zero offset, so an upload that ignored
  // its offset argument would read the wrong bytes.
  Buffer unpackBuffer(static_cast<long long>(source.size()) + 16, Buffer::ARRAY, Buffer::STATIC_DRAW,
                      nullptr);
  unpackBuffer.convertToUnpackBuffer();
  unpackBuffer.bind();
  unpackBuffer.subData(16, static_cast<long long>(source.size()), source.data());
  // While an unpack buffer is bound, OpenGL takes the data pointer of an upload as an offset into
  // it, so the binding is cleared before textures are created.
  Buffer::BindDefaultUnpackBuffer();
  unpackBuffer.convertToArrayBuffer();  // the upload converts it back and keeps it so

  Texture2D texture(T::INTERNAL_FORMAT_RGBA8, 8, 8);
  glBindTexture(GL_TEXTURE_2D, texture.objectID());
  texture.subImage(0, 0, 0, 8, 8, T::FORMAT_RGBA, T::TYPE_UNSIGNED_BYTE, &unpackBuffer, 16,
                   PixelUnpackParameters());
  EXPECT_TRUE(unpackBuffer.isUnpackBuffer());
  EXPECT_EQ(Integer(GL_PIXEL_UNPACK_BUFFER_BINDING), 0);

  // Created for unpacking on purpose: the read-back below has to turn it into a pack buffer
  // itself.
  Buffer packBuffer(static_cast<long long>(source.size()), Buffer::PIXEL_UNPACK, Buffer::STREAM_READ,
                    nullptr);
  texture.getPixelData(&packBuffer, 0, 0, T::FORMAT_RGBA, T::TYPE_UNSIGNED_BYTE, 4);
  EXPECT_TRUE(packBuffer.isPackBuffer());
  EXPECT_EQ(Integer(GL_PIXEL_PACK_BUFFER_BINDING), 0);
  std::vector<unsigned char> back(source.size());
  // The transfer left no pack buffer bound, so it is bound again for reading its contents.
  packBuffer.bind();
  packBuffer.getSubData(0, static_cast<long long>(back.size()), back.data());
  EXPECT_EQ(back, source);
  const auto* mapped = static_cast<const unsigned char*>(packBuffer.map(GL_READ_ONLY));
  EXPECT_TRUE(std::equal(source.begin(), source.end(), mapped));
  // Unmapped before the buffer is used again, since a mapped buffer cannot take part in a pixel
  // transfer.
  packBuffer.unmap();
  Buffer::BindDefaultPackBuffer();
  glBindTexture(GL_TEXTURE_2D, 0);

  // The one-dimensional read-back into a buffer leaves the pack alignment as it found it.
  Texture1D line(T::INTERNAL_FORMAT_RGBA8, 8);
  glBindTexture(GL_TEXTURE_1D, line.objectID());
  line.subImage(0, 0, 8, T::FORMAT_RGBA, T::TYPE_UNSIGNED_BYTE, source.data(), PixelUnpackParameters());
  line.getPixelData(&packBuffer, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE);
  EXPECT_EQ(Integer(GL_PACK_ALIGNMENT), 4);
  packBuffer.bind();
  std::vector<unsigned char> lineBack(32);
  packBuffer.getSubData(0, 32, lineBack.data());
  Buffer::BindDefaultPackBuffer();
  EXPECT_TRUE(std::equal(lineBack.begin(), lineBack.end(), source.begin()));
  glBindTexture(GL_TEXTURE_1D, 0);
}

TEST_F(Textures, AFailedTransferLeavesThePixelStoreStackAndBindings) {
  Texture2D texture(T::INTERNAL_FORMAT_RGBA8, 4, 4);
  glBindTexture(GL_TEXTURE_2D, texture.objectID());
  const std::vector<unsigned char> bytes(64);
  Buffer pbo(64, Buffer::PIXEL_UNPACK, Buffer::STATIC_DRAW, bytes.data());
  // Taken before the failing calls. A transfer that saved the pixel-store state and then left
  // early without restoring it would leave the stack deeper.
  const int depth = Integer(GL_CLIENT_ATTRIB_STACK_DEPTH);
  PixelUnpackParameters unpack;
  // Any value other than the default 0 will do, so that a row length left behind shows up in the
  // check at the end.
  unpack.setRowLength(7);
  // GL_RGBA with a bitmap type is an invalid operation, reported in the middle of the transfer.
  EXPECT_NE(GLErrorOf([&] {
              texture.subImage(0, 0, 0, 4, 4, T::FORMAT_RGBA, T::TYPE_BITMAP, bytes.data(), unpack);
            }),
            0u);
  // The same failure with a buffer as the source, where the buffer binding has to be undone as
  // well.
  EXPECT_NE(
      GLErrorOf([&] { texture.subImage(0, 0, 0, 4, 4, T::FORMAT_RGBA, T::TYPE_BITMAP, &pbo, 0, unpack); }),
      0u);
  std::vector<unsigned char> out(64);
  // Reading back has to clean up after an error in the same way as uploading.
  EXPECT_NE(GLErrorOf([&] { texture.getPixelData(out.data(), 0, T::FORMAT_RGBA, T::TYPE_BITMAP, 4); }), 0u);
  EXPECT_EQ(Integer(GL_CLIENT_ATTRIB_STACK_DEPTH), depth);
  EXPECT_EQ(Integer(GL_UNPACK_ROW_LENGTH), 0);
  EXPECT_EQ(Integer(GL_PIXEL_UNPACK_BUFFER_BINDING), 0);
  glBindTexture(GL_TEXTURE_2D, 0);
}

TEST_F(Textures, TransferChecks) {
  Texture2D texture(T::INTERNAL_FORMAT_RGBA8, 64, 32);
  const std::vector<unsigned char> bytes(64 * 32 * 4);
  const PixelUnpackParameters unpack;
  // Attempts an upload at the origin and returns the text of the error it raises, so each check
  // below is a single line.
  auto sub = [&](int level, std::size_t w, std::size_t h) {
    return InternalMessage([&] {
      texture.subImage(level, 0, 0, w, h, T::FORMAT_RGBA, T::TYPE_UNSIGNED_BYTE, bytes.data(), unpack);
    });
  };
  // The level is wrong too, but the zero width is reported, which fixes the order of the checks.
  EXPECT_EQ(sub(-1, 0, 1), "error subimage width of zero supplied");
  EXPECT_EQ(sub(0, 1, 0), "error subimage height of zero supplied");
  EXPECT_EQ(sub(-1, 1, 1), "a negative texture image mip-map level supplied");
  // Level 3 of this texture is 8 texels wide, yet the message names 64: the limit is the width of
  // level 0, whatever the level.
  EXPECT_EQ(sub(3, 65, 1), "width(65) is greater than width of image (64) ");
  EXPECT_EQ(sub(0, 1, 33), "height(33) is greater than height of image (32) ");
  EXPECT_EQ(InternalMessage([&] { texture.copyTexSubImage(0, 0, 0, 0, 0, 0, 1); }),
            "error copySubimage width of zero supplied");

  // Without initial data, as the uploads from it are expected to be refused before they read it.
  Buffer pbo(1000, Buffer::PIXEL_UNPACK, Buffer::STATIC_DRAW, nullptr);
  EXPECT_EQ(InternalMessage([&] {
              texture.subImage(0, 0, 0, 1, 1, T::FORMAT_RGBA, T::TYPE_UNSIGNED_BYTE, &pbo, 1000, unpack);
            }),
            "offset(1000) is greater than pixel buffer object size1000");
  pbo.bind();
  // Left mapped for the next upload, which must be refused before it reaches OpenGL.
  pbo.map(GL_WRITE_ONLY);
  EXPECT_EQ(InternalMessage([&] {
              texture.subImage(0, 0, 0, 1, 1, T::FORMAT_RGBA, T::TYPE_UNSIGNED_BYTE, &pbo, 0, unpack);
            }),
            "Pixel Buffer Object cannot be memory mapped during data transfer");
  // Unmapped and unbound again, so that the client-memory calls below are not taken as offsets
  // into this buffer.
  pbo.unmap();
  Buffer::BindDefaultUnpackBuffer();

  std::vector<unsigned char> out(bytes.size());
  EXPECT_EQ(
      InternalMessage([&] { texture.getPixelData(out.data(), 0, T::FORMAT_RGBA, T::TYPE_UNSIGNED_BYTE, 4); }),
      "Texture must be bound");
  EXPECT_EQ(InternalMessage([&] { texture.setWrap(T::WRAP_MODE_REPEAT, T::WRAP_MODE_REPEAT); }),
            "Texture must be enabled (bound & active)");
  // The binding check comes first, so the texture has to be bound for the format and alignment
  // checks to be reached.
  glBindTexture(GL_TEXTURE_2D, texture.objectID());
  EXPECT_EQ(InternalMessage([&] {
              texture.getPixelData(out.data(), 0, T::FORMAT_COLOR_INDEX, T::TYPE_UNSIGNED_BYTE, 4);
            }),
            "COLOR_INDEX not allowed here!");
  EXPECT_EQ(
      InternalMessage([&] { texture.getPixelData(out.data(), 0, T::FORMAT_RGBA, T::TYPE_UNSIGNED_BYTE, 3); }),
      "Invalid row byte alignment (must be of 1, 2, 4, or 8).");
  glBindTexture(GL_TEXTURE_2D, 0);

  // The volume has checks of its own. Their messages are spaced differently, with two blanks after
  // "width" and "depth", and are compared exactly.
  Texture3D cube(T::INTERNAL_FORMAT_RGBA8, 4, 4, 4);
  auto sub3 = [&](std::size_t w, std::size_t h, std::size_t d) {
    return InternalMessage([&] {
      cube.subImage(0, 0, 0, 0, w, h, d, T::FORMAT_RGBA, T::TYPE_UNSIGNED_BYTE, bytes.data(), unpack);
    });
  };
  EXPECT_EQ(sub3(0, 1, 1), "error subimage width  of zero supplied");
  EXPECT_EQ(sub3(1, 1, 0), "error subimage depth  of zero supplied");
  EXPECT_EQ(sub3(5, 1, 1), "width(5) is greater than width  of image (4) ");
  EXPECT_EQ(sub3(1, 1, 5), "depth(5) is greater than depth  of image (4) ");
}

TEST_F(Textures, CopyFromTheFramebuffer) {
  // Fill the 8 by 8 default framebuffer of the offscreen context with one colour and copy a row.
  glViewport(0, 0, 8, 8);
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  Texture1D line(T::INTERNAL_FORMAT_RGBA8, 8);
  glBindTexture(GL_TEXTURE_1D, line.objectID());
  // Zeros make the texels outside the copied range predictable.
  const std::vector<unsigned char> zero(32);
  line.subImage(0, 0, 8, T::FORMAT_RGBA, T::TYPE_UNSIGNED_BYTE, zero.data(), PixelUnpackParameters());
  // Copies four pixels from the framebuffer's corner to texel 2 onwards, so texels 2 to 5 turn
  // red.
  line.copyTexSubImage(0, 2, 0, 0, 4);
  std::vector<unsigned char> back(32);
  line.getPixelData(back.data(), 0, GL_RGBA, GL_UNSIGNED_BYTE);
  // Looks at the red byte of each texel: index 8 for texel 2 has to be 255, while index 4 for
  // texel 1 stays 0.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(back[i * 4], (i >= 2 && i < 6) ? 255 : 0) << i;
  glBindTexture(GL_TEXTURE_1D, 0);
}

TEST_F(Textures, UnitsSelectBindAndEnable) {
  TextureState::SetActiveTextureUnit(3);
  EXPECT_EQ(TextureState::ActiveTextureUnit(), 3u);
  TextureState::SetActiveTextureUnit(2);
  Texture2D texture(T::INTERNAL_FORMAT_RGBA8, 4, 4);
  // Unit 2 is active, and the bind goes there although it is called on unit 0. The checks below
  // find the texture on unit 2 and nothing on unit 0.
  TextureUnit::Unit(0)->bind(&texture);
  EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), static_cast<int>(texture.objectID()));
  TextureState::SetActiveTextureUnit(0);
  EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 0);
  TextureState::SetActiveTextureUnit(2);
  TextureUnit::Unit(2)->bind2DDefault();
  EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 0);
  // Unit 0 is made active before its enable and environment state is queried, because OpenGL
  // reports these for the active unit.
  TextureState::setActiveTextureUnit(0);

  const TextureUnit* unit = TextureUnit::Unit(0);
  EXPECT_FALSE(unit->isEnabled2D());
  unit->enable2D();
  EXPECT_TRUE(unit->isEnabled2D());
  unit->disable2D();
  unit->setEnv(TextureUnit::ENVIRONMENT_MODULATE);
  GLint env = 0;
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
  EXPECT_EQ(env, 0x2100);
  // Unit numbers run from 0 to kUnitCount - 1, so this is the first one out of range.
  EXPECT_NE(InternalMessage([] { TextureUnit::Unit(TextureUnit::kUnitCount); }), "");
}

TEST_F(Textures, SupportQueriesAndSamplingParameters) {
  EXPECT_TRUE(Texture::SupportsAutoMIPGeneration());
  EXPECT_TRUE(Texture::IsTargetSupported(GL_TEXTURE_2D));
  EXPECT_TRUE(TextureState::IsTargetSupported(GL_TEXTURE_2D_ARRAY));
  EXPECT_FALSE(Texture::IsTargetSupported(GL_TEXTURE_CUBE_MAP));
  // Depends on the driver, so it is compared with the extension manager's answer instead of a
  // fixed value.
  EXPECT_EQ(TextureRECT::IsSupported(), manager().isSupported(GL_ARB_TEXTURE_RECTANGLE));
  EXPECT_TRUE(TextureState::SupportsNonPowerOfTwo());

  // Mesa has no client storage: asking for it fails before any level is defined.
  unsigned char storage[64] = {};
  // The error text is the condition that did not hold, compared word for word.
  EXPECT_EQ(InternalMessage([&] { Texture2D texture(T::INTERNAL_FORMAT_RGBA8, 4, 4, false, storage); }),
            "ExtensionManager::Instance()->isSupported(GL_APPLE_CLIENT_STORAGE)");
  // The failed constructor must not leave its unfinished texture bound.
  EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 0);

  TextureRECT rect(T::INTERNAL_FORMAT_RGBA8, 6, 3);
  // The level query reads the bound texture, and rectangle textures have a binding point separate
  // from GL_TEXTURE_2D.
  glBindTexture(GL_TEXTURE_RECTANGLE, rect.objectID());
  EXPECT_EQ(LevelParameter(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_WIDTH), 6);
  glBindTexture(GL_TEXTURE_RECTANGLE, 0);

  // Created with a mip chain, which a mipmap filter needs for the texture to be complete.
  Texture2D texture(T::INTERNAL_FORMAT_RGBA8, 4, 4, true);
  glBindTexture(GL_TEXTURE_2D, texture.objectID());
  texture.setFilter(T::FILTER_LINEAR_MIPMAP_LINEAR, T::FILTER_LINEAR);
  const float border[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  texture.setBorderColor(border);
  texture.enableAutoMIPGeneration(true);
  GLint filter = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
  EXPECT_EQ(filter, GL_LINEAR_MIPMAP_LINEAR);
  GLint generate = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, &generate);
  EXPECT_EQ(generate, 1);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Records the pixel-store calls in order.
class PixelStoreRecorder : public Forwarder {
 public:
  // Pairs of parameter name and value, kept in call order so that the sequence can be compared as
  // well as the values.
  std::vector<std::pair<unsigned, int>> calls;
  // Forwards after recording, so the settings do reach OpenGL and have to be undone at the end of
  // the test.
  void cgmPixelStorei(const char* f, unsigned int l, unsigned int pname, int value) override {
    calls.emplace_back(pname, value);
    Forwarder::cgmPixelStorei(f, l, pname, value);
  }
};

TEST_F(Textures, UnpackParametersApplyInOrderAndValidateFirst) {
  PixelStoreRecorder recorder;
  manager().addInterceptor(&recorder);
  PixelUnpackParameters unpack;
  // A value other than the default, so the list below shows that it reached the right parameter.
  unpack.setSkipRows(2);
  unpack.setAlignment(4u);
  EXPECT_EQ(unpack.alignment(), PixelUnpackParameters::ALIGNMENT_4);
  EXPECT_EQ(InternalMessage([&] { unpack.setAlignment(3u); }),
            "!\"Unsupported aligment in PixelUnpackParameters::setAlignment!\"");
  // The rejected 3 must leave the earlier alignment in place.
  EXPECT_EQ(unpack.alignment(), PixelUnpackParameters::ALIGNMENT_4);
  const PixelUnpackParameters copy = unpack;
  // Applies the copy, which has to carry over both settings. All eight parameters are sent,
  // including those still at their defaults.
  copy.apply();
  const std::vector<std::pair<unsigned, int>> expected = {
      {GL_UNPACK_SWAP_BYTES, 0},  {GL_UNPACK_LSB_FIRST, 0}, {GL_UNPACK_ROW_LENGTH, 0},
      {GL_UNPACK_SKIP_PIXELS, 0}, {GL_UNPACK_SKIP_ROWS, 2}, {GL_UNPACK_IMAGE_HEIGHT, 0},
      {GL_UNPACK_SKIP_IMAGES, 0}, {GL_UNPACK_ALIGNMENT, 4}};
  EXPECT_EQ(recorder.calls, expected);

  // Emptied so that the check below concerns the second object alone.
  recorder.calls.clear();
  PixelUnpackParameters bad;
  // The cast gets 7 past the check in the overload for plain numbers, which leaves apply to find
  // it.
  bad.setAlignment(static_cast<PixelUnpackParameters::Alignment>(7));
  EXPECT_EQ(InternalMessage([&] { bad.apply(); }), "Enum value not recognized");
  // The alignment is sent last, so without a check up front seven settings would already have
  // changed when the error came.
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_EQ(manager().popInterceptor(), &recorder);
  // Put the state the copy applied back.
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
}

}  // namespace
}  // namespace Vexa::OGL::testing
