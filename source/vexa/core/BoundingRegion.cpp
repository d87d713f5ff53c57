// The owning region wrapper.
#include "core/BoundingRegion.h"

#include "core/InternalCheck.h"
#include "core/VexaMemory.h"

namespace Vexa {
namespace {
// Gives a heap-allocated region value semantics: copying clones it, and assignment and destruction
// release the old one. A null pointer also means empty, so queries answer it without allocating.
// Operations that change the region, apart from makeNowhere, go through internalRegion, which
// first creates a nowhere rectangle if needed. When that yields null, they do nothing and the
// region stays empty.
constexpr int kFromPointsLine = 36;
constexpr int kDestructorLine = 42;
constexpr int kCloneLine = 48;
constexpr int kAssignLine = 58;
constexpr int kNowhereLine = 80;
constexpr int kInternalRegionLine = 188;
constexpr int kFromRectLine = 213;

// Null results both from a source without a region and from a clone that got no block; either way
// the copy reads as empty.
BoundingRegionBase* CloneOrNull(const BoundingRegionBase* region) {
  return region != nullptr ? region->clone() : nullptr;
}
}  // namespace

BoundingRegion::BoundingRegion() = default;

BoundingRegion::BoundingRegion(const float2& a, const float2& b)
    : region_(Vexa_private::NewObject<BoundingRect>(VEXA_SOURCE_FILE, kFromPointsLine, a, b)) {}

BoundingRegion::BoundingRegion(const BoundingRect& rect)
    : region_(Vexa_private::NewObject<BoundingRect>(VEXA_SOURCE_FILE, kFromRectLine, rect)) {}

BoundingRegion::BoundingRegion(const BoundingRegion& other)
    : BoundingRegionBase(other), region_(CloneOrNull(other.region_)) {}

BoundingRegion& BoundingRegion::operator=(const BoundingRegion& other) {
  // Self-assignment would only cost a needless clone, since the copy is made before the old region
  // is deleted.
  if (this != &other) {
    // Copy first so a failing clone leaves this region as it was.
    BoundingRegionBase* copy = CloneOrNull(other.region_);
    Vexa_private::DeleteObject(region_, VEXA_SOURCE_FILE, kAssignLine);
    region_ = copy;
  }
  return *this;
}

BoundingRegion::~BoundingRegion() { Vexa_private::DeleteObject(region_, VEXA_SOURCE_FILE, kDestructorLine); }

BoundingRegionBase* BoundingRegion::clone() const {
  // NewObject runs the copy constructor, which clones the owned region too, so the two wrappers
  // share nothing.
  return Vexa_private::NewObject<BoundingRegion>(VEXA_SOURCE_FILE, kCloneLine, *this);
}

BoundingRegionBase* BoundingRegion::internalRegion() {
  if (region_ == nullptr)
    region_ = Vexa_private::NewObject<BoundingRect>(VEXA_SOURCE_FILE, kInternalRegionLine);
  return region_;
}

bool BoundingRegion::isEmpty() const { return region_ == nullptr || region_->isEmpty(); }

void BoundingRegion::makeNowhere() {
  Vexa_private::DeleteObject(region_, VEXA_SOURCE_FILE, kNowhereLine);
  // The pointer must be cleared, or the destructor would delete the same region again.
  region_ = nullptr;
}

void BoundingRegion::makeEverywhere() {
  if (auto* r = internalRegion()) r->makeEverywhere();
}

void BoundingRegion::include(const BoundingRegionBase& region) {
  // The argument is passed on without unwrapping. If it is itself a BoundingRegion, the
  // rectangle's cast fails and its convex hull is used instead.
  if (auto* r = internalRegion()) r->include(region);
}

void BoundingRegion::include(const float2& point) {
  if (auto* r = internalRegion()) r->include(point);
}

bool BoundingRegion::contains(const BoundingRegionBase& region) const {
  // Without an owned region the answer is false even for an empty argument, which operator== has
  // to allow for.
  return region_ != nullptr && region_->contains(region);
}

bool BoundingRegion::contains(const float2& point) const {
  return region_ != nullptr && region_->contains(point);
}

void BoundingRegion::intersect(const BoundingRegionBase& region) {
  if (auto* r = internalRegion()) r->intersect(region);
}

void BoundingRegion::subtract(const BoundingRegionBase& region) {
  if (auto* r = internalRegion()) r->subtract(region);
}

void BoundingRegion::dilate(const BoundingRegionBase& region) {
  if (auto* r = internalRegion()) r->dilate(region);
}

void BoundingRegion::erode(const BoundingRect& rect) {
  // The rectangle is needed even when this region is empty, because erosion by an empty rect
  // yields the whole plane.
  if (auto* r = internalRegion()) r->erode(rect);
}

void BoundingRegion::translate(const float2& v) {
  if (auto* r = internalRegion()) r->translate(v);
}

std::vector<float2> BoundingRegion::convexHull() const {
  return region_ != nullptr ? region_->convexHull() : std::vector<float2>{};
}

BoundingRect BoundingRegion::boundingRect() const {
  return region_ != nullptr ? region_->boundingRect() : BoundingRect();
}

BoundingRegionBase::Representation BoundingRegion::representation() const {
  // The answer can change while the region stays empty: translating a default region creates a
  // rectangle, so OTHER becomes RECT.
  return region_ != nullptr ? region_->representation() : REPRESENTATION_OTHER;
}

// "[]" marks the absence of an owned region; an owned empty rectangle prints "Empty".
std::string BoundingRegion::toString() const { return region_ != nullptr ? region_->toString() : "[]"; }

bool operator==(const BoundingRegion& a, const BoundingRegion& b) {
  // Two regions without rectangles would fail the mutual containment test below, so emptiness is
  // settled first.
  if (a.isEmpty() && b.isEmpty()) return true;
  return a.contains(static_cast<const BoundingRegionBase&>(b)) &&
         b.contains(static_cast<const BoundingRegionBase&>(a));
}

bool operator!=(const BoundingRegion& a, const BoundingRegion& b) { return !(a == b); }

}  // namespace Vexa
