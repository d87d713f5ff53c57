// Line width and line stipple records and the scopes that change them for a block.
#pragma once

#include <cstdint>

#include "core/VexaExport.h"

namespace Vexa::OGL {

class VEXA_EXPORT LineWidthState {
 public:
  LineWidthState() = default;
  void setToCurrentGLValues();

  float width_ = 1.0f;
};

class VEXA_EXPORT LineStippleState {
 public:
  LineStippleState() = default;
  // Reads the enabled flag; factor and pattern only while stipple is enabled.
  void setToCurrentGLValues();

  bool enabled_ = false;
  std::int32_t factor_ = 0;
  std::uint16_t pattern_ = 0;
};

// Sets the line width for its lifetime when it differs; the destructor never throws.
class VEXA_EXPORT TemporaryLineWidthScope {
 public:
  explicit TemporaryLineWidthScope(float width);
  ~TemporaryLineWidthScope();

 private:
  float saved_ = 1.0f;
  float requested_ = 1.0f;
};

// Sets line stippling for its lifetime when it differs; needs a compatibility context.
class VEXA_EXPORT TemporaryLineStippleScope {
 public:
  TemporaryLineStippleScope(bool enable, int factor, unsigned short pattern);
  ~TemporaryLineStippleScope();

 private:
  void updateCurrentState(bool enable, int factor, unsigned short pattern);

  LineStippleState saved_;
  bool enabled_ = false;
  std::int32_t factor_ = 0;
  std::uint16_t pattern_ = 0;
};

}  // namespace Vexa::OGL
