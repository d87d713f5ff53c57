// An overlay widget: the drawing parameters the host draws it with and its fade.
#pragma once

#include <cstdint>

#include "core/Vector.h"
#include "core/VexaExport.h"

namespace Vexa::OGL {
class VertexBuffer;
class Program;
}  // namespace Vexa::OGL

namespace Vexa::WIDGETS {

class WidgetScene;

// A value type. The vertex buffer and the program are not owned: the host keeps them alive
// while the widget may be drawn. Nothing in the library draws a widget.
class VEXA_EXPORT Widget {
 public:
  // The draw distance of a widget drawn at any distance.
  static const float DRAW_ALWAYS;

  Widget(OGL::VertexBuffer* vertices, OGL::Program* drawProgram, const float4& color, float fade,
         float drawDistance, const float2& origin, const float2& scale, float rotation);

  OGL::VertexBuffer* vertices() const { return vertices_; }
  OGL::Program* drawProgram() const { return drawProgram_; }
  float fade() const { return fade_; }
  float drawDistance() const { return drawDistance_; }
  const float4& color() const { return color_; }
  const float2& origin() const { return origin_; }
  const float2& scale() const { return scale_; }
  float rotation() const { return rotation_; }
  bool areLinesDashed() const { return areLinesDashed_; }
  bool useWideLines() const { return useWideLines_; }
  float lineWidth() const { return lineWidth_; }
  // The index of the widget's latest addition to a scene; all ones before any.
  std::uint64_t sceneIndex() const { return sceneIndex_; }

  void setFade(float fade) { fade_ = fade; }
  void setDrawDistance(float drawDistance) { drawDistance_ = drawDistance; }
  void setColor(const float4& color) { color_ = color; }
  void setOrigin(const float2& origin) { origin_ = origin; }
  void setScale(const float2& scale) { scale_ = scale; }
  void setRotation(float rotation) { rotation_ = rotation; }
  void setAreLinesDashed(bool dashed) { areLinesDashed_ = dashed; }
  void setUseWideLines(bool wide) { useWideLines_ = wide; }
  void setLineWidth(float width) { lineWidth_ = width; }

 private:
  friend class WidgetScene;

  OGL::VertexBuffer* vertices_;
  OGL::Program* drawProgram_;
  float fade_;
  float drawDistance_;
  float4 color_;
  float2 origin_;
  float2 scale_;
  float rotation_;
  bool areLinesDashed_ = false;
  bool useWideLines_ = false;
  float lineWidth_ = 1.0f;
  std::uint64_t sceneIndex_ = ~std::uint64_t{0};
};

}  // namespace Vexa::WIDGETS
