// Overlay widgets.
#include "widgets/Widget.h"

namespace Vexa::WIDGETS {

// Defines the draw distance marker and a constructor that stores its arguments as given, without
// checks; line settings and scene index keep their defaults from the class.
const float Widget::DRAW_ALWAYS = -1.0f;

Widget::Widget(OGL::VertexBuffer* vertices, OGL::Program* drawProgram, const float4& color, float fade,
               float drawDistance, const float2& origin, const float2& scale, float rotation)
    : vertices_(vertices),
      drawProgram_(drawProgram),
      fade_(fade),
      drawDistance_(drawDistance),
      color_(color),
      origin_(origin),
      scale_(scale),
      rotation_(rotation) {}

}  // namespace Vexa::WIDGETS
