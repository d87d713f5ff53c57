// The texture base: enumeration tables and their translations, extents, sampling parameters and
// the saved pixel-transfer alignment.
#include "vexa_ogl/ogl/Texture.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "vexa_ogl/ogl/internal/GLCall.h"

namespace Vexa::OGL {

namespace {

// What the class knows of one internal format. A row has no enumerator in it: its position in the
// table is the InternalFormat value.
struct InternalFormatRow {
  unsigned int gl;
  unsigned int channels;
  unsigned int bytes;  // per component; 0 where components are not whole bytes
};

// The order must be that of Texture::InternalFormat, since lookups index by enumerator and the
// reverse search returns the position it finds. Formats without a stated size, such as GL_RGBA,
// count as one byte per component. A constant may appear only once, or the later row could not be
// reached from its constant.
constexpr InternalFormatRow kInternalFormats[] = {
    {GL_ALPHA, 1, 1},
    {GL_ALPHA4, 1, 0},
    {GL_ALPHA8, 1, 1},
    {GL_ALPHA12, 1, 0},
    {GL_ALPHA16, 1, 2},
    {GL_LUMINANCE, 1, 1},
    {GL_LUMINANCE4, 1, 0},
    {GL_LUMINANCE8, 1, 1},
    {GL_LUMINANCE12, 1, 0},
    {GL_LUMINANCE16, 1, 2},
    {GL_LUMINANCE_ALPHA, 2, 1},
    {GL_LUMINANCE4_ALPHA4, 2, 0},
    {GL_LUMINANCE6_ALPHA2, 2, 0},
    {GL_LUMINANCE8_ALPHA8, 2, 1},
    {GL_LUMINANCE12_ALPHA4, 2, 0},
    {GL_LUMINANCE12_ALPHA12, 2, 0},
    {GL_LUMINANCE16_ALPHA16, 2, 2},
    {GL_INTENSITY, 1, 1},
    {GL_INTENSITY4, 1, 0},
    {GL_INTENSITY8, 1, 1},
    {GL_INTENSITY12, 1, 0},
    {GL_INTENSITY16, 1, 2},
    {GL_R3_G3_B2, 3, 0},
    {GL_RED, 1, 1},
    {GL_R16, 1, 2},
    {GL_R16F, 1, 2},
    {GL_R32F, 1, 4},
    {GL_RG, 2, 1},
    {GL_RG16, 2, 2},
    {GL_RG16F, 2, 2},
    {GL_RG32F, 2, 4},
    {GL_RGB, 3, 1},
    {GL_RGB4, 3, 0},
    {GL_RGB5, 3, 0},
    {GL_RGB8, 3, 1},
    {GL_RGB10, 3, 0},
    {GL_RGB12, 3, 0},
    {GL_RGB16, 3, 2},
    {GL_RGBA, 4, 1},
    {GL_RGBA2, 4, 0},
    {GL_RGBA4, 4, 0},
    {GL_RGB5_A1, 4, 0},
    {GL_RGBA8, 4, 1},
    {GL_RGB10_A2, 4, 0},
    {GL_RGBA12, 4, 0},
    {GL_RGBA16, 4, 2},
    {GL_RGBA32F, 4, 4},
    {GL_RGB32F, 3, 4},
    {GL_ALPHA_FLOAT32_APPLE, 1, 4},
    {GL_INTENSITY_FLOAT32_APPLE, 1, 4},
    {GL_LUMINANCE_FLOAT32_APPLE, 1, 4},
    {GL_LUMINANCE_ALPHA_FLOAT32_APPLE, 2, 4},
    {GL_RGBA16F, 4, 2},
    {GL_RGB16F, 3, 2},
    {GL_ALPHA_FLOAT16_APPLE, 1, 2},
    {GL_INTENSITY_FLOAT16_APPLE, 1, 2},
    {GL_LUMINANCE_FLOAT16_APPLE, 1, 2},
    {GL_LUMINANCE_ALPHA_FLOAT16_APPLE, 2, 2},
};
// Compares the row count with the last enumerator plus one, 58 on both sides. It catches a row
// added or dropped on one side, but two swapped rows still compile.
static_assert(std::size(kInternalFormats) == Texture::INTERNAL_FORMAT_LUMINANCE_ALPHA16F + 1);

// In the order of Texture::Format, and parallel to kFormatChannels below: a new format needs an
// entry at the same position in both.
constexpr unsigned int kFormats[] = {GL_COLOR_INDEX, GL_RED,  GL_GREEN,     GL_BLUE,
                                     GL_ALPHA,       GL_RG,   GL_RGB,       GL_BGR,
                                     GL_RGBA,        GL_BGRA, GL_LUMINANCE, GL_LUMINANCE_ALPHA};
// Components per pixel by Format value. FORMAT_BGRA is 9, and entry 9 holds 4; FORMAT_RG is 5, and
// entry 5 holds 2.
constexpr unsigned int kFormatChannels[] = {1, 1, 1, 1, 1, 2, 3, 3, 4, 4, 1, 2};
static_assert(std::size(kFormats) == Texture::FORMAT_LUMINANCE_ALPHA + 1);
static_assert(std::size(kFormatChannels) == std::size(kFormats));

// In the order of Texture::Type. TYPE_NONE is -1 and has no entry, so translating it throws; a
// caller has to replace it before asking for a constant.
constexpr unsigned int kTypes[] = {GL_UNSIGNED_BYTE,
                                   GL_BYTE,
                                   GL_BITMAP,
                                   GL_UNSIGNED_SHORT,
                                   GL_SHORT,
                                   GL_UNSIGNED_INT,
                                   GL_INT,
                                   GL_FLOAT,
                                   GL_UNSIGNED_BYTE_3_3_2,
                                   GL_UNSIGNED_BYTE_2_3_3_REV,
                                   GL_UNSIGNED_SHORT_5_6_5,
                                   GL_UNSIGNED_SHORT_5_6_5_REV,
                                   GL_UNSIGNED_SHORT_4_4_4_4,
                                   GL_UNSIGNED_SHORT_4_4_4_4_REV,
                                   GL_UNSIGNED_SHORT_5_5_5_1,
                                   GL_UNSIGNED_SHORT_1_5_5_5_REV,
                                   GL_UNSIGNED_INT_8_8_8_8,
                                   GL_UNSIGNED_INT_8_8_8_8_REV,
                                   GL_UNSIGNED_INT_10_10_10_2,
                                   GL_UNSIGNED_INT_2_10_10_10_REV,
                                   GL_HALF_FLOAT};
static_assert(std::size(kTypes) == Texture::TYPE_HALF_FLOAT + 1);

// In the order of Texture::Filter. The first two entries sample one level only; the other four
// choose among mipmap levels.
constexpr unsigned int kFilters[] = {GL_NEAREST,
                                     GL_LINEAR,
                                     GL_NEAREST_MIPMAP_NEAREST,
                                     GL_LINEAR_MIPMAP_NEAREST,
                                     GL_NEAREST_MIPMAP_LINEAR,
                                     GL_LINEAR_MIPMAP_LINEAR};
constexpr unsigned int kWrapModes[] = {GL_CLAMP, GL_CLAMP_TO_BORDER, GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT,
                                       GL_REPEAT};
// Targets and kTargetBindings share one order, so equal indices name a target and the query for
// what is bound to it: index 5 gives GL_TEXTURE_RECTANGLE and GL_TEXTURE_BINDING_RECTANGLE.
constexpr unsigned int kTargets[] = {GL_TEXTURE_1D,       GL_TEXTURE_2D,       GL_TEXTURE_3D,
                                     GL_TEXTURE_1D_ARRAY, GL_TEXTURE_2D_ARRAY, GL_TEXTURE_RECTANGLE};
constexpr unsigned int kTargetBindings[] = {GL_TEXTURE_BINDING_1D,       GL_TEXTURE_BINDING_2D,
                                            GL_TEXTURE_BINDING_3D,       GL_TEXTURE_BINDING_1D_ARRAY,
                                            GL_TEXTURE_BINDING_2D_ARRAY, GL_TEXTURE_BINDING_RECTANGLE};
// Eight pack modes, then the eight unpack modes in the same order, as in Texture::PixelStoreMode.
// An unpack mode is therefore its pack counterpart plus 8: alignment is at 7 and at 15.
constexpr unsigned int kPixelStoreModes[] = {
    GL_PACK_SWAP_BYTES,    GL_PACK_LSB_FIRST,   GL_PACK_ROW_LENGTH,    GL_PACK_IMAGE_HEIGHT,
    GL_PACK_SKIP_PIXELS,   GL_PACK_SKIP_ROWS,   GL_PACK_SKIP_IMAGES,   GL_PACK_ALIGNMENT,
    GL_UNPACK_SWAP_BYTES,  GL_UNPACK_LSB_FIRST, GL_UNPACK_ROW_LENGTH,  GL_UNPACK_IMAGE_HEIGHT,
    GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_IMAGES, GL_UNPACK_ALIGNMENT};

// One translation pair over a table: index to constant and back.
template <class Enum, std::size_t N>
unsigned int ToGL(const unsigned int (&table)[N], Enum value, const char* message) {
  // The signed 64-bit index keeps a negative enumerator negative, so -1 fails the first test
  // instead of becoming a huge unsigned position. A value equal to N is already out of range.
  const auto index = static_cast<long long>(value);
  if (index < 0 || index >= static_cast<long long>(N)) VEXA_THROW(message);
  return table[index];
}

// A linear search whose distance from the start of the table is the enumerator. GL_BGRA is found
// at position 9 of kFormats and comes back as FORMAT_BGRA. The cast is valid only while table and
// enumeration have the same order.
template <class Enum, std::size_t N>
Enum FromGL(const unsigned int (&table)[N], unsigned int value, const char* message) {
  const auto found = std::find(std::begin(table), std::end(table), value);
  if (found == std::end(table)) VEXA_THROW(message);
  return static_cast<Enum>(found - std::begin(table));
}

constexpr const char* kInternalFormatMessage = "!\"InternalFormat enums are not all properly translated.\"";
constexpr const char* kSizedMessage = "InternalFormat enums are not all properly sized.";
constexpr const char* kTargetMessage = "!\"Target enums are not all properly translated.\"";
constexpr const char* kAlignmentMessage = "Invalid row byte alignment (must be of 1, 2, 4, or 8).";

// The checked lookup behind Channels and SizeInBytes. A value cast from an arbitrary integer
// throws here rather than reading outside the table.
const InternalFormatRow& FormatRow(Texture::InternalFormat format) {
  const auto index = static_cast<long long>(format);
  if (index < 0 || index >= static_cast<long long>(std::size(kInternalFormats))) VEXA_THROW(kSizedMessage);
  return kInternalFormats[index];
}

// The product, or a clear failure where it would not fit a size.
std::size_t Multiply(std::size_t a, std::size_t b) {
  // Dividing the limit avoids forming the product that would wrap. The test for zero protects the
  // division; a zero factor then gives a product of 0.
  if (b != 0 && a > std::numeric_limits<std::size_t>::max() / b) VEXA_THROW("Texture size overflows");
  return a * b;
}

// The caller gets no chance to pop what a failed push-and-set pushed.
void PopAfterFailure() {
  // Called while another exception is being handled. A second failure is dropped so that the
  // caller can rethrow the first one, which tells the real cause.
  try {
    VEXA_GL(PopClientAttrib);
  } catch (...) {
  }
}

// These four are the row alignments OpenGL accepts. Callers check before they push, so a refused
// value leaves the client attribute stack as it was.
void CheckAlignment(unsigned int bytes) {
  if (bytes != 1 && bytes != 2 && bytes != 4 && bytes != 8) VEXA_THROW(kAlignmentMessage);
}

}  // namespace

// The range check of FormatRow is repeated here because a failed translation has its own message,
// different from that of a failed size lookup.
unsigned int Texture::InternalFormat2GL(InternalFormat value) {
  const auto index = static_cast<long long>(value);
  if (index < 0 || index >= static_cast<long long>(std::size(kInternalFormats)))
    VEXA_THROW(kInternalFormatMessage);
  return kInternalFormats[index].gl;
}

// Searches by hand because the table holds rows, not the plain constants that FromGL takes.
Texture::InternalFormat Texture::GL2InternalFormat(unsigned int value) {
  for (std::size_t i = 0; i < std::size(kInternalFormats); ++i) {
    if (kInternalFormats[i].gl == value) return static_cast<InternalFormat>(i);
  }
  VEXA_THROW(kInternalFormatMessage);
}

unsigned int Texture::Format2GL(Format value) {
  return ToGL(kFormats, value, "!\"Format enums are not all properly translated.\"");
}
Texture::Format Texture::GL2Format(unsigned int value) {
  return FromGL<Format>(kFormats, value, "!\"Format enums are not all properly translated.\"");
}
unsigned int Texture::Type2GL(Type value) {
  return ToGL(kTypes, value, "!\"Type enums are not all properly translated.\"");
}
Texture::Type Texture::GL2Type(unsigned int value) {
  return FromGL<Type>(kTypes, value, "!\"Type enums are not all properly translated.\"");
}
unsigned int Texture::Filter2GL(Filter value) {
  return ToGL(kFilters, value, "!\"Filter enums are not all properly translated.\"");
}
Texture::Filter Texture::GL2Filter(unsigned int value) {
  return FromGL<Filter>(kFilters, value, "!\"Filter enums are not all properly translated.\"");
}
unsigned int Texture::WrapMode2GL(WrapMode value) {
  return ToGL(kWrapModes, value, "!\"WrapMode enums are not all properly translated.\"");
}
Texture::WrapMode Texture::GL2WrapMode(unsigned int value) {
  return FromGL<WrapMode>(kWrapModes, value, "!\"WrapMode enums are not all properly translated.\"");
}
unsigned int Texture::Target2GL(Target value) { return ToGL(kTargets, value, kTargetMessage); }
Texture::Target Texture::GL2Target(unsigned int value) {
  return FromGL<Target>(kTargets, value, kTargetMessage);
}
unsigned int Texture::TargetBinding2GL(TargetBinding value) {
  return ToGL(kTargetBindings, value, kTargetMessage);
}
Texture::TargetBinding Texture::GL2TargetBinding(unsigned int value) {
  return FromGL<TargetBinding>(kTargetBindings, value, kTargetMessage);
}
unsigned int Texture::PixelStoreMode2GL(PixelStoreMode value) {
  return ToGL(kPixelStoreModes, value, "!\"PixelStoreMode enums are not all properly translated.\"");
}
Texture::PixelStoreMode Texture::GL2PixelStoreMode(unsigned int value) {
  return FromGL<PixelStoreMode>(kPixelStoreModes, value,
                                "!\"PixelStoreMode enums are not all properly translated.\"");
}

std::size_t Texture::Channels(InternalFormat format) { return FormatRow(format).channels; }

// Counts the components of client pixel data, whereas the other overload counts those of the
// stored texture. The two can differ for one texture: an RGB8 texture has 3 channels, and the
// GL_BGRA data it is uploaded with has 4.
std::size_t Texture::Channels(Format format) {
  const auto index = static_cast<long long>(format);
  if (index < 0 || index >= static_cast<long long>(std::size(kFormatChannels))) {
    VEXA_THROW("Format enums are not all properly sized.");
  }
  return kFormatChannels[index];
}

std::size_t Texture::SizeInBytes(InternalFormat format, std::size_t width, std::size_t height,
                                 std::size_t depth) {
  const InternalFormatRow& row = FormatRow(format);
  // A format such as GL_RGB10_A2 packs components of unequal bit widths, so bytes times channels
  // has no meaning for it. Without this test its size would come out as 0.
  if (row.bytes == 0) {
    VEXA_THROW(std::string("Texture::SizeInBytes Unknown color channels for format ") +
               VexaOGLTokenName(row.gl));
  }
  // Each step is checked for overflow. An RGBA16F texture of 64 x 32 x 1 gives 2 * 4 = 8, then
  // 512, then 16384 bytes. A zero extent gives 0.
  return Multiply(Multiply(Multiply(std::size_t{row.bytes} * row.channels, width), height), depth);
}

// Compares enumerator ranges, so the RED to R32F and RG to RG32F runs must stay contiguous in the
// enumeration. Everything else falls through to GL_BGRA, including one-channel alpha, luminance
// and intensity formats and three-channel RGB.
unsigned int Texture::getGLFormat(InternalFormat format) const {
  if (format >= INTERNAL_FORMAT_RED && format <= INTERNAL_FORMAT_R32F) return GL_RED;
  if (format >= INTERNAL_FORMAT_RG && format <= INTERNAL_FORMAT_RG32F) return GL_RG;
  return GL_BGRA;
}

// Both translations run in the base initializer, so an invalid target throws before a texture name
// exists. The body only obtains the name and gives the texture no storage. Once it has finished,
// an exception in a derived constructor still runs ~Texture, which releases the name.
Texture::Texture(Target target, TargetBinding targetBinding, InternalFormat format, std::size_t width,
                 std::size_t height, std::size_t depth)
    : Object(Target2GL(target), TargetBinding2GL(targetBinding)),
      internalFormat_(format),
      width_(width),
      height_(height),
      depth_(depth) {
  // Starts at 0, which OpenGL never hands out as a texture name, so a call that wrote nothing is
  // recognized below.
  unsigned int name = 0;
  VEXA_GL(GenTextures, 1, &name);
  if (name == 0) VEXA_THROW("Texture:: contructor failed to allocate new GPU texture resource");
  objectID_ = name;
}

// An exception leaving a destructor would end the program, so a failed deletion is dropped. The
// deletion goes to the context current at that moment.
Texture::~Texture() {
  try {
    if (objectID_ != 0) VEXA_GL(DeleteTextures, 1, &objectID_);
  } catch (...) {
  }
}

std::size_t Texture::LevelExtent(std::size_t extent, unsigned int level) {
  if (extent == 0) return 0;
  // Shifting by the full width of the type or more is undefined in C++. By then the extent would
  // have been halved to nothing anyway, so the answer is the minimum of 1.
  if (level >= std::numeric_limits<std::size_t>::digits) return 1;
  // Rounds down as OpenGL does for mipmap levels: an extent of 300 is 37 at level 3, and at level
  // 9 the shift gives 0, which is raised to 1.
  return std::max<std::size_t>(1, extent >> level);
}

std::size_t Texture::width(unsigned int level) const { return LevelExtent(width_, level); }

// A one-dimensional array keeps its layer count in height_, and layers are not halved from level
// to level.
std::size_t Texture::height(unsigned int level) const {
  if (target_ == GL_TEXTURE_1D_ARRAY) return height_;
  return LevelExtent(height_, level);
}

std::size_t Texture::depth(unsigned int level) const { return LevelExtent(depth_, level); }

// A negative sizeInBytes_ means not computed yet. If SizeInBytes throws, the field stays negative
// and the next call tries again and throws again. A size of 0 is a valid cached result.
std::size_t Texture::sizeInBytes() const {
  if (sizeInBytes_ < 0)
    sizeInBytes_ = static_cast<std::int64_t>(SizeInBytes(internalFormat_, width_, height_, depth_));
  return static_cast<std::size_t>(sizeInBytes_);
}

// OpenGL takes only the nearest and linear filters for magnification; a mipmap filter there is an
// OpenGL error. The minification filter is set first and stays set if the second step fails.
void Texture::setFilter(Filter minFilter, Filter magFilter) {
  VEXA_GL(TexParameteri, target_, GL_TEXTURE_MIN_FILTER, static_cast<int>(Filter2GL(minFilter)));
  VEXA_GL(TexParameteri, target_, GL_TEXTURE_MAG_FILTER, static_cast<int>(Filter2GL(magFilter)));
}

void Texture::setBorderColor(const float* rgba) {
  VEXA_GL(TexParameterfv, target_, GL_TEXTURE_BORDER_COLOR, rgba);
}

// With this on, the driver rebuilds the smaller levels whenever the base level is changed.
void Texture::enableAutoMIPGeneration(bool on) {
  VEXA_GL(TexParameteri, target_, GL_GENERATE_MIPMAP, on ? 1 : 0);
}

// The parameter came with OpenGL 1.4, so 1.3 gives false, 1.4 gives true, and 2.0 passes through
// the second clause although its minor version is below 4.
bool Texture::SupportsAutoMIPGeneration() {
  const ExtensionManager& manager = internal::CurrentManager();
  return (manager.majorVersion() == 1 && manager.minorVersion() >= 4) || manager.majorVersion() >= 2;
}

// One-, two- and three-dimensional targets are accepted without asking the context. Rectangle and
// array targets depend on an extension, so a context must be current for them. Other targets, cube
// maps among them, give false.
bool Texture::IsTargetSupported(unsigned int glTarget) {
  switch (glTarget) {
    case GL_TEXTURE_1D:
    case GL_TEXTURE_2D:
    case GL_TEXTURE_3D:
      return true;
    case GL_TEXTURE_RECTANGLE:
      return internal::CurrentManager().isSupported(GL_ARB_TEXTURE_RECTANGLE);
    case GL_TEXTURE_1D_ARRAY:
    case GL_TEXTURE_2D_ARRAY:
      return internal::CurrentManager().isSupported(GL_EXT_TEXTURE_ARRAY);
    default:
      return false;
  }
}

// On success the saved pixel-store state stays on the client attribute stack until
// PopPixelTransferModes, which the caller must call once per push. On failure the stack is left
// balanced, so the caller must not pop.
void Texture::PushAndSetTransferByteAlignment(unsigned int bytes) {
  CheckAlignment(bytes);
  // Stays outside the try block: if the push itself fails there is nothing to pop, and popping
  // would remove an entry that belongs to someone else.
  VEXA_GL(PushClientAttrib, GL_CLIENT_PIXEL_STORE_BIT);
  try {
    VEXA_GL(PixelStorei, GL_UNPACK_ALIGNMENT, static_cast<int>(bytes));
  } catch (...) {
    PopAfterFailure();
    throw;
  }
}

// The counterpart for reading texels back: it sets the pack alignment, which governs writes to
// client memory, where the method above sets the unpack alignment. The push and pop rules are the
// same.
void Texture::PushAndSetReadbackByteAlignment(unsigned int bytes) {
  CheckAlignment(bytes);
  VEXA_GL(PushClientAttrib, GL_CLIENT_PIXEL_STORE_BIT);
  try {
    VEXA_GL(PixelStorei, GL_PACK_ALIGNMENT, static_cast<int>(bytes));
  } catch (...) {
    PopAfterFailure();
    throw;
  }
}

// Restores the whole saved pixel-store group, pack and unpack modes alike, so one pop serves both
// push methods. Other pixel-store changes made since the push are undone too.
void Texture::PopPixelTransferModes() { VEXA_GL(PopClientAttrib); }

}  // namespace Vexa::OGL
