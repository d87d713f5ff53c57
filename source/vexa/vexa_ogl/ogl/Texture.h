// Textures of one to three dimensions, rectangle and array textures: their enumerations and
// translations, construction of every level, sampling parameters and texel transfers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/VexaExport.h"
#include "vexa_ogl/ogl/ObjectOGL.h"

namespace Vexa::OGL {

// Declared only, since this header uses both just by pointer or reference; code that calls their
// members needs the full definitions.
class Buffer;
class PixelUnpackParameters;

// A texture of the calling thread's current context. Constructors leave the target's binding as
// they found it; the other operations act on the texture bound to the target on the active unit,
// which the caller binds first (TextureUnit). Failures throw InternalException, OpenGL errors
// ExceptionOGL.
class VEXA_EXPORT Texture : public Object {
 public:
  // The values are row numbers of the internal format table in the source file, so they must start
  // at 0 without gaps and keep its order. A new format needs a row at the same position, and one
  // added at the end also changes the enumerator named in the table's size check.
  enum InternalFormat : int {
    INTERNAL_FORMAT_ALPHA,
    INTERNAL_FORMAT_ALPHA4,
    INTERNAL_FORMAT_ALPHA8,
    INTERNAL_FORMAT_ALPHA12,
    INTERNAL_FORMAT_ALPHA16,
    INTERNAL_FORMAT_LUMINANCE,
    INTERNAL_FORMAT_LUMINANCE4,
    INTERNAL_FORMAT_LUMINANCE8,
    INTERNAL_FORMAT_LUMINANCE12,
    INTERNAL_FORMAT_LUMINANCE16,
    INTERNAL_FORMAT_LUMINANCE_ALPHA,
    INTERNAL_FORMAT_LUMINANCE4_ALPHA4,
    INTERNAL_FORMAT_LUMINANCE6_ALPHA2,
    INTERNAL_FORMAT_LUMINANCE8_ALPHA8,
    INTERNAL_FORMAT_LUMINANCE12_ALPHA4,
    INTERNAL_FORMAT_LUMINANCE12_ALPHA12,
    INTERNAL_FORMAT_LUMINANCE16_ALPHA16,
    INTERNAL_FORMAT_INTENSITY,
    INTERNAL_FORMAT_INTENSITY4,
    INTERNAL_FORMAT_INTENSITY8,
    INTERNAL_FORMAT_INTENSITY12,
    INTERNAL_FORMAT_INTENSITY16,
    INTERNAL_FORMAT_R3_G3_B2,
    // The four formats up to R32F form a range that getGLFormat tests by its two ends and uploads
    // as GL_RED. A format inserted between them would be treated as one-channel.
    INTERNAL_FORMAT_RED,
    INTERNAL_FORMAT_R16,
    INTERNAL_FORMAT_R16F,
    INTERNAL_FORMAT_R32F,
    // The range up to RG32F is tested the same way and uploads as GL_RG.
    INTERNAL_FORMAT_RG,
    INTERNAL_FORMAT_RG16,
    INTERNAL_FORMAT_RG16F,
    INTERNAL_FORMAT_RG32F,
    INTERNAL_FORMAT_RGB,
    INTERNAL_FORMAT_RGB4,
    INTERNAL_FORMAT_RGB5,
    INTERNAL_FORMAT_RGB8,
    INTERNAL_FORMAT_RGB10,
    INTERNAL_FORMAT_RGB12,
    INTERNAL_FORMAT_RGB16,
    INTERNAL_FORMAT_RGBA,
    INTERNAL_FORMAT_RGBA2,
    INTERNAL_FORMAT_RGBA4,
    INTERNAL_FORMAT_RGB5_A1,
    INTERNAL_FORMAT_RGBA8,
    INTERNAL_FORMAT_RGB10_A2,
    INTERNAL_FORMAT_RGBA12,
    INTERNAL_FORMAT_RGBA16,
    INTERNAL_FORMAT_RGBA32F,
    INTERNAL_FORMAT_RGB32F,
    INTERNAL_FORMAT_ALPHA32F,
    INTERNAL_FORMAT_INTENSITY32F,
    INTERNAL_FORMAT_LUMINANCE32F,
    INTERNAL_FORMAT_LUMINANCE_ALPHA32F,
    INTERNAL_FORMAT_RGBA16F,
    INTERNAL_FORMAT_RGB16F,
    INTERNAL_FORMAT_ALPHA16F,
    INTERNAL_FORMAT_INTENSITY16F,
    INTERNAL_FORMAT_LUMINANCE16F,
    INTERNAL_FORMAT_LUMINANCE_ALPHA16F,
  };
  // The layout of pixels in client memory, as opposed to InternalFormat, which says how the
  // texture stores them. The values index both the constant table and the channel count table.
  enum Format : int {
    FORMAT_COLOR_INDEX,
    FORMAT_RED,
    FORMAT_GREEN,
    FORMAT_BLUE,
    FORMAT_ALPHA,
    FORMAT_RG,
    FORMAT_RGB,
    FORMAT_BGR,
    FORMAT_RGBA,
    FORMAT_BGRA,
    FORMAT_LUMINANCE,
    FORMAT_LUMINANCE_ALPHA,
  };
  // The type of the values in client memory, by table position. The table's size check names
  // TYPE_HALF_FLOAT, so a type added after it must replace it there.
  enum Type : int {
    TYPE_UNSIGNED_BYTE,
    TYPE_BYTE,
    TYPE_BITMAP,
    TYPE_UNSIGNED_SHORT,
    TYPE_SHORT,
    TYPE_UNSIGNED_INT,
    TYPE_INT,
    TYPE_FLOAT,
    // From here to the 2_10_10_10 type, one value holds a whole pixel instead of one component. A
    // pixel of type 5_6_5 takes 2 bytes in total, so its size must not be multiplied by the
    // channel count.
    TYPE_UNSIGNED_BYTE_3_3_2,
    TYPE_UNSIGNED_BYTE_2_3_3_REV,
    TYPE_UNSIGNED_SHORT_5_6_5,
    TYPE_UNSIGNED_SHORT_5_6_5_REV,
    TYPE_UNSIGNED_SHORT_4_4_4_4,
    TYPE_UNSIGNED_SHORT_4_4_4_4_REV,
    TYPE_UNSIGNED_SHORT_5_5_5_1,
    TYPE_UNSIGNED_SHORT_1_5_5_5_REV,
    TYPE_UNSIGNED_INT_8_8_8_8,
    TYPE_UNSIGNED_INT_8_8_8_8_REV,
    TYPE_UNSIGNED_INT_10_10_10_2,
    TYPE_UNSIGNED_INT_2_10_10_10_REV,
    TYPE_HALF_FLOAT,
  };
  // No type given: the constructors then upload with GL_UNSIGNED_BYTE.
  static constexpr Type TYPE_NONE = static_cast<Type>(-1);
  // Only the first two are valid for magnification; all six are valid for minification. A filter
  // that uses mipmaps needs the smaller levels to exist, or the texture is incomplete when
  // sampled.
  enum Filter : int {
    FILTER_NEAREST,
    FILTER_LINEAR,
    FILTER_NEAREST_MIPMAP_NEAREST,
    FILTER_LINEAR_MIPMAP_NEAREST,
    FILTER_NEAREST_MIPMAP_LINEAR,
    FILTER_LINEAR_MIPMAP_LINEAR,
  };
  // The values are positions in the wrap table, which has the same order; they are not OpenGL
  // constants and must pass through WrapMode2GL first.
  enum WrapMode : int {
    WRAP_MODE_CLAMP,
    WRAP_MODE_CLAMP_TO_BORDER,
    WRAP_MODE_CLAMP_TO_EDGE,
    WRAP_MODE_MIRRORED_REPEAT,
    WRAP_MODE_REPEAT,
  };
  // Positions, not OpenGL constants: TARGET_2D is 1. IsTargetSupported takes the constant, so
  // convert with Target2GL before asking it.
  enum Target : int { TARGET_1D, TARGET_2D, TARGET_3D, TARGET_1D_ARRAY, TARGET_2D_ARRAY, TARGET_RECTANGLE };
  // Runs parallel to Target. A constructor is given both and does not compare them, so the derived
  // class must pass the matching pair, such as TARGET_3D with TARGET_BINDING_3D.
  enum TargetBinding : int {
    TARGET_BINDING_1D,
    TARGET_BINDING_2D,
    TARGET_BINDING_3D,
    TARGET_BINDING_1D_ARRAY,
    TARGET_BINDING_2D_ARRAY,
    TARGET_BINDING_RECTANGLE,
  };
  // The pack modes govern texels written to client memory and the unpack modes texels read from
  // it. Both halves have the same order, eight apart.
  enum PixelStoreMode : int {
    PIXEL_STORE_MODE_PACK_SWAP_BYTES,
    PIXEL_STORE_MODE_PACK_LSB_FIRST,
    PIXEL_STORE_MODE_PACK_ROW_LENGTH,
    PIXEL_STORE_MODE_PACK_IMAGE_HEIGHT,
    PIXEL_STORE_MODE_PACK_SKIP_PIXELS,
    PIXEL_STORE_MODE_PACK_SKIP_ROWS,
    PIXEL_STORE_MODE_PACK_SKIP_IMAGES,
    PIXEL_STORE_MODE_PACK_ALIGNMENT,
    PIXEL_STORE_MODE_UNPACK_SWAP_BYTES,
    PIXEL_STORE_MODE_UNPACK_LSB_FIRST,
    PIXEL_STORE_MODE_UNPACK_ROW_LENGTH,
    PIXEL_STORE_MODE_UNPACK_IMAGE_HEIGHT,
    PIXEL_STORE_MODE_UNPACK_SKIP_PIXELS,
    PIXEL_STORE_MODE_UNPACK_SKIP_ROWS,
    PIXEL_STORE_MODE_UNPACK_SKIP_IMAGES,
    PIXEL_STORE_MODE_UNPACK_ALIGNMENT,
  };

  // Deletes the OpenGL name and lets no exception out. It is virtual, so a texture may be
  // destroyed through a pointer to this base.
  ~Texture() override;

  // Exact inverses over their tables; anything outside throws.
  static unsigned int InternalFormat2GL(InternalFormat value);
  static InternalFormat GL2InternalFormat(unsigned int value);
  static unsigned int Format2GL(Format value);
  static Format GL2Format(unsigned int value);
  static unsigned int Type2GL(Type value);
  static Type GL2Type(unsigned int value);
  static unsigned int Filter2GL(Filter value);
  static Filter GL2Filter(unsigned int value);
  static unsigned int WrapMode2GL(WrapMode value);
  static WrapMode GL2WrapMode(unsigned int value);
  static unsigned int Target2GL(Target value);
  static Target GL2Target(unsigned int value);
  static unsigned int TargetBinding2GL(TargetBinding value);
  static TargetBinding GL2TargetBinding(unsigned int value);
  static unsigned int PixelStoreMode2GL(PixelStoreMode value);
  static PixelStoreMode GL2PixelStoreMode(unsigned int value);

  // Components stored per texel. Unlike SizeInBytes it also answers for packed formats: RGB10_A2
  // has 4 channels but no size per component.
  static std::size_t Channels(InternalFormat format);
  static std::size_t Channels(Format format);
  // Bytes per component x channels x width x height x depth; throws for formats whose
  // components are not whole bytes.
  static std::size_t SizeInBytes(InternalFormat format, std::size_t width, std::size_t height,
                                 std::size_t depth);
  // The pixel format the constructors upload with: GL_RED, GL_RG or GL_BGRA.
  unsigned int getGLFormat(InternalFormat format) const;

  // The format requested at construction, as an enumerator; InternalFormat2GL gives the constant.
  InternalFormat format() const { return internalFormat_; }
  // The extent of a level: halved per level, never below 1 (0 only for an empty texture). The
  // layers of an array texture are the same at every level.
  std::size_t width(unsigned int level) const;
  // For a one-dimensional array texture this is the layer count, whatever the level.
  std::size_t height(unsigned int level) const;
  // Virtual because array textures answer differently: the base halves the stored depth per level,
  // which would be wrong for layers.
  virtual std::size_t depth(unsigned int level) const;
  std::size_t channels() const { return Channels(internalFormat_); }
  // The byte size of level 0 (SizeInBytes), computed once.
  std::size_t sizeInBytes() const;

  // Acts on whatever texture is bound to this one's target, so without binding first another
  // texture's filters change and no error is raised.
  void setFilter(Filter minFilter, Filter magFilter);
  // Four floats.
  void setBorderColor(const float* rgba);
  // Sets a parameter of the bound texture. Ask SupportsAutoMIPGeneration first, as this method
  // does not check the context's version.
  void enableAutoMIPGeneration(bool on);
  static bool SupportsAutoMIPGeneration();
  // Takes an OpenGL constant such as GL_TEXTURE_2D. A Target enumerator compiles here too but
  // gives false.
  static bool IsTargetSupported(unsigned int glTarget);

 protected:
  // Obtains the texture name and records the extents without defining any level; that is left to
  // the derived classes. The extents are those of level 0.
  Texture(Target target, TargetBinding targetBinding, InternalFormat format, std::size_t width,
          std::size_t height, std::size_t depth);

  // Each successful call to this method or the next must be followed by one PopPixelTransferModes,
  // also when the transfer between them throws. If the call itself throws, nothing is left to pop.
  static void PushAndSetTransferByteAlignment(unsigned int bytes);
  static void PushAndSetReadbackByteAlignment(unsigned int bytes);
  static void PopPixelTransferModes();
  // An extent of 5 gives 5, 2, 1 and 1 at levels 0 to 3, and an extent of 0 stays 0.
  static std::size_t LevelExtent(std::size_t extent, unsigned int level);

  InternalFormat internalFormat_;
  // The extents of level 0; those of other levels are derived from them on request. For a
  // one-dimensional array height_ holds the layers.
  std::size_t width_;
  std::size_t height_;
  std::size_t depth_;
  // The size cached by the const method sizeInBytes, hence mutable. -1 marks it as not computed,
  // which leaves 0 free as the real size of an empty texture. Nothing resets it, so format and
  // extents must not change after the first query.
  mutable std::int64_t sizeInBytes_ = -1;
};

// Textures with a single extent. Its constructor is protected, so objects are made through a
// derived class.
class VEXA_EXPORT Texture1 : public Texture {
 public:
  void setWrap(WrapMode s);

  void subImage(int level, int xoffset, std::size_t width, Format format, Type type, const void* data,
                const PixelUnpackParameters& unpack);
  // This overload names a Buffer and an offset in place of the client pointer.
  void subImage(int level, int xoffset, std::size_t width, Format format, Type type, Buffer* pbo,
                std::size_t offset, const PixelUnpackParameters& unpack);
  // OpenGL format and type constants; one row needs no alignment.
  void getPixelData(void* out, int level, unsigned int glFormat, unsigned int glType) const;
  // The format and type here are OpenGL constants, while pixelDataSize below takes enumerators.
  // Convert with Format2GL and Type2GL so that both describe the same pixels.
  void getPixelData(Buffer* pbo, int offset, int level, unsigned int glFormat, unsigned int glType) const;
  void copyTexSubImage(int level, int xoffset, int x, int y, std::size_t width);
  // The bytes getPixelData writes for the level.
  std::size_t pixelDataSize(int level, Format format, Type type) const;

 protected:
  Texture1(Target target, TargetBinding targetBinding, InternalFormat format, std::size_t width,
           bool allLevels);
};

// The shared part of textures with two extents: plain, rectangle and one-dimensional array. For
// the last, the second extent counts layers.
class VEXA_EXPORT Texture2 : public Texture {
 public:
  // Requires the texture to be bound.
  void setWrap(WrapMode s, WrapMode t);
  // The pointer kept in the object, null unless one is set.
  void* clientStorage() const { return clientStorage_; }

  void subImage(int level, int xoffset, int yoffset, std::size_t width, std::size_t height, Format format,
                Type type, const void* data, const PixelUnpackParameters& unpack);
  void subImage(int level, int xoffset, int yoffset, std::size_t width, std::size_t height, Format format,
                Type type, Buffer* pbo, std::size_t offset, const PixelUnpackParameters& unpack);
  // Requires the texture to be bound; rows are padded to rowAlignment (1, 2, 4 or 8).
  void getPixelData(void* out, int level, Format format, Type type, unsigned int rowAlignment) const;
  // The offset is where the image starts in the buffer. The buffer needs room for the offset plus
  // pixelDataSize for the same level, format, type and alignment.
  void getPixelData(Buffer* pbo, std::size_t offset, int level, Format format, Type type,
                    unsigned int rowAlignment) const;
  void copyTexSubImage(int level, int xoffset, int yoffset, int x, int y, std::size_t width,
                       std::size_t height);
  // The bytes getPixelData writes for the level with that row alignment; without one, enough for
  // any alignment.
  std::size_t pixelDataSize(int level, Format format, Type type) const;
  // Pass the alignment given to getPixelData. A row of 5 pixels of three bytes is 15 bytes, but
  // takes 16 at an alignment of 4, so sizing for alignment 1 would leave the buffer too small.
  std::size_t pixelDataSize(int level, Format format, Type type, unsigned int rowAlignment) const;

 protected:
  Texture2(Target target, TargetBinding targetBinding, InternalFormat format, std::size_t width,
           std::size_t height, bool allLevels, void* clientStorage, Type type);

  void* clientStorage_ = nullptr;
};

// The shared part of textures with three extents. In a two-dimensional array the third one counts
// layers.
class VEXA_EXPORT Texture3 : public Texture {
 public:
  void setWrap(WrapMode s, WrapMode t, WrapMode r);

  void subImage(int level, int xoffset, int yoffset, int zoffset, std::size_t width, std::size_t height,
                std::size_t depth, Format format, Type type, const void* data,
                const PixelUnpackParameters& unpack);
  void subImage(int level, int xoffset, int yoffset, int zoffset, std::size_t width, std::size_t height,
                std::size_t depth, Format format, Type type, Buffer* pbo, std::size_t offset,
                const PixelUnpackParameters& unpack);
  void getPixelData(void* out, int level, Format format, Type type, unsigned int rowAlignment) const;
  void getPixelData(Buffer* pbo, int offset, int level, Format format, Type type,
                    unsigned int rowAlignment) const;
  void copyTexSubImage(int level, int xoffset, int yoffset, int zoffset, int x, int y, std::size_t width,
                       std::size_t height);
  std::size_t pixelDataSize(int level, Format format, Type type) const;
  std::size_t pixelDataSize(int level, Format format, Type type, unsigned int rowAlignment) const;

 protected:
  // Two ways to construct: this one takes only extents and may cover all levels, while the next
  // takes one level together with its pixel data and unpack parameters.
  Texture3(Target target, TargetBinding targetBinding, InternalFormat format, std::size_t width,
           std::size_t height, std::size_t depth, bool allLevels);
  Texture3(Target target, TargetBinding targetBinding, InternalFormat format, int level, std::size_t width,
           std::size_t height, std::size_t depth, Format dataFormat, Type type, const void* data,
           const PixelUnpackParameters& unpack);
};

class VEXA_EXPORT Texture1D : public Texture1 {
 public:
  Texture1D(InternalFormat format, std::size_t width, bool allLevels = false);
};

class VEXA_EXPORT Texture2D : public Texture2 {
 public:
  // By default there is a single level, no client storage and no stated type. A minification
  // filter that uses mipmaps needs the other levels as well.
  Texture2D(InternalFormat format, std::size_t width, std::size_t height, bool allLevels = false,
            void* clientStorage = nullptr, Type type = TYPE_NONE);
  // True without consulting a context, unlike the rectangle and three-dimensional classes, whose
  // answer has to be asked for.
  static bool IsSupported() { return true; }
  static bool isSupported() { return true; }
};

// Takes no choice of levels, because OpenGL rectangle textures have no mipmaps. Their texture
// coordinates are in texels rather than from 0 to 1.
class VEXA_EXPORT TextureRECT : public Texture2 {
 public:
  TextureRECT(InternalFormat format, std::size_t width, std::size_t height, void* clientStorage = nullptr,
              Type type = TYPE_NONE);
  static bool IsSupported();
  static bool isSupported() { return IsSupported(); }
};

// The layer count is the height at every level.
class VEXA_EXPORT Texture1DArray : public Texture2 {
 public:
  // The layers take the place of the height, so methods inherited from Texture2 address a layer
  // through their y offset and height.
  Texture1DArray(InternalFormat format, std::size_t width, std::size_t layers, bool allLevels = false);
  std::size_t depth(unsigned int level) const override;
};

class VEXA_EXPORT Texture3D : public Texture3 {
 public:
  Texture3D(InternalFormat format, std::size_t width, std::size_t height, std::size_t depth,
            bool allLevels = false);
  // Defines the given level from the caller's pixels; dataFormat and type describe those pixels,
  // and format the storage in the texture.
  Texture3D(InternalFormat format, int level, std::size_t width, std::size_t height, std::size_t depth,
            Format dataFormat, Type type, const void* data, const PixelUnpackParameters& unpack);
  // Whether the current context has three-dimensional textures; the constructors require it.
  static bool IsSupported();
};

// The layer count is the depth at every level.
class VEXA_EXPORT Texture2DArray : public Texture3 {
 public:
  Texture2DArray(InternalFormat format, std::size_t width, std::size_t height, std::size_t layers,
                 bool allLevels = false);
  // Replaces the halving of the base class: with 6 layers, level 1 still has 6, where
  // Texture::depth would give 3.
  std::size_t depth(unsigned int level) const override;
};

}  // namespace Vexa::OGL
