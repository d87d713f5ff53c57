// Line width and stipple records and scopes, every call through the interception chain.
#include "vexa_ogl/ogl/LineScope.h"

#include "vexa_ogl/ogl/internal/GLCall.h"

namespace Vexa::OGL {

namespace {
// A NaN on either side counts as a difference.
bool SameWidth(float a, float b) { return a == b; }
}  // namespace

void LineWidthState::setToCurrentGLValues() { VEXA_GL(GetFloatv, GL_LINE_WIDTH, &width_); }

void LineStippleState::setToCurrentGLValues() {
  unsigned char enabled = 0;
  VEXA_GL(GetBooleanv, GL_LINE_STIPPLE, &enabled);
  enabled_ = enabled != 0;
  // With stipple off, factor and pattern keep what the record held before, which is zero for a
  // fresh one. Comparisons against such a record must allow for that.
  if (!enabled_) return;
  VEXA_GL(GetIntegerv, GL_LINE_STIPPLE_REPEAT, &factor_);
  int pattern = 0;
  VEXA_GL(GetIntegerv, GL_LINE_STIPPLE_PATTERN, &pattern);
  // The query returns an int, while a stipple pattern has 16 bits.
  pattern_ = static_cast<std::uint16_t>(pattern & 0xFFFF);
}

TemporaryLineWidthScope::TemporaryLineWidthScope(float width) {
  VEXA_GL(GetFloatv, GL_LINE_WIDTH, &saved_);
  // Skipped when the width already matches. With a current width of 1 and a request for 3, one
  // call is made here and one in the destructor; a request for 1 makes none.
  if (!SameWidth(saved_, width)) VEXA_GL(LineWidth, width);
  requested_ = width;
}

TemporaryLineWidthScope::~TemporaryLineWidthScope() {
  try {
    if (!SameWidth(requested_, saved_)) VEXA_GL(LineWidth, saved_);
  } catch (...) {
  }
}

TemporaryLineStippleScope::TemporaryLineStippleScope(bool enable, int factor, unsigned short pattern) {
  saved_.setToCurrentGLValues();
  // Factor and pattern count only when stipple is on both before and now. If it is off and stays
  // off, different values cause no call.
  const bool differs =
      enable != saved_.enabled_ ||
      (enable && saved_.enabled_ && (factor != saved_.factor_ || pattern != saved_.pattern_));
  if (differs) {
    updateCurrentState(enable, factor, pattern);
  } else {
    // Recorded even without a call, because the destructor compares these fields with the saved
    // ones.
    enabled_ = enable;
    factor_ = factor;
    pattern_ = pattern;
  }
}

TemporaryLineStippleScope::~TemporaryLineStippleScope() {
  if (saved_.enabled_ == enabled_ && saved_.factor_ == factor_ && saved_.pattern_ == pattern_) return;
  try {
    if (saved_.enabled_) {
      VEXA_GL(Enable, GL_LINE_STIPPLE);
      VEXA_GL(LineStipple, saved_.factor_, saved_.pattern_);
    } else {
      // The saved factor and pattern were not read in this case, so there is just the flag to put
      // back.
      VEXA_GL(Disable, GL_LINE_STIPPLE);
    }
  } catch (...) {
  }
}

void TemporaryLineStippleScope::updateCurrentState(bool enable, int factor, unsigned short pattern) {
  if (enable) {
    VEXA_GL(Enable, GL_LINE_STIPPLE);
    VEXA_GL(LineStipple, factor, pattern);
  } else {
    VEXA_GL(Disable, GL_LINE_STIPPLE);
  }
  enabled_ = enable;
  factor_ = factor;
  pattern_ = pattern;
}

}  // namespace Vexa::OGL
