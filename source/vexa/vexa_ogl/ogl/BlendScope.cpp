// Blend state records and scopes, every call through the interception chain.
#include "vexa_ogl/ogl/BlendScope.h"

#include "vexa_ogl/ogl/internal/GLCall.h"

namespace Vexa::OGL {

BlendState::BlendState()
    : enabled_(0),
      dstAlpha_(GL_ONE),
      dstRGB_(GL_ONE),
      srcAlpha_(GL_ONE),
      srcRGB_(GL_ONE),
      equationAlpha_(GL_FUNC_ADD),
      equationRGB_(GL_FUNC_ADD) {}

void BlendState::setToCurrentGLValues() {
  VEXA_GL(GetBooleanv, GL_BLEND, &enabled_);
  VEXA_GL(GetIntegerv, GL_BLEND_DST_ALPHA, &dstAlpha_);
  VEXA_GL(GetIntegerv, GL_BLEND_DST_RGB, &dstRGB_);
  VEXA_GL(GetIntegerv, GL_BLEND_SRC_ALPHA, &srcAlpha_);
  VEXA_GL(GetIntegerv, GL_BLEND_SRC_RGB, &srcRGB_);
  VEXA_GL(GetIntegerv, GL_BLEND_EQUATION_ALPHA, &equationAlpha_);
  VEXA_GL(GetIntegerv, GL_BLEND_EQUATION_RGB, &equationRGB_);
  if (VEXA_GL(GetError) != GL_NO_ERROR) VEXA_THROW("glGetError() == GL_NO_ERROR");
}

TemporaryBlendScope::TemporaryBlendScope() {
  saved_.setToCurrentGLValues();
  current_ = saved_;
}

TemporaryBlendScope::~TemporaryBlendScope() {
  try {
    if (saved_.enabled_ != current_.enabled_) {
      if (saved_.enabled_ != 0) {
        VEXA_GL(Enable, GL_BLEND);
      } else {
        VEXA_GL(Disable, GL_BLEND);
      }
    }
    if (saved_.srcRGB_ != current_.srcRGB_ || saved_.dstRGB_ != current_.dstRGB_ ||
        saved_.srcAlpha_ != current_.srcAlpha_ || saved_.dstAlpha_ != current_.dstAlpha_) {
      VEXA_GL(BlendFuncSeparate, saved_.srcRGB_, saved_.dstRGB_, saved_.srcAlpha_, saved_.dstAlpha_);
    }
    if (saved_.equationRGB_ != current_.equationRGB_ || saved_.equationAlpha_ != current_.equationAlpha_) {
      VEXA_GL(BlendEquationSeparate, saved_.equationRGB_, saved_.equationAlpha_);
    }
    VEXA_GL(GetError);
  } catch (...) {
  }
}

TemporaryAlphaBlendScope::TemporaryAlphaBlendScope() {
  // On a failure the base destructor runs; the own state is marked unlike the saved one in every
  // part, since how far the changes got is unknown, so that everything is put back.
  try {
    VEXA_GL(Enable, GL_BLEND);
    VEXA_GL(BlendFunc, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    VEXA_GL(BlendEquation, GL_FUNC_ADD);
    current_.setToCurrentGLValues();
  } catch (...) {
    current_.enabled_ = !saved_.enabled_;
    current_.srcRGB_ = ~saved_.srcRGB_;
    current_.equationRGB_ = ~saved_.equationRGB_;
    throw;
  }
}

}  // namespace Vexa::OGL
