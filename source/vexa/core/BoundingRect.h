// The axis-aligned rectangle region with closed bounds. Empty when min.x > max.x or
// min.y > max.y; "nowhere" has min (+inf, +inf) and max (-inf, -inf).
#pragma once

#include "core/BoundingRegionBase.h"

namespace Vexa {

class VEXA_EXPORT BoundingRect : public BoundingRegionBase {
 public:
  // Nowhere.
  BoundingRect();
  // Spans both points, whatever their order.
  BoundingRect(const float2& a, const float2& b);
  BoundingRect(const BoundingRect& other);
  BoundingRect& operator=(const BoundingRect& other);
  ~BoundingRect() override;

  BoundingRegionBase* clone() const override;
  bool isEmpty() const override;
  void makeNowhere() override;
  void makeEverywhere() override;
  void include(const BoundingRegionBase& region) override;
  void include(const float2& point) override;
  bool contains(const BoundingRegionBase& region) const override;
  bool contains(const float2& point) const override;
  void intersect(const BoundingRegionBase& region) override;
  // Trims the sides that `region` covers across the rectangle's full span.
  void subtract(const BoundingRegionBase& region) override;
  // Minkowski sum with the region's bounding rectangle; an empty operand gives nowhere.
  void dilate(const BoundingRegionBase& region) override;
  void erode(const BoundingRect& rect) override;
  void translate(const float2& v) override;
  std::vector<float2> convexHull() const override;
  BoundingRect boundingRect() const override;
  Representation representation() const override;
  std::string toString() const override;

  const float2& minimum() const { return min_; }
  const float2& maximum() const { return max_; }
  float width() const { return max_.x - min_.x; }
  float height() const { return max_.y - min_.y; }
  float area() const;

  static BoundingRect InfinitePlane();

 private:
  static BoundingRect RectFromHull(const std::vector<float2>& hull);
  static bool ContainsNaN(const float2& v);
  // Corners of `region` as a rectangle: its own for a BoundingRect, else its hull's bounds.
  static BoundingRect CornersOf(const BoundingRegionBase& region);

  float2 min_;
  float2 max_;
};

VEXA_EXPORT bool operator==(const BoundingRect& a, const BoundingRect& b);
VEXA_EXPORT bool operator!=(const BoundingRect& a, const BoundingRect& b);

}  // namespace Vexa
