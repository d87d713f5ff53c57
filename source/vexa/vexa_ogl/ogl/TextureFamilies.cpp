// The three texture families and the concrete textures: construction of every level, wrap modes
// and the texel transfers (uploads, read-back, framebuffer copies, read-back sizes).
#include <algorithm>
#include <functional>
#include <vector>

#include "vexa_ogl/ogl/BufferOGL.h"
#include "vexa_ogl/ogl/PixelUnpackParameters.h"
#include "vexa_ogl/ogl/Texture.h"
#include "vexa_ogl/ogl/internal/GLCall.h"
#include "vexa_ogl/ogl/internal/TransferScopes.h"

namespace Vexa::OGL {

namespace {

using internal::BufferBindingScope;
using internal::ClientPixelStoreScope;
using internal::RegionExtent;
using internal::TextureBindingScope;

// A size passes when its low 32 bits have at most one bit set (0 passes).
bool PowerOfTwo(std::size_t n) {
  // The cast drops the high half of a 64-bit size. Clearing the lowest set bit must leave nothing:
  // 64 & 63 is 0 and passes, while 96 & 95 is 64 and fails.
  const auto low = static_cast<std::uint32_t>(n);
  return (low & (low - 1)) == 0;
}

// Asked again at every construction instead of being cached, because the answer comes from the
// extension manager that is current at that moment.
bool NeedsPowerOfTwo() { return !internal::CurrentManager().supportsNonPowerOfTwoTextures(); }

// Wrap mode the constructors start with. Clamping to the edge keeps border colour out of filtered
// samples at the rim; the plain clamp mode is the fallback where that extension is missing.
Texture::WrapMode ClampMode() {
  return internal::CurrentManager().supportsClampToEdge() ? Texture::WRAP_MODE_CLAMP_TO_EDGE
                                                          : Texture::WRAP_MODE_CLAMP;
}

// Both Texture3 constructors call this before their first TexImage3D, so missing support surfaces
// as an exception instead of a failed GL call.
void RequireTexture3D() {
  if (!internal::CurrentManager().supportsTexture3D())
    VEXA_THROW("ExtensionManager::Instance()->supportsTexture3D()");
}

// The sizes of the next level: every extent but the layers halves and stays at least 1; false
// when every halved extent was 0, which ends the chain.
bool NextLevel(std::vector<int>& extents, const std::vector<bool>& layers) {
  // Traced for {8, 2} without layers: {4, 1}, then {2, 0} raised to {2, 1}, then {1, 0} raised to
  // {1, 1}, then {0, 0}, which returns false. On false the extents are left halved, zeros
  // included, and must not be used for another level.
  bool any = false;
  for (std::size_t i = 0; i < extents.size(); ++i) {
    // An array texture has the same number of layers at each level. Skipping them also keeps them
    // out of the end test; otherwise 5 layers would prolong the chain of a texture that is already
    // one texel wide.
    if (layers[i]) continue;
    extents[i] >>= 1;
    // Tested before the clamp below: once zeros are raised to 1, the end of the chain could no
    // longer be told from a real 1-texel level.
    any = any || extents[i] != 0;
  }
  if (!any) return false;
  for (std::size_t i = 0; i < extents.size(); ++i) extents[i] = std::max(extents[i], 1);
  return true;
}

// Bytes of one channel, which the pixelDataSize methods multiply by the channel count. Only types
// that store each channel separately in 1, 2 or 4 bytes are listed; any other type throws with its
// GL token name rather than yield a wrong buffer size.
std::size_t ComponentBytes(Texture::Type type) {
  switch (type) {
    case Texture::TYPE_UNSIGNED_BYTE:
    case Texture::TYPE_BYTE:
      return 1;
    case Texture::TYPE_UNSIGNED_SHORT:
    case Texture::TYPE_SHORT:
    case Texture::TYPE_HALF_FLOAT:
      return 2;
    case Texture::TYPE_FLOAT:
      return 4;
    default:
      break;
  }
  VEXA_THROW(std::string("pixelDataSize: Unknown type ") + VexaOGLTokenName(Texture::Type2GL(type)));
}

// These are the only values GL takes for GL_PACK_ALIGNMENT. Refusing 0 here also protects
// PaddedSize, which divides by the alignment.
void RequireAlignment(unsigned int bytes) {
  if (bytes != 1 && bytes != 2 && bytes != 4 && bytes != 8) {
    VEXA_THROW("Invalid row byte alignment (must be of 1, 2, 4, or 8).");
  }
}

// Bytes of rows padded to the alignment, over rows x images.
std::size_t PaddedSize(std::size_t rowBytes, std::size_t rows, std::size_t images, unsigned int alignment) {
  // Rounds up to the next multiple of the alignment. A row of 5 texels with 3 one-byte channels is
  // 15 bytes; at alignment 4 the stride is (15 + 3) / 4 * 4 = 16, so 5 such rows take 80 bytes.
  // The last row is counted with its padding too.
  const std::size_t stride = (rowBytes + alignment - 1) / alignment * alignment;
  return stride * rows * images;
}

// The largest row alignment: a size for it holds a read-back with any alignment.
constexpr unsigned int kWidestAlignment = 8;

// While a pixel buffer is bound, GL reads the data pointer of a transfer as a byte offset into
// that buffer. The result is such an offset in pointer form and must not be dereferenced.
void* OffsetPointer(std::size_t offset) { return reinterpret_cast<void*>(offset); }

}  // namespace

// ---- Texture1 --------------------------------------------------------------------------------

Texture1::Texture1(Target target, TargetBinding targetBinding, InternalFormat format, std::size_t width,
                   bool allLevels)
    : Texture(target, targetBinding, format, width, 1, 1) {
  // The test uses the size as given, before any level is defined, so a refused width costs no
  // texture storage.
  if (NeedsPowerOfTwo() && !PowerOfTwo(width))
    VEXA_THROW("Texture1::ctor hardware only supports power of two textures");
  // The GL calls below address whatever texture is bound to target_, not objectID_ directly. The
  // scope therefore has to live until the filter and wrap modes are set.
  TextureBindingScope binding(target_, getBoundID(), objectID_);
  const int glInternal = static_cast<int>(InternalFormat2GL(format));
  int w = static_cast<int>(width);
  // Width 8 gives levels 0 to 3 with widths 8, 4, 2 and 1; width 5 gives 5, 2 and 1. The test
  // comes after the upload call, so level 0 is defined in any case, and it is the only one when
  // allLevels is false.
  for (int level = 0;; ++level) {
    // With null data GL reserves the level and leaves its texels undefined. The format still
    // matters, since GL checks it against the internal format, for instance for depth textures.
    VEXA_GL(TexImage1D, target_, level, glInternal, w, 0, getGLFormat(format), GL_UNSIGNED_BYTE, nullptr);
    w >>= 1;
    if (!allLevels || w == 0) break;
  }
  // GL's own default for minification samples mipmaps, which would leave a texture with level 0
  // alone incomplete. Nearest filtering works with or without the further levels.
  setFilter(FILTER_NEAREST, FILTER_NEAREST);
  setWrap(ClampMode());
}

// Changes the texture bound to target_, so this texture has to be bound first; the constructor
// calls it inside its binding scope.
void Texture1::setWrap(WrapMode s) {
  VEXA_GL(TexParameteri, target_, GL_TEXTURE_WRAP_S, static_cast<int>(WrapMode2GL(s)));
}

void Texture1::subImage(int level, int xoffset, std::size_t width, Format format, Type type, const void* data,
                        const PixelUnpackParameters& unpack) {
  const RegionExtent extents[] = {{"width", width, width_, false}};
  // The region is checked before any pixel store state is touched, so a refused upload leaves the
  // context as it was. The offset is not part of this check.
  internal::CheckRegion("subimage", level, extents, 1);
  // Has to precede apply(): the scope confines the caller's unpack settings to this one upload,
  // and later transfers see the previous ones.
  ClientPixelStoreScope store;
  unpack.apply();
  VEXA_GL(TexSubImage1D, target_, level, xoffset, static_cast<int>(width), Format2GL(format), Type2GL(type),
          data);
}

void Texture1::subImage(int level, int xoffset, std::size_t width, Format format, Type type, Buffer* pbo,
                        std::size_t offset, const PixelUnpackParameters& unpack) {
  const RegionExtent extents[] = {{"width", width, width_, false}};
  internal::CheckRegion("subimage", level, extents, 1);
  internal::CheckPixelBuffer(*pbo, offset);
  ClientPixelStoreScope store;
  unpack.apply();
  // The conversion comes before the binding scope, which receives only the buffer: the buffer has
  // to be an unpack buffer by the time it is bound, or TexSubImage1D would take the offset for a
  // client address.
  if (pbo->target() != GL_PIXEL_UNPACK_BUFFER) pbo->convertToUnpackBuffer();
  BufferBindingScope binding(*pbo);
  VEXA_GL(TexSubImage1D, target_, level, xoffset, static_cast<int>(width), Format2GL(format), Type2GL(type),
          OffsetPointer(offset));
}

// Takes raw GL enums and reads with whatever pack state the context has, unlike the buffer
// overload, which sets its own alignment. The texture must be bound, and out must have room for
// the whole level.
void Texture1::getPixelData(void* out, int level, unsigned int glFormat, unsigned int glType) const {
  VEXA_GL(GetTexImage, target_, level, glFormat, glType, out);
}

void Texture1::getPixelData(Buffer* pbo, int offset, int level, unsigned int glFormat,
                            unsigned int glType) const {
  // GL refuses transfers into a buffer that is mapped, so the caller has to unmap it first.
  if (pbo->isMapped()) VEXA_THROW("Pixel Buffer Object cannot be memory mapped during data transfer");
  // The tight packing holds for this read only.
  ClientPixelStoreScope store;
  VEXA_GL(PixelStorei, GL_PACK_ALIGNMENT, 1);
  // GetTexImage writes to the buffer bound as pack buffer. A buffer last used for uploads is
  // switched over here, before it is bound.
  if (pbo->target() != GL_PIXEL_PACK_BUFFER) pbo->convertToPackBuffer();
  BufferBindingScope binding(*pbo);
  VEXA_GL(GetTexImage, target_, level, glFormat, glType, OffsetPointer(static_cast<std::size_t>(offset)));
}

// Copies a run of pixels from the current read framebuffer, starting at window position (x, y),
// into the bound texture from xoffset on. No client memory or pixel buffer takes part.
void Texture1::copyTexSubImage(int level, int xoffset, int x, int y, std::size_t width) {
  const RegionExtent extents[] = {{"width", width, width_, false}};
  internal::CheckRegion("copySubimage", level, extents, 1);
  VEXA_GL(CopyTexSubImage1D, target_, level, xoffset, x, y, static_cast<int>(width));
}

std::size_t Texture1::pixelDataSize(int level, Format format, Type type) const {
  // A negative level counts as the base level instead of wrapping to a huge unsigned number.
  const unsigned int lvl = level < 0 ? 0u : static_cast<unsigned int>(level);
  // A level is a single row, so no padding is added, in line with the alignment of 1 in the buffer
  // read-back. Four float channels at width 16 make 4 * 4 * 16 = 256 bytes.
  return Channels(format) * ComponentBytes(type) * width(lvl);
}

// ---- Texture2 --------------------------------------------------------------------------------

Texture2::Texture2(Target target, TargetBinding targetBinding, InternalFormat format, std::size_t width,
                   std::size_t height, bool allLevels, void* clientStorage, Type type)
    : Texture(target, targetBinding, format, width, height, 1), clientStorage_(clientStorage) {
  // Odd sizes are refused only if the context lacks both general non-power-of-two support and
  // rectangle textures.
  if (NeedsPowerOfTwo() && !internal::CurrentManager().isSupported(GL_ARB_TEXTURE_RECTANGLE) &&
      (!PowerOfTwo(width) || !PowerOfTwo(height))) {
    VEXA_THROW("Texture2::ctor hardware only supports power of two textures");
  }
  TextureBindingScope binding(target_, getBoundID(), objectID_);
  // With Apple client storage GL may use the caller's memory as the texture's storage instead of
  // copying it. That memory therefore has to stay valid and in place for as long as the texture
  // uses it.
  if (clientStorage != nullptr) {
    if (!internal::CurrentManager().isSupported(GL_APPLE_CLIENT_STORAGE)) {
      VEXA_THROW("ExtensionManager::Instance()->isSupported(GL_APPLE_CLIENT_STORAGE)");
    }
    VEXA_GL(TexParameteri, target_, GL_TEXTURE_STORAGE_HINT_APPLE, GL_STORAGE_CACHED_APPLE);
    // TexImage2D consults this flag when it is called, so it must be on before the levels are
    // defined.
    VEXA_GL(PixelStorei, GL_UNPACK_CLIENT_STORAGE_APPLE, 1);
  }
  // TYPE_NONE means that the caller named no pixel type; Texture1DArray relies on this. Unsigned
  // bytes are then used.
  const unsigned int pixelType = type == TYPE_NONE ? GL_UNSIGNED_BYTE : Type2GL(type);
  const int glInternal = static_cast<int>(InternalFormat2GL(format));
  std::vector<int> extents = {static_cast<int>(width), static_cast<int>(height)};
  // For a 1D array the second extent is the layer count and must not be halved. A width of 4 with
  // 5 layers gives the levels 4x5, 2x5 and 1x5.
  const std::vector<bool> layers = {false, target_ == GL_TEXTURE_1D_ARRAY};
  for (int level = 0;; ++level) {
    VEXA_GL(TexImage2D, target_, level, glInternal, extents[0], extents[1], 0, getGLFormat(format), pixelType,
            clientStorage);
    // NextLevel shrinks extents in place, ready for the next round. With allLevels false the loop
    // stops after level 0 and the shrunken sizes go unused.
    if (!NextLevel(extents, layers) || !allLevels) break;
  }
  setFilter(FILTER_NEAREST, FILTER_NEAREST);
  // Must come while the binding scope is alive, because setWrap throws for a texture that is not
  // bound.
  setWrap(ClampMode(), ClampMode());
  if (clientStorage != nullptr) {
    VEXA_GL(TexParameteri, target_, GL_TEXTURE_STORAGE_HINT_APPLE, GL_STORAGE_PRIVATE_APPLE);
    // The flag belongs to the context and not to this texture. Left on, it would make later
    // uploads of other textures refer to client memory as well.
    VEXA_GL(PixelStorei, GL_UNPACK_CLIENT_STORAGE_APPLE, 0);
  }
}

void Texture2::setWrap(WrapMode s, WrapMode t) {
  // TexParameteri would otherwise silently change whichever texture is bound to the target.
  if (!isBound()) VEXA_THROW("Texture must be enabled (bound & active)");
  VEXA_GL(TexParameteri, target_, GL_TEXTURE_WRAP_S, static_cast<int>(WrapMode2GL(s)));
  VEXA_GL(TexParameteri, target_, GL_TEXTURE_WRAP_T, static_cast<int>(WrapMode2GL(t)));
}

void Texture2::subImage(int level, int xoffset, int yoffset, std::size_t width, std::size_t height,
                        Format format, Type type, const void* data, const PixelUnpackParameters& unpack) {
  const RegionExtent extents[] = {{"width", width, width_, false}, {"height", height, height_, false}};
  // Both sizes are checked against the texture's own before the unpack state changes. The texture
  // itself is not bound here, so the caller must have done that.
  internal::CheckRegion("subimage", level, extents, 2);
  ClientPixelStoreScope store;
  unpack.apply();
  VEXA_GL(TexSubImage2D, target_, level, xoffset, yoffset, static_cast<int>(width), static_cast<int>(height),
          Format2GL(format), Type2GL(type), data);
}

void Texture2::subImage(int level, int xoffset, int yoffset, std::size_t width, std::size_t height,
                        Format format, Type type, Buffer* pbo, std::size_t offset,
                        const PixelUnpackParameters& unpack) {
  const RegionExtent extents[] = {{"width", width, width_, false}, {"height", height, height_, false}};
  internal::CheckRegion("subimage", level, extents, 2);
  internal::CheckPixelBuffer(*pbo, offset);
  ClientPixelStoreScope store;
  unpack.apply();
  // Same order as in Texture1: switch the buffer to unpack use, then bind it, then pass the offset
  // in place of a client pointer.
  if (pbo->target() != GL_PIXEL_UNPACK_BUFFER) pbo->convertToUnpackBuffer();
  BufferBindingScope binding(*pbo);
  VEXA_GL(TexSubImage2D, target_, level, xoffset, yoffset, static_cast<int>(width), static_cast<int>(height),
          Format2GL(format), Type2GL(type), OffsetPointer(offset));
}

// Reads a whole level into client memory. The buffer has to hold pixelDataSize bytes for the same
// level, format, type and alignment; the size method without an alignment is large enough for each
// allowed one.
void Texture2::getPixelData(void* out, int level, Format format, Type type, unsigned int rowAlignment) const {
  if (!isBound()) VEXA_THROW("Texture must be bound");
  // GetTexImage does not accept colour indices as a format, so the request is stopped before GL
  // sees it.
  if (format == FORMAT_COLOR_INDEX) VEXA_THROW("COLOR_INDEX not allowed here!");
  RequireAlignment(rowAlignment);
  ClientPixelStoreScope store;
  VEXA_GL(PixelStorei, GL_PACK_ALIGNMENT, static_cast<int>(rowAlignment));
  VEXA_GL(GetTexImage, target_, level, Format2GL(format), Type2GL(type), out);
}

// The data lands in the buffer from offset on, so the buffer needs offset plus the padded level
// size in bytes. All checks run before the pack state or the buffer's target is changed.
void Texture2::getPixelData(Buffer* pbo, std::size_t offset, int level, Format format, Type type,
                            unsigned int rowAlignment) const {
  if (!isBound()) VEXA_THROW("Texture must be bound");
  if (pbo->isMapped()) VEXA_THROW("Pixel Buffer Object cannot be memory mapped during data transfer");
  if (format == FORMAT_COLOR_INDEX) VEXA_THROW("COLOR_INDEX not allowed here!");
  RequireAlignment(rowAlignment);
  ClientPixelStoreScope store;
  VEXA_GL(PixelStorei, GL_PACK_ALIGNMENT, static_cast<int>(rowAlignment));
  if (pbo->target() != GL_PIXEL_PACK_BUFFER) pbo->convertToPackBuffer();
  BufferBindingScope binding(*pbo);
  VEXA_GL(GetTexImage, target_, level, Format2GL(format), Type2GL(type), OffsetPointer(offset));
}

void Texture2::copyTexSubImage(int level, int xoffset, int yoffset, int x, int y, std::size_t width,
                               std::size_t height) {
  const RegionExtent extents[] = {{"width", width, width_, false}, {"height", height, height_, false}};
  internal::CheckRegion("copySubimage", level, extents, 2);
  VEXA_GL(CopyTexSubImage2D, target_, level, xoffset, yoffset, x, y, static_cast<int>(width),
          static_cast<int>(height));
}

// Sized for the widest alignment, because the caller has not said which one the read will use. A
// row of 9 bytes becomes 16 at alignment 8 but 12 at alignment 4, so the result may exceed what is
// written.
std::size_t Texture2::pixelDataSize(int level, Format format, Type type) const {
  return pixelDataSize(level, format, type, kWidestAlignment);
}

std::size_t Texture2::pixelDataSize(int level, Format format, Type type, unsigned int rowAlignment) const {
  RequireAlignment(rowAlignment);
  const unsigned int lvl = level < 0 ? 0u : static_cast<unsigned int>(level);
  // The width and height are those of the requested level, and padding applies to each row. A 3x3
  // level with 3 one-byte channels at alignment 4 needs 12 * 3 = 36 bytes.
  return PaddedSize(Channels(format) * ComponentBytes(type) * width(lvl), height(lvl), 1, rowAlignment);
}

// ---- Texture3 --------------------------------------------------------------------------------

Texture3::Texture3(Target target, TargetBinding targetBinding, InternalFormat format, std::size_t width,
                   std::size_t height, std::size_t depth, bool allLevels)
    : Texture(target, targetBinding, format, width, height, depth) {
  RequireTexture3D();
  if (NeedsPowerOfTwo() && (!PowerOfTwo(width) || !PowerOfTwo(height) || !PowerOfTwo(depth))) {
    VEXA_THROW("Texture3::ctor hardware only supports power of two textures");
  }
  TextureBindingScope binding(target_, getBoundID(), objectID_);
  const int glInternal = static_cast<int>(InternalFormat2GL(format));
  std::vector<int> extents = {static_cast<int>(width), static_cast<int>(height), static_cast<int>(depth)};
  // A 2D array keeps its layers: 4x2 with 6 layers gives 4x2x6, 2x1x6 and 1x1x6. A 3D texture
  // halves its depth as well, so 4x2x6 gives 4x2x6, 2x1x3 and 1x1x1.
  const std::vector<bool> layers = {false, false, target_ == GL_TEXTURE_2D_ARRAY};
  for (int level = 0;; ++level) {
    VEXA_GL(TexImage3D, target_, level, glInternal, extents[0], extents[1], extents[2], 0,
            getGLFormat(format), GL_UNSIGNED_BYTE, nullptr);
    if (!NextLevel(extents, layers) || !allLevels) break;
  }
  setFilter(FILTER_NEAREST, FILTER_NEAREST);
  setWrap(ClampMode(), ClampMode(), ClampMode());
}

// Defines just the one level named by the caller and fills it from data, instead of reserving a
// chain. The internal format says how GL stores the texels, dataFormat and type how the source is
// laid out; GL converts between them.
Texture3::Texture3(Target target, TargetBinding targetBinding, InternalFormat format, int level,
                   std::size_t width, std::size_t height, std::size_t depth, Format dataFormat, Type type,
                   const void* data, const PixelUnpackParameters& unpack)
    : Texture(target, targetBinding, format, width, height, depth) {
  RequireTexture3D();
  if (NeedsPowerOfTwo() && (!PowerOfTwo(width) || !PowerOfTwo(height) || !PowerOfTwo(depth))) {
    VEXA_THROW("Texture3::ctor hardware only supports power of two textures");
  }
  TextureBindingScope binding(target_, getBoundID(), objectID_);
  {
    // The inner block ends the unpack settings right after the upload, while the texture stays
    // bound for the filter and wrap calls.
    ClientPixelStoreScope store;
    unpack.apply();
    VEXA_GL(TexImage3D, target_, level, static_cast<int>(InternalFormat2GL(format)), static_cast<int>(width),
            static_cast<int>(height), static_cast<int>(depth), 0, Format2GL(dataFormat), Type2GL(type), data);
  }
  setFilter(FILTER_NEAREST, FILTER_NEAREST);
  setWrap(ClampMode(), ClampMode(), ClampMode());
}

// r is the wrap mode along the third axis. As in Texture1, the call changes the bound texture
// without checking that it is this one.
void Texture3::setWrap(WrapMode s, WrapMode t, WrapMode r) {
  VEXA_GL(TexParameteri, target_, GL_TEXTURE_WRAP_S, static_cast<int>(WrapMode2GL(s)));
  VEXA_GL(TexParameteri, target_, GL_TEXTURE_WRAP_T, static_cast<int>(WrapMode2GL(t)));
  VEXA_GL(TexParameteri, target_, GL_TEXTURE_WRAP_R, static_cast<int>(WrapMode2GL(r)));
}

// zoffset and depth select slices of a 3D texture or layers of a 2D array. The source holds the
// images one after another, in the layout that unpack describes.
void Texture3::subImage(int level, int xoffset, int yoffset, int zoffset, std::size_t width,
                        std::size_t height, std::size_t depth, Format format, Type type, const void* data,
                        const PixelUnpackParameters& unpack) {
  const RegionExtent extents[] = {
      {"width", width, width_, true}, {"height", height, height_, false}, {"depth", depth, depth_, true}};
  internal::CheckRegion("subimage", level, extents, 3);
  ClientPixelStoreScope store;
  unpack.apply();
  VEXA_GL(TexSubImage3D, target_, level, xoffset, yoffset, zoffset, static_cast<int>(width),
          static_cast<int>(height), static_cast<int>(depth), Format2GL(format), Type2GL(type), data);
}

void Texture3::subImage(int level, int xoffset, int yoffset, int zoffset, std::size_t width,
                        std::size_t height, std::size_t depth, Format format, Type type, Buffer* pbo,
                        std::size_t offset, const PixelUnpackParameters& unpack) {
  const RegionExtent extents[] = {
      {"width", width, width_, true}, {"height", height, height_, false}, {"depth", depth, depth_, true}};
  internal::CheckRegion("subimage", level, extents, 3);
  internal::CheckPixelBuffer(*pbo, offset);
  ClientPixelStoreScope store;
  unpack.apply();
  // Conversion before binding, as in the other families; the offset below is meaningful only while
  // this buffer is bound for unpacking.
  if (pbo->target() != GL_PIXEL_UNPACK_BUFFER) pbo->convertToUnpackBuffer();
  BufferBindingScope binding(*pbo);
  VEXA_GL(TexSubImage3D, target_, level, xoffset, yoffset, zoffset, static_cast<int>(width),
          static_cast<int>(height), static_cast<int>(depth), Format2GL(format), Type2GL(type),
          OffsetPointer(offset));
}

// All slices or layers of the level are written one after another, each row padded to
// rowAlignment. The texture must be bound by the caller.
void Texture3::getPixelData(void* out, int level, Format format, Type type, unsigned int rowAlignment) const {
  if (format == FORMAT_COLOR_INDEX) VEXA_THROW("COLOR_INDEX not allowed here!");
  RequireAlignment(rowAlignment);
  ClientPixelStoreScope store;
  VEXA_GL(PixelStorei, GL_PACK_ALIGNMENT, static_cast<int>(rowAlignment));
  VEXA_GL(GetTexImage, target_, level, Format2GL(format), Type2GL(type), out);
}

void Texture3::getPixelData(Buffer* pbo, int offset, int level, Format format, Type type,
                            unsigned int rowAlignment) const {
  if (pbo->isMapped()) VEXA_THROW("Pixel Buffer Object cannot be memory mapped during data transfer");
  RequireAlignment(rowAlignment);
  ClientPixelStoreScope store;
  VEXA_GL(PixelStorei, GL_PACK_ALIGNMENT, static_cast<int>(rowAlignment));
  if (pbo->target() != GL_PIXEL_PACK_BUFFER) pbo->convertToPackBuffer();
  BufferBindingScope binding(*pbo);
  VEXA_GL(GetTexImage, target_, level, Format2GL(format), Type2GL(type),
          OffsetPointer(static_cast<std::size_t>(offset)));
}

// The framebuffer supplies a flat rectangle, so one call fills part of a single slice or layer,
// the one at zoffset. That is why only width and height are checked.
void Texture3::copyTexSubImage(int level, int xoffset, int yoffset, int zoffset, int x, int y,
                               std::size_t width, std::size_t height) {
  const RegionExtent extents[] = {{"width", width, width_, false}, {"height", height, height_, false}};
  internal::CheckRegion("copySubimage", level, extents, 2);
  VEXA_GL(CopyTexSubImage3D, target_, level, xoffset, yoffset, zoffset, x, y, static_cast<int>(width),
          static_cast<int>(height));
}

std::size_t Texture3::pixelDataSize(int level, Format format, Type type) const {
  return pixelDataSize(level, format, type, kWidestAlignment);
}

std::size_t Texture3::pixelDataSize(int level, Format format, Type type, unsigned int rowAlignment) const {
  RequireAlignment(rowAlignment);
  const unsigned int lvl = level < 0 ? 0u : static_cast<unsigned int>(level);
  // PaddedSize multiplies by the number of images last: 2x2x2 with 3 one-byte channels at
  // alignment 4 has 6-byte rows padded to 8, so 8 * 2 * 2 = 32 bytes.
  return PaddedSize(Channels(format) * ComponentBytes(type) * width(lvl), height(lvl), depth(lvl),
                    rowAlignment);
}

// ---- Concrete textures -----------------------------------------------------------------------

Texture1D::Texture1D(InternalFormat format, std::size_t width, bool allLevels)
    : Texture1(TARGET_1D, TARGET_BINDING_1D, format, width, allLevels) {}

Texture2D::Texture2D(InternalFormat format, std::size_t width, std::size_t height, bool allLevels,
                     void* clientStorage, Type type)
    : Texture2(TARGET_2D, TARGET_BINDING_2D, format, width, height, allLevels, clientStorage, type) {}

// Rectangle textures have no mipmaps in GL, hence the fixed false for allLevels.
TextureRECT::TextureRECT(InternalFormat format, std::size_t width, std::size_t height, void* clientStorage,
                         Type type)
    : Texture2(TARGET_RECTANGLE, TARGET_BINDING_RECTANGLE, format, width, height, false, clientStorage,
               type) {}

bool TextureRECT::IsSupported() { return internal::CurrentManager().isSupported(GL_ARB_TEXTURE_RECTANGLE); }

// The layers travel as the height of Texture2, whose constructor recognises the target and keeps
// them constant over the levels. The null pointer leaves client storage out of play.
Texture1DArray::Texture1DArray(InternalFormat format, std::size_t width, std::size_t layers, bool allLevels)
    : Texture2(TARGET_1D_ARRAY, TARGET_BINDING_1D_ARRAY, format, width, layers, allLevels, nullptr,
               TYPE_NONE) {}

// The level is ignored. The layer count was handed over as the height, so it is not what this
// returns.
std::size_t Texture1DArray::depth(unsigned int) const { return depth_; }

Texture3D::Texture3D(InternalFormat format, std::size_t width, std::size_t height, std::size_t depth,
                     bool allLevels)
    : Texture3(TARGET_3D, TARGET_BINDING_3D, format, width, height, depth, allLevels) {}

// Uploads one level at construction; further levels are not defined here.
Texture3D::Texture3D(InternalFormat format, int level, std::size_t width, std::size_t height,
                     std::size_t depth, Format dataFormat, Type type, const void* data,
                     const PixelUnpackParameters& unpack)
    : Texture3(TARGET_3D, TARGET_BINDING_3D, format, level, width, height, depth, dataFormat, type, data,
               unpack) {}

bool Texture3D::IsSupported() { return internal::CurrentManager().supportsTexture3D(); }

Texture2DArray::Texture2DArray(InternalFormat format, std::size_t width, std::size_t height,
                               std::size_t layers, bool allLevels)
    : Texture3(TARGET_2D_ARRAY, TARGET_BINDING_2D_ARRAY, format, width, height, layers, allLevels) {}

// The layer count is the same at each level, which matches the constructor of Texture3 leaving the
// third extent unhalved for this target.
std::size_t Texture2DArray::depth(unsigned int) const { return depth_; }

}  // namespace Vexa::OGL
