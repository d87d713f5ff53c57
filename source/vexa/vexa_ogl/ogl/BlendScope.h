// Blend state records and the scopes that change blending for a block and put it back after.
#pragma once

#include <cstdint>

#include "core/VexaExport.h"

namespace Vexa::OGL {

// The blend state of the current context. Needs OpenGL 2.0 (separate equations and factors).
class VEXA_EXPORT BlendState {
 public:
  BlendState();
  // Reads the current state; throws InternalException "glGetError() == GL_NO_ERROR" when an
  // error is pending after the reads.
  void setToCurrentGLValues();

  unsigned char enabled_;
  std::int32_t dstAlpha_;
  std::int32_t dstRGB_;
  std::int32_t srcAlpha_;
  std::int32_t srcRGB_;
  std::int32_t equationAlpha_;
  std::int32_t equationRGB_;
};

// Saves the blend state; the destructor restores what differs from the scope's own state and
// never throws. Destroy on the thread, with the context current, that made it.
class VEXA_EXPORT TemporaryBlendScope {
 public:
  TemporaryBlendScope();
  virtual ~TemporaryBlendScope();

 protected:
  BlendState saved_;
  BlendState current_;
};

// Switches to alpha blending (SRC_ALPHA, ONE_MINUS_SRC_ALPHA, FUNC_ADD) for its lifetime.
class VEXA_EXPORT TemporaryAlphaBlendScope : public TemporaryBlendScope {
 public:
  TemporaryAlphaBlendScope();
};

}  // namespace Vexa::OGL
