// An owning value wrapper of any region; it creates a rectangle on first use and forwards
// every operation to the region it owns.
#pragma once

#include "core/BoundingRect.h"

namespace Vexa {

class VEXA_EXPORT BoundingRegion : public BoundingRegionBase {
 public:
  // No region: empty.
  BoundingRegion();
  BoundingRegion(const float2& a, const float2& b);
  BoundingRegion(const BoundingRegion& other);
  BoundingRegion& operator=(const BoundingRegion& other);
  ~BoundingRegion() override;

  BoundingRegionBase* clone() const override;
  bool isEmpty() const override;
  // Releases the owned region.
  void makeNowhere() override;
  void makeEverywhere() override;
  void include(const BoundingRegionBase& region) override;
  void include(const float2& point) override;
  bool contains(const BoundingRegionBase& region) const override;
  bool contains(const float2& point) const override;
  void intersect(const BoundingRegionBase& region) override;
  void subtract(const BoundingRegionBase& region) override;
  void dilate(const BoundingRegionBase& region) override;
  void erode(const BoundingRect& rect) override;
  void translate(const float2& v) override;
  std::vector<float2> convexHull() const override;
  BoundingRect boundingRect() const override;
  Representation representation() const override;
  std::string toString() const override;

 private:
  explicit BoundingRegion(const BoundingRect& rect);
  // The owned region, created as a nowhere rectangle when there is none; null when the
  // allocation hook yields no block.
  BoundingRegionBase* internalRegion();

  BoundingRegionBase* region_ = nullptr;
};

// Both empty, or each contains the other.
VEXA_EXPORT bool operator==(const BoundingRegion& a, const BoundingRegion& b);
VEXA_EXPORT bool operator!=(const BoundingRegion& a, const BoundingRegion& b);

}  // namespace Vexa
