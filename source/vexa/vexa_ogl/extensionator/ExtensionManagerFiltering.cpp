// Whether linear filtering works for float and half-float textures, found by magnifying a
// black-and-white texture on an offscreen context and looking for grey.
#include <vector>

#include "vexa_ogl/extensionator/ExtensionManager.h"
#include "vexa_ogl/ogl/ContextOffscreen.h"
#include "vexa_ogl/ogl/ContextWrapped.h"
#include "vexa_ogl/ogl/FramebufferOGL.h"
#include "vexa_ogl/ogl/ScopedContextWrapper.h"
#include "vexa_ogl/ogl/Texture.h"
#include "vexa_ogl/ogl/internal/GLCall.h"

namespace Vexa::OGL {

namespace {

// The source is enlarged exactly twofold, so target pixel centres fall a quarter texel off the
// source texel centres and linear filtering must blend at the edge; at equal sizes the centres
// would coincide and nothing would turn grey.
constexpr int kSourceSize = 16;
constexpr int kTargetSize = 32;

void DrawQuad(bool textured) {
  static constexpr float kCorners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  VEXA_GL(Begin, GL_QUADS);
  VEXA_GL(Color4f, 1.0f, 1.0f, 1.0f, 1.0f);
  for (const auto& corner : kCorners) {
    // The untextured quad covers the left half only.
    const float x = textured ? corner[0] : corner[0] * 0.5f;
    // The texture coordinate comes before the vertex because glVertex takes the values current at
    // that moment.
    if (textured) VEXA_GL(TexCoord2f, corner[0], corner[1]);
    VEXA_GL(Vertex2f, x, corner[1]);
  }
  VEXA_GL(End);
}

}  // namespace

// The first call runs the test and keeps its answer, including false after an exception; later
// calls return the stored one.
bool ExtensionManager::supportsFloatFiltering() {
  if (floatFilteringTested_) return floatFilteringSupported_;
  bool supported = false;
  try {
    supported = supportsFloatingPointTextures() && testFiltering(Texture::INTERNAL_FORMAT_RGBA32F);
  } catch (...) {
    // A test that failed is not run again: it costs a context and two renders each time.
    supported = false;
  }
  floatFilteringSupported_ = supported;
  floatFilteringTested_ = true;
  return supported;
}

bool ExtensionManager::supportsHalfFiltering() {
  // This check precedes the cached answer and stores nothing, so without the extension the test
  // stays unrun.
  if (!isSupported(GL_EXT_GPU_SHADER4)) return false;
  if (halfFilteringTested_) return halfFilteringSupported_;
  bool supported = false;
  try {
    supported = supports16BitFloat() && testFiltering(Texture::INTERNAL_FORMAT_RGBA16F);
  } catch (...) {
    supported = false;
  }
  halfFilteringSupported_ = supported;
  halfFilteringTested_ = true;
  return supported;
}

// Unlike supportsFloatFiltering, this runs the test on each call and lets exceptions through.
bool ExtensionManager::testFloatFiltering() {
  return supportsFloatingPointTextures() && testFiltering(Texture::INTERNAL_FORMAT_RGBA32F);
}

bool ExtensionManager::testHalfFiltering() {
  return supports16BitFloat() && testFiltering(Texture::INTERNAL_FORMAT_RGBA16F);
}

bool ExtensionManager::testFiltering(Texture::InternalFormat format) {
  // What the test needs: framebuffer objects to render into, and textures of the format.
  if (!isSupported(GL_EXT_FRAMEBUFFER_OBJECT)) return false;
  const bool formatSupported =
      format == Texture::INTERNAL_FORMAT_RGBA16F ? supports16BitFloat() : supportsFloatingPointTextures();
  if (!formatSupported) return false;

  // Declared first and so destroyed last, after the textures, the framebuffer and the offscreen
  // context.
  ScopedContextWrapper savedContext;
  ContextWrapped wrapper;
  ContextOffscreen offscreen(&wrapper);
  offscreen.makeCurrent();

  Texture2D source(format, kSourceSize, kSourceSize, false, nullptr, Texture::TYPE_NONE);
  Framebuffer framebuffer;
  framebuffer.bind();
  framebuffer.attach(&source, 0, 0);
  VEXA_GL(MatrixMode, GL_PROJECTION);
  VEXA_GL(LoadIdentity);
  VEXA_GL(Ortho, 0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
  VEXA_GL(Viewport, 0, 0, kSourceSize, kSourceSize);
  VEXA_GL(ClearColor, 0.0f, 0.0f, 0.0f, 0.0f);
  VEXA_GL(Clear, GL_COLOR_BUFFER_BIT);
  DrawQuad(false);

  Texture2D target(Texture::INTERNAL_FORMAT_RGBA8, kTargetSize, kTargetSize, false, nullptr,
                   Texture::TYPE_NONE);
  // Attaching target in place of source ends rendering into source, which must not be sampled
  // while it is also being drawn to.
  framebuffer.attach(&target, 0, 0);
  VEXA_GL(Viewport, 0, 0, kTargetSize, kTargetSize);
  VEXA_GL(Clear, GL_COLOR_BUFFER_BIT);

  VEXA_GL(ActiveTextureARB, GL_TEXTURE0);
  VEXA_GL(BindTexture, GL_TEXTURE_2D, source.objectID());
  VEXA_GL(Enable, GL_TEXTURE_2D);
  const int linear = static_cast<int>(Texture::Filter2GL(Texture::FILTER_LINEAR));
  // Enlarging uses the magnifying filter; the minifying one is set too because a mipmap filter
  // would need further levels for the texture to be complete.
  VEXA_GL(TexParameteri, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, linear);
  VEXA_GL(TexParameteri, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear);
  DrawQuad(true);

  framebuffer.detach(&target, 0);
  VEXA_GL(Disable, GL_TEXTURE_2D);
  VEXA_GL(BindTexture, GL_TEXTURE_2D, target.objectID());
  std::vector<unsigned char> pixels(static_cast<std::size_t>(kTargetSize) * kTargetSize * 3, 0);
  target.getPixelData(pixels.data(), 0, Texture::FORMAT_RGB, Texture::TYPE_UNSIGNED_BYTE, 1);

  // Linear filtering turns the texels along the black-white edge grey.
  for (int pixel = 0; pixel < kTargetSize; ++pixel) {
    // One row is enough, as the edge is vertical. Texels 0 to 7 are white and 8 to 15 black: pixel
    // 15 samples at position 7.25 between texel centres, giving 0.75 white or about 191, and pixel
    // 16 gives about 64. Nearest sampling yields just 255 and 0.
    const unsigned char red = pixels[static_cast<std::size_t>(pixel) * 3];
    if (red != 0 && red != 255) return true;
  }
  return false;
}

}  // namespace Vexa::OGL
