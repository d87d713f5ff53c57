// The rectangle region. Component minimum and maximum use float2::min and max, which ignore a
// NaN coordinate of the other operand.
#include "core/BoundingRect.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "core/InternalCheck.h"
#include "core/VexaMemory.h"

namespace Vexa {
namespace {
// Stores a rectangle as two corners and performs set operations by moving them. Crossed corners
// mean empty, and the infinite nowhere corners let the first included point become both minimum
// and maximum. Operands of another region type are read through their convex hull, as points or as
// the bounds of those points. An operation may leave finite crossed corners behind, so methods
// test isEmpty rather than compare with nowhere.
constexpr int kCloneLine = 75;
constexpr float kInf = std::numeric_limits<float>::infinity();
}  // namespace

BoundingRect::BoundingRect() : min_(kInf), max_(-kInf) {}

// Starting from nowhere makes the order of the points irrelevant: (3, 1) and (0, 2) give minimum
// (0, 1) and maximum (3, 2).
BoundingRect::BoundingRect(const float2& a, const float2& b) : BoundingRect() {
  include(a);
  include(b);
}

BoundingRect::BoundingRect(const BoundingRect& other) = default;

BoundingRect& BoundingRect::operator=(const BoundingRect& other) {
  min_ = other.min_;
  max_ = other.max_;
  return *this;
}

BoundingRect::~BoundingRect() = default;

BoundingRegionBase* BoundingRect::clone() const {
  return Vexa_private::NewObject<BoundingRect>(VEXA_SOURCE_FILE, kCloneLine, *this);
}

// The strict comparisons keep a single point or a line segment non-empty.
bool BoundingRect::isEmpty() const { return min_.x > max_.x || min_.y > max_.y; }

void BoundingRect::makeNowhere() {
  min_ = float2(kInf);
  max_ = float2(-kInf);
}

void BoundingRect::makeEverywhere() {
  min_ = float2(-kInf);
  max_ = float2(kInf);
}

void BoundingRect::include(const float2& point) {
  min_.min(point);
  max_.max(point);
}

void BoundingRect::include(const BoundingRegionBase& region) {
  if (const auto* rect = dynamic_cast<const BoundingRect*>(&region)) {
    // An empty rectangle may hold finite crossed corners, which would distort a minimum and
    // maximum, so the other one is copied whole. An empty argument is skipped for the same reason.
    if (isEmpty()) {
      *this = *rect;
    } else if (!rect->isEmpty()) {
      min_.min(rect->min_);
      max_.max(rect->max_);
    }
    return;
  }
  if (isEmpty()) {
    *this = RectFromHull(region.convexHull());
  } else if (!region.isEmpty()) {
    for (const float2& p : region.convexHull()) include(p);
  }
}

bool BoundingRect::contains(const float2& p) const {
  return min_.x <= p.x && min_.y <= p.y && p.x <= max_.x && p.y <= max_.y;
}

bool BoundingRect::contains(const BoundingRegionBase& region) const {
  if (const auto* rect = dynamic_cast<const BoundingRect*>(&region)) {
    // Two corners suffice: with axis-aligned sides, the other two lie inside whenever these do.
    return contains(rect->min_) && contains(rect->max_);
  }
  for (const float2& p : region.convexHull()) {
    if (!contains(p)) return false;
  }
  return true;
}

void BoundingRect::intersect(const BoundingRegionBase& region) {
  if (region.isEmpty()) {
    makeNowhere();
    return;
  }
  if (isEmpty()) return;
  const BoundingRect s = CornersOf(region);
  // On one axis, 0..4 and 2..6 give 2..4. Disjoint spans 0..1 and 3..5 give minimum 3 and maximum
  // 1, which isEmpty reports as empty.
  max_.min(s.max_);
  min_.max(s.min_);
}

void BoundingRect::subtract(const BoundingRegionBase& region) {
  const BoundingRect s = RectFromHull(region.convexHull());
  if (s.isEmpty()) return;
  // A side can move only if s spans the whole other axis, since otherwise the remainder would not
  // be a rectangle. Taking (-1, -1)-(11, 4) from (0, 0)-(10, 10) leaves (0, 4)-(10, 10), while a
  // strip across the middle changes nothing. Full cover moves both sides past each other, leaving
  // the result empty.
  if (s.min_.x <= min_.x && s.max_.x >= max_.x) {
    if (s.max_.y > min_.y && min_.y >= s.min_.y) min_.y = s.max_.y;
    if (max_.y > s.min_.y && s.max_.y >= max_.y) max_.y = s.min_.y;
  }
  if (min_.y >= s.min_.y && s.max_.y >= max_.y) {
    if (s.max_.x > min_.x && min_.x >= s.min_.x) min_.x = s.max_.x;
    if (max_.x > s.min_.x && s.max_.x >= max_.x) max_.x = s.min_.x;
  }
}

void BoundingRect::dilate(const BoundingRegionBase& region) {
  const BoundingRect s = RectFromHull(region.convexHull());
  // Growing an empty set leaves it empty; adding offsets to crossed corners could uncross them.
  if (s.isEmpty() || isEmpty()) {
    makeNowhere();
    return;
  }
  // (0, 0)-(2, 2) dilated by (-1, -1)-(1, 1) becomes (-1, -1)-(3, 3).
  min_ += s.min_;
  max_ += s.max_;
}

void BoundingRect::erode(const BoundingRect& rect) {
  // Erosion by nowhere gives the whole plane: the subtractions below keep the infinities, as -inf
  // - inf is still -inf.
  if (rect.isEmpty()) makeEverywhere();
  // Eroding (0, 0)-(10, 10) by (-6, -6)-(6, 6) gives minimum 6 and maximum 4 on both axes, hence
  // empty.
  min_ -= rect.min_;
  max_ -= rect.max_;
}

void BoundingRect::translate(const float2& v) {
  min_ += v;
  max_ += v;
}

std::vector<float2> BoundingRect::convexHull() const {
  if (isEmpty()) return {};
  // The corners run around the outline from the minimum; an empty rectangle returns no points,
  // which RectFromHull turns back into nowhere.
  return {min_, float2(max_.x, min_.y), max_, float2(min_.x, max_.y)};
}

BoundingRect BoundingRect::boundingRect() const { return *this; }

BoundingRegionBase::Representation BoundingRect::representation() const { return REPRESENTATION_RECT; }

std::string BoundingRect::toString() const {
  if (isEmpty()) return "Empty";
  std::ostringstream os;
  os << min_.x << ", " << min_.y << "   " << max_.x << ", " << max_.y << "   ";
  return os.str();
}

// Without the test, corners crossed on both axes would multiply two negative extents into a
// positive area.
float BoundingRect::area() const { return max_.x > min_.x && max_.y > min_.y ? width() * height() : 0.f; }

BoundingRect BoundingRect::InfinitePlane() {
  BoundingRect r;
  r.makeEverywhere();
  return r;
}

BoundingRect BoundingRect::RectFromHull(const std::vector<float2>& hull) {
  BoundingRect r;
  for (const float2& p : hull) r.include(p);
  return r;
}

bool BoundingRect::ContainsNaN(const float2& v) { return std::isnan(v.x) || std::isnan(v.y); }

BoundingRect BoundingRect::CornersOf(const BoundingRegionBase& region) {
  if (const auto* rect = dynamic_cast<const BoundingRect*>(&region)) return *rect;
  return RectFromHull(region.convexHull());
}

bool operator==(const BoundingRect& a, const BoundingRect& b) {
  // Corners are compared, not point sets, so two empty rectangles with different corners are
  // unequal.
  return a.minimum() == b.minimum() && a.maximum() == b.maximum();
}

bool operator!=(const BoundingRect& a, const BoundingRect& b) { return !(a == b); }

}  // namespace Vexa
