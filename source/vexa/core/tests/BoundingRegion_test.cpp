// Regions: the rectangle's set operations, the owning wrapper and the integer rectangle.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>

#include "core/BoundingRegion.h"
#include "core/IntegerRect.h"
#include "core/InternalException.h"

namespace {

using namespace Vexa;

constexpr float kInf = std::numeric_limits<float>::infinity();
// Every ordered comparison with NaN is false, which the containment, include and margin tests
// below depend on.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The corners may come in any order, since the constructor sorts them per axis.
BoundingRect Rect(float x0, float y0, float x1, float y1) {
  return BoundingRect(float2(x0, y0), float2(x1, y1));
}

// Compares exactly, so the tests keep to values whose sums and differences are exact in float.
void ExpectCorners(const BoundingRect& r, float x0, float y0, float x1, float y1) {
  EXPECT_EQ(r.minimum(), float2(x0, y0)) << r;
  EXPECT_EQ(r.maximum(), float2(x1, y1)) << r;
}

// Stricter than isEmpty(): a rectangle with crossed corners, such as 2, 2 to 1, 1, is empty but is
// not equal to the default one.
bool IsNowhere(const BoundingRect& r) { return r == BoundingRect(); }

// A region of another form than the rectangle: a triangle given by its hull.
class Triangle : public BoundingRegionBase {
 public:
  Triangle(float2 a, float2 b, float2 c) : points_{a, b, c} {}
  BoundingRegionBase* clone() const override { return nullptr; }
  bool isEmpty() const override { return false; }
  void makeNowhere() override {}
  void makeEverywhere() override {}
  void include(const BoundingRegionBase&) override {}
  void include(const float2&) override {}
  bool contains(const BoundingRegionBase&) const override { return false; }
  bool contains(const float2&) const override { return false; }
  void intersect(const BoundingRegionBase&) override {}
  void subtract(const BoundingRegionBase&) override {}
  void dilate(const BoundingRegionBase&) override {}
  void erode(const BoundingRect&) override {}
  void translate(const float2&) override {}
  std::vector<float2> convexHull() const override { return points_; }
  BoundingRect boundingRect() const override { return BoundingRect(); }
  std::string toString() const override { return "triangle"; }

 private:
  std::vector<float2> points_;
};

TEST(BoundingRect, ConstructionMeasuresAndText) {
  const BoundingRect r = Rect(2, 3, 0, 1);
  // The corners (2, 3) and (0, 1) are sorted into minimum (0, 1) and maximum (2, 3).
  ExpectCorners(r, 0, 1, 2, 3);
  EXPECT_EQ(r.width(), 2);
  EXPECT_EQ(r.height(), 2);
  EXPECT_EQ(r.area(), 4);
  EXPECT_EQ(r.toString(), "0, 1   2, 3   ");
  std::ostringstream os;
  // Printing through a base reference shows that the stream operator reaches the rectangle's own
  // text.
  os << static_cast<const BoundingRegionBase&>(r);
  EXPECT_EQ(os.str(), "0, 1   2, 3   ");
  EXPECT_EQ(r.representation(), BoundingRegionBase::REPRESENTATION_RECT);
  // The hull starts at the minimum corner and goes counter-clockwise when y points up.
  EXPECT_EQ(r.convexHull(), (std::vector<float2>{{0, 1}, {2, 1}, {2, 3}, {0, 3}}));

  const BoundingRect nowhere;
  EXPECT_TRUE(nowhere.isEmpty());
  EXPECT_EQ(nowhere.area(), 0);
  EXPECT_EQ(nowhere.toString(), "Empty");
  EXPECT_TRUE(nowhere.convexHull().empty());
  EXPECT_EQ(Rect(1, 1, 1, 1).area(), 0);  // degenerate but not empty
  EXPECT_FALSE(Rect(1, 1, 1, 1).isEmpty());
}

TEST(BoundingRect, Containment) {
  const BoundingRect plane = BoundingRect::InfinitePlane();
  const BoundingRect nowhere;
  const BoundingRect unit = Rect(0, 0, 1, 1);
  EXPECT_TRUE(plane.contains(float2(1e30f, -1e30f)));
  // The plane's bounds are infinite and closed, so a point at infinity still lies inside.
  EXPECT_TRUE(plane.contains(float2(kInf, kInf)));
  EXPECT_FALSE(plane.contains(float2(kNaN, 0)));
  EXPECT_FALSE(nowhere.contains(float2(0, 0)));
  // The casts select the overload that takes a general region. An empty rectangle counts as
  // contained in the infinite plane but not in a finite rectangle, so callers should test
  // isEmpty() first if that difference matters.
  EXPECT_TRUE(plane.contains(static_cast<const BoundingRegionBase&>(nowhere)));
  EXPECT_FALSE(unit.contains(static_cast<const BoundingRegionBase&>(nowhere)));
  EXPECT_TRUE(unit.contains(float2(1, 1)));  // closed bounds
  EXPECT_TRUE(unit.contains(static_cast<const BoundingRegionBase&>(Triangle({0, 0}, {1, 0}, {0, 1}))));
  // One hull point outside, here (2, 0), is enough for the answer to be false.
  EXPECT_FALSE(unit.contains(static_cast<const BoundingRegionBase&>(Triangle({0, 0}, {2, 0}, {0, 1}))));
}

TEST(BoundingRect, IncludeAndIntersect) {
  BoundingRect r;
  // Each axis is handled on its own: this call sets only y to 2 and the next one only x to 1,
  // which together give the single point (1, 2).
  r.include(float2(kNaN, 2));  // NaN coordinates are ignored
  r.include(float2(1, kNaN));
  ExpectCorners(r, 1, 2, 1, 2);
  r.include(Rect(-1, 0, 0, 5));
  ExpectCorners(r, -1, 0, 1, 5);
  r.include(BoundingRect());  // an empty rectangle adds nothing
  ExpectCorners(r, -1, 0, 1, 5);
  // The hull spans x 0 to 5 and y -3 to 4, so the left edge -1 and the top edge 5 stay as they
  // were.
  r.include(Triangle({4, 4}, {5, -3}, {0, 0}));
  ExpectCorners(r, -1, -3, 5, 5);

  BoundingRect empty;
  empty.include(Triangle({4, 4}, {5, -3}, {0, 0}));
  ExpectCorners(empty, 0, -3, 5, 4);

  BoundingRect a = Rect(0, 0, 1, 1);
  // Intersecting takes the larger minimum and the smaller maximum. For disjoint rectangles the
  // corners cross and are kept that way, which is what marks the result as empty.
  a.intersect(Rect(2, 2, 3, 3));
  ExpectCorners(a, 2, 2, 1, 1);
  EXPECT_TRUE(a.isEmpty());
  BoundingRect b = Rect(0, 0, 4, 4);
  b.intersect(Rect(1, -1, 5, 2));
  ExpectCorners(b, 1, 0, 4, 2);
  b.intersect(BoundingRect());
  EXPECT_TRUE(IsNowhere(b));
}

// A rectangle can shrink only if what remains is again a rectangle. So an edge moves only when the
// cut spans the whole other axis; holes and corner cuts leave the rectangle as it was, and the
// result may cover more than the exact difference.
TEST(BoundingRect, Subtract) {
  struct Case {
    BoundingRect cut;
    BoundingRect expected;
  };
  const Case cases[] = {
      {Rect(-1, -1, 5, 1), Rect(0, 1, 4, 4)},  // bottom band
      {Rect(-1, 3, 5, 9), Rect(0, 0, 4, 3)},   // top band
      {Rect(3, -1, 9, 9), Rect(0, 0, 3, 4)},   // right band
      {Rect(1, 1, 2, 2), Rect(0, 0, 4, 4)},    // a hole changes nothing
      {Rect(3, 3, 9, 9), Rect(0, 0, 4, 4)},    // a corner changes nothing
      {BoundingRect(), Rect(0, 0, 4, 4)},      // nothing to cut
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cut.toString());
    // A fresh rectangle per case, since subtract works in place.
    BoundingRect r = Rect(0, 0, 4, 4);
    r.subtract(c.cut);
    EXPECT_EQ(r, c.expected) << r;
  }
  BoundingRect covered = Rect(0, 0, 4, 4);
  // A cut that reaches past all four edges leaves nothing.
  covered.subtract(Rect(-1, -1, 5, 5));
  EXPECT_TRUE(covered.isEmpty());
}

TEST(BoundingRect, DilateErodeOutsetInset) {
  BoundingRect r = Rect(0, 0, 1, 1);
  r.outset(float2(1, 2));
  ExpectCorners(r, -1, -2, 2, 3);

  BoundingRect s = Rect(0, 0, 1, 1);
  // Insetting by 1 on each side of a unit square crosses the corners: the minimum becomes 1 and
  // the maximum 0.
  s.inset(float2(1, 1));
  ExpectCorners(s, 1, 1, 0, 0);
  EXPECT_TRUE(s.isEmpty());

  BoundingRect d = Rect(0, 0, 1, 1);
  // Dilating by an empty region gives the empty rectangle, whereas eroding by one gives the whole
  // plane.
  d.dilate(BoundingRect());
  EXPECT_TRUE(IsNowhere(d));
  BoundingRect e = Rect(0, 0, 1, 1);
  e.erode(BoundingRect());
  EXPECT_EQ(e, BoundingRect::InfinitePlane());
  BoundingRect t = Rect(0, 0, 1, 1);
  // The triangle's bounds are -1, -1 to 1, 1. Adding them corner by corner to 0, 0 to 1, 1 gives
  // -1, -1 to 2, 2.
  t.dilate(Triangle({-1, 0}, {0, -1}, {1, 1}));
  ExpectCorners(t, -1, -1, 2, 2);
}

TEST(BoundingRect, DilatingAnEmptyRectangleStaysEmpty) {
  // Crossed corners (an empty intersection) must not uncross when grown.
  BoundingRect crossed = Rect(0, 0, 1, 1);
  crossed.intersect(Rect(2, 2, 3, 3));
  ASSERT_TRUE(crossed.isEmpty());
  // Plain arithmetic would turn 2, 2 to 1, 1 into -3, -3 to 6, 6, a rectangle that is not empty.
  crossed.outset(float2(5, 5));
  EXPECT_TRUE(crossed.isEmpty());
  EXPECT_FALSE(crossed.contains(float2(1.5f, 1.5f)));

  BoundingRect nowhere;
  nowhere.dilate(BoundingRect::InfinitePlane());  // would be inf - inf = NaN corners
  EXPECT_TRUE(IsNowhere(nowhere));
}

// The conditions are written as `>= 0`, so a NaN margin fails them just like a negative one. The
// file, line value and text are all part of what is checked.
TEST(BoundingRect, NegativeMarginsThrowAndLeaveRectUnchanged) {
  struct Case {
    float2 v;
    bool inset;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {float2(-1, 0), false, 36, "vOutset.x >= 0.f && vOutset.y >= 0.f"},
      {float2(0, kNaN), false, 36, "vOutset.x >= 0.f && vOutset.y >= 0.f"},
      {float2(0, -1), true, 44, "vInset.x >= 0.f && vInset.y >= 0.f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    BoundingRect r = Rect(0, 0, 1, 1);
    try {
      c.inset ? r.inset(c.v) : r.outset(c.v);
      ADD_FAILURE() << "no exception";
    } catch (const InternalException& e) {
      EXPECT_STREQ(e.file(), "source/vexa/core/BoundingRegionBase.cpp");
      EXPECT_EQ(e.line(), c.line);
      EXPECT_STREQ(e.message(), c.message);
    }
    // The check comes before any corner is changed, so a refused call has no partial effect.
    ExpectCorners(r, 0, 0, 1, 1);
  }
}

TEST(BoundingRect, TranslateCloneAndEquality) {
  BoundingRect r = Rect(0, 0, 1, 2);
  r.translate(float2(3, -1));
  ExpectCorners(r, 3, -1, 4, 1);
  // clone() hands ownership to the caller, here taken over by the unique_ptr.
  std::unique_ptr<BoundingRegionBase> copy(r.clone());
  EXPECT_EQ(*dynamic_cast<BoundingRect*>(copy.get()), r);
  BoundingRect withNaN = Rect(0, 0, 1, 1);
  withNaN.translate(float2(kNaN, 0));  // corners can hold NaN only by arithmetic
  // NaN is unequal to itself, so such a rectangle is not even equal to itself.
  EXPECT_NE(withNaN, withNaN);
}

// A default wrapper owns no region. Queries answer as for an empty set, with "[]" as its text
// where an empty BoundingRect prints "Empty".
TEST(BoundingRegion, EmptyWrapper) {
  BoundingRegion empty;
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_EQ(empty.toString(), "[]");
  EXPECT_EQ(empty.representation(), BoundingRegionBase::REPRESENTATION_OTHER);
  EXPECT_TRUE(IsNowhere(empty.boundingRect()));
  EXPECT_TRUE(empty.convexHull().empty());
  EXPECT_FALSE(empty.contains(float2(0, 0)));
  EXPECT_EQ(empty, BoundingRegion());

  // The first include creates the rectangle, after which text and representation come from it.
  empty.include(float2(1, 2));
  EXPECT_EQ(empty.toString(), "1, 2   1, 2   ");
  EXPECT_EQ(empty.representation(), BoundingRegionBase::REPRESENTATION_RECT);
}

TEST(BoundingRegion, ForwardsToOwnedRectangle) {
  BoundingRegion a(float2(0, 0), float2(4, 4));
  BoundingRegion b(float2(4, 4), float2(0, 0));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, BoundingRegion());

  b.subtract(BoundingRegion(float2(-1, -1), float2(5, 1)));
  EXPECT_EQ(b.boundingRect(), Rect(0, 1, 4, 4));
  EXPECT_TRUE(a.contains(static_cast<const BoundingRegionBase&>(b)));
  EXPECT_NE(a, b);

  BoundingRegion c;
  c.dilate(BoundingRegion(float2(0, 0), float2(1, 1)));  // creates a nowhere rectangle first
  // Owning an empty rectangle and owning nothing are both empty; only the representation tells
  // them apart.
  EXPECT_TRUE(c.isEmpty());
  EXPECT_EQ(c.representation(), BoundingRegionBase::REPRESENTATION_RECT);
  c.makeEverywhere();
  EXPECT_EQ(c.boundingRect(), BoundingRect::InfinitePlane());
  // Drops the owned region instead of emptying it, so the text is "[]" again.
  c.makeNowhere();
  EXPECT_EQ(c.toString(), "[]");

  BoundingRegion d = a;
  d.translate(float2(1, 1));
  EXPECT_EQ(d.boundingRect(), Rect(1, 1, 5, 5));
  EXPECT_EQ(a.boundingRect(), Rect(0, 0, 4, 4));  // copies are deep
  d = a;
  // Self-assignment must not free the region before it has been cloned.
  d = d;
  EXPECT_EQ(d, a);
  d.outset(float2(1, 1));
  d.inset(float2(1, 1));
  EXPECT_EQ(d, a);
  d.intersect(BoundingRegion(float2(2, 2), float2(9, 9)));
  EXPECT_EQ(d.boundingRect(), Rect(2, 2, 4, 4));
  // Eroding moves the minimum by +1 and the maximum by -1, so 2, 2 to 4, 4 shrinks to the single
  // point 3, 3, which is not yet empty.
  d.erode(Rect(-1, -1, 1, 1));
  EXPECT_EQ(d.boundingRect(), Rect(3, 3, 3, 3));

  std::unique_ptr<BoundingRegionBase> copy(a.clone());
  EXPECT_EQ(*dynamic_cast<BoundingRegion*>(copy.get()), a);
  // Cloning a wrapper that owns nothing still yields a usable object, not null.
  std::unique_ptr<BoundingRegionBase> emptyCopy(BoundingRegion().clone());
  EXPECT_TRUE(emptyCopy->isEmpty());
}

TEST(IntegerRect, FieldsTextAndEquality) {
  IntegerRect r(int2(-3, 4), size2(5, 6));
  EXPECT_EQ(r.toString(), "[o=(-3, 4), s=(5, 6)]");
  std::ostringstream os;
  os << r;
  EXPECT_EQ(os.str(), r.toString());
  EXPECT_EQ(r.width(), 5u);
  EXPECT_EQ(r.height(), 6u);
  EXPECT_FALSE(r.isEmpty());

  // A height of zero is enough to be empty, whatever the width, and the text then hides offset and
  // size.
  IntegerRect flat(int2(-3, 4), size2(5, 0));
  EXPECT_TRUE(flat.isEmpty());
  EXPECT_EQ(flat.toString(), "Empty");
  EXPECT_TRUE(IntegerRect().isEmpty());

  // Translation moves only the offset: -3 + 3 and 4 - 4 give the origin, and the size stays.
  r.translate(int2(3, -4));
  EXPECT_EQ(r, IntegerRect(int2(0, 0), size2(5, 6)));
  r.setSize(size2(1, 1));
  r.setOffset(int2(7, 7));
  // Differs from r in height alone, so equality must look at the size as well as the offset.
  EXPECT_NE(r, IntegerRect(int2(7, 7), size2(1, 2)));
  EXPECT_EQ(r, IntegerRect(int2(7, 7), size2(1, 1)));
}

}  // namespace
