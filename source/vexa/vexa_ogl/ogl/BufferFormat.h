// The pixel-format request a context is made with: bits per channel, stencil, depth and whether
// the colour buffer is floating point.
#pragma once

#include "core/VexaExport.h"

namespace Vexa::OGL {

class VEXA_EXPORT BufferFormat {
 public:
  // Each layout comes plain, with depth 24, and with depth 24 and stencil 8.
  enum PredefinedFormat {
    FORMAT_R16F,
    FORMAT_R16F_D24,
    FORMAT_R16F_D24S8,
    FORMAT_R32F,
    FORMAT_R32F_D24,
    FORMAT_R32F_D24S8,
    FORMAT_RG16F,
    FORMAT_RG16F_D24,
    FORMAT_RG16F_D24S8,
    FORMAT_RG32F,
    FORMAT_RG32F_D24,
    FORMAT_RG32F_D24S8,
    FORMAT_RGB8,
    FORMAT_RGB8_D24,
    FORMAT_RGB8_D24S8,
    FORMAT_RGBA8,
    FORMAT_RGBA8_D24,
    FORMAT_RGBA8_D24S8,
    FORMAT_RGBA16F,
    FORMAT_RGBA16F_D24,
    FORMAT_RGBA16F_D24S8,
    FORMAT_RGBA16F_ALT,
    FORMAT_RGBA16F_ALT_D24,
    FORMAT_RGBA16F_ALT_D24S8,
  };

  // Stored as given; stencil comes before depth.
  BufferFormat(unsigned int red, unsigned int green, unsigned int blue, unsigned int alpha,
               unsigned int stencil, unsigned int depth, bool floatingPointColor);
  // Throws InternalException for a value outside the table.
  explicit BufferFormat(PredefinedFormat format);

  unsigned int redBits() const { return red_; }
  unsigned int greenBits() const { return green_; }
  unsigned int blueBits() const { return blue_; }
  unsigned int alphaBits() const { return alpha_; }
  unsigned int stencilBits() const { return stencil_; }
  unsigned int depthBits() const { return depth_; }
  bool floatingPointColor() const { return floatingPointColor_; }

 private:
  unsigned int red_, green_, blue_, alpha_, stencil_, depth_;
  bool floatingPointColor_;
};

}  // namespace Vexa::OGL
