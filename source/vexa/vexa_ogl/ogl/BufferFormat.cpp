// The buffer formats and the table of predefined ones.
#include "vexa_ogl/ogl/BufferFormat.h"

#include "core/InternalCheck.h"

namespace Vexa::OGL {

namespace {

// A format is either stored as given or worked out from its enum value, which selects a row of
// channel sizes and one of three depth and stencil variants, so the enum order and the row order
// must stay in step.
constexpr int kUnknownFormatLine = 40;

struct Row {
  unsigned int r, g, b, a;
  bool floating;
};
// One row per colour layout; the three variants add depth and stencil.
constexpr Row kLayouts[] = {{16, 0, 0, 0, true},    {32, 0, 0, 0, true},   {16, 16, 0, 0, true},
                            {32, 32, 0, 0, true},   {8, 8, 8, 0, false},   {8, 8, 8, 8, false},
                            {16, 16, 16, 16, true}, {16, 16, 16, 16, true}};

}  // namespace

BufferFormat::BufferFormat(unsigned int red, unsigned int green, unsigned int blue, unsigned int alpha,
                           unsigned int stencil, unsigned int depth, bool floatingPointColor)
    : red_(red),
      green_(green),
      blue_(blue),
      alpha_(alpha),
      stencil_(stencil),
      depth_(depth),
      floatingPointColor_(floatingPointColor) {}

BufferFormat::BufferFormat(PredefinedFormat format) {
  // As unsigned, a negative value becomes huge, so the one upper bound rejects it too. Eight rows
  // of three give 0 to 23.
  const auto index = static_cast<unsigned int>(format);
  VEXA_CHECK_TEXT(index <= 23, kUnknownFormatLine,
                  "Trying to construct an buffer-format not recognized by this method");
  // FORMAT_RGB8_D24S8 is 14: row 4 gives 8, 8, 8, 0, and variant 2 gives depth 24 and stencil 8.
  const Row& row = kLayouts[index / 3];
  const unsigned int variant = index % 3;
  red_ = row.r;
  green_ = row.g;
  blue_ = row.b;
  alpha_ = row.a;
  depth_ = variant >= 1 ? 24 : 0;
  stencil_ = variant == 2 ? 8 : 0;
  floatingPointColor_ = row.floating;
}

}  // namespace Vexa::OGL
