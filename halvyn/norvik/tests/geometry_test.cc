// Geometry values and rounding.
#include "norvik/geometry.h"

#include <gtest/gtest.h>

#include "norvik/exception.h"

namespace norvik {
namespace {

// The table fixes what the numbers mean: 0 returns the value unchanged, 1 rounds halves away from
// zero, 2 cuts towards zero, 3 goes down and 4 goes up. Numbers outside 0 to 4 throw.
TEST(Rounding, EachModeRoundsAsNamed) {
  struct Case {
    double value;
    RoundingMode mode;
    double expected;
  } cases[] = {
      {2.5, 1, 3},
      {-2.5, 1, -3},
      {-0.4, 1, 0},
      {-2.7, 2, -2},
      {2.7, 2, 2},
      {-2.2, 3, -3},
      {2.2, 4, 3},
      {1.25, 0, 1.25},
      // Mended: adding 0.5 first gave 1 here, and moved odd integers above 2^52.
      {0.49999999999999994, 1, 0},
      {4503599627370497.0, 1, 4503599627370497.0},
      {-4503599627370497.0, 1, -4503599627370497.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " mode " << c.mode);
    EXPECT_EQ(RoundValue(c.value, c.mode), c.expected);
    // The float overload is checked only for values a float holds exactly, such as 2.5.
    // 0.49999999999999994 would become 0.5f and rightly round to 1, not to the 0 in the table.
    if (static_cast<double>(static_cast<float>(c.value)) == c.value) {
      EXPECT_EQ(RoundValue(static_cast<float>(c.value), c.mode), static_cast<float>(c.expected));
    }
  }
  EXPECT_THROW(RoundValue(1.0, 5), Exception);
  EXPECT_THROW(RoundValue(1.0f, -1), Exception);
  EXPECT_EQ(Point<double>(1.5, -1.5).Rounded(roundHalfAwayFromZero), Point<double>(2, -2));
  EXPECT_THROW(Point<float>(1, 1).Rounded(9), Exception);
}

TEST(Point, ArithmeticMidpointDistanceAndAngle) {
  // Integer halves are cut towards zero: (1 - 4) / 2 = -1.5 gives -1, and (1 + 0) / 2 gives 0.
  EXPECT_EQ(Point<int>::Midpoint(Point<int>(1, 1), Point<int>(-4, 0)), Point<int>(-1, 0));
  // The angle is pi radians, cut to 3 by the int result.
  EXPECT_EQ(Point<int>(0, 0).AngleTo(Point<int>(-1, 0)), 3);
  EXPECT_EQ(Point<int>(0, 0).DistanceTo(Point<int>(1, 1)), 1);
  // Mended: the squared distance no longer overflows int.
  EXPECT_EQ(Point<int>(-60000, 0).DistanceTo(Point<int>(60000, 0)), 120000);
  // Each axis differs by 2^32 - 1, so the true distance is about 6.07e9. It doesn't fit an int and
  // is capped at INT_MAX.
  EXPECT_EQ(Point<int>(INT_MIN, INT_MIN).DistanceTo(Point<int>(INT_MAX, INT_MAX)), INT_MAX);
  Point<int> p(7, -7);
  p /= Point<int>(2, 2);
  EXPECT_EQ(p, Point<int>(3, -3));
  EXPECT_EQ(-p, Point<int>(-3, 3));
  p.Scale(2, 3);
  p.Offset(1, 1);
  // Scaling (3, -3) by 2 and 3 gives (6, -9), and the offset then gives (7, -8).
  EXPECT_EQ(p, Point<int>(7, -8));
  EXPECT_EQ(Size<int>(4, 5).AsPoint(), Point<int>(4, 5));
  EXPECT_DOUBLE_EQ(Point<double>::Midpoint({0, 0}, {1, 3}).y, 1.5);
}

TEST(Point, IsEqualWithTolerance) {
  EXPECT_FALSE(Point<double>(1.0, 2.0).IsEqual(Point<double>(1.0, 2.00001), 0));
  EXPECT_TRUE(Point<double>(1.0, 2.0).IsEqual(Point<double>(1.0, 2.00001), 1e-4));
  // A negative or NaN tolerance matches nothing, not even identical points, and a NaN coordinate
  // is unequal to itself.
  EXPECT_FALSE(Point<double>(1.0, 2.0).IsEqual(Point<double>(1.0, 2.0), -1));
  EXPECT_FALSE(Point<double>(1.0, 2.0).IsEqual(Point<double>(1.0, 2.0), NAN));
  EXPECT_FALSE(Point<double>(NAN, 2.0).IsEqual(Point<double>(NAN, 2.0), 0));
  EXPECT_TRUE(Rect<double>(0, 0, 1, 1).IsEqual(Rect<double>(0.00005, 0, 1, 1), 1e-4));
}

TEST(Rect, IntersectLeavesAllZeroForTouchingOrTinyOverlaps) {
  struct Case {
    Rect<double> other;
    Rect<double> expected;
  } cases[] = {
      {{10, 0, 5, 5}, {}},
      {{9.99995, 0, 5, 5}, {}},
      {{5, 5, 10, 10}, {5, 5, 5, 5}},
      {{0, 20, 5, 5}, {}},
  };
  for (const auto& c : cases) {
    Rect<double> r(0, 0, 10, 10);
    // An overlap 0.00005 wide counts as none. The result is then the all-zero rectangle, not a
    // thin one at the shared edge.
    r.Intersect(c.other);
    EXPECT_EQ(r, c.expected);
  }
  Rect<int> i(0, 0, 10, 10);
  i.Intersect(Rect<int>(9, 9, 5, 5));
  EXPECT_EQ(i, Rect<int>(9, 9, 1, 1));
}

TEST(Rect, UnionAndTheTwoPointForm) {
  EXPECT_EQ(Rect<int>(Point<int>(5, 7), Point<int>(1, 2)), Rect<int>(1, 2, 4, 5));
  Rect<int> r;
  r.Union(Rect<int>(5, 5, 1, 1));
  // A default rectangle is not skipped as empty: its origin counts, so the union reaches from (0,
  // 0) to (6, 6).
  EXPECT_EQ(r, Rect<int>(0, 0, 6, 6));
  EXPECT_EQ(Rect<int>(Rect<int>(0, 0, 1, 1), Rect<int>(3, 3, 1, 1)), Rect<int>(0, 0, 4, 4));
}

TEST(Rect, ContainsIsHalfOpenAndClampIsClosed) {
  Rect<double> r(0, 0, 10, 10);
  EXPECT_TRUE(r.Contains({0, 0}));
  EXPECT_FALSE(r.Contains({10, 5}));
  EXPECT_TRUE(r.Contains({9.999, 5}));
  // Clamp may return a point on the right or bottom edge, which Contains refuses.
  EXPECT_EQ(r.Clamp({15, -3}), Point<double>(10, 0));
  EXPECT_TRUE(Rect<int>(0, 0, 2, 2).Contains({1, 1}));
}

TEST(Rect, EdgesCornersAndInsets) {
  Rect<int> r(0, 0, 10, 10);
  // Setting an edge leaves the opposite one in place, so moving left from 0 to 2 cuts the width to
  // 8.
  r.SetLeft(2);
  EXPECT_EQ(r, Rect<int>(2, 0, 8, 10));
  Rect<int> s(0, 0, 10, 10);
  s.SetRight(4);
  EXPECT_EQ(s, Rect<int>(0, 0, 4, 10));
  s.SetTop(3);
  EXPECT_EQ(s, Rect<int>(0, 3, 4, 7));
  Rect<int> t(1, 2, 10, 20);
  EXPECT_EQ(t.GetBottomRight(), Point<int>(11, 22));
  EXPECT_EQ(t.GetTopRight(), Point<int>(11, 2));
  // The four fields are read as left, top, right and bottom amounts: x 1 + 1 = 2, y 2 + 2 = 4,
  // width 10 - 1 - 3 = 6, height 20 - 2 - 4 = 14.
  t.Inset(Rect<int>(1, 2, 3, 4));
  EXPECT_EQ(t, Rect<int>(2, 4, 6, 14));
  t.Outset(Rect<int>(1, 2, 3, 4));
  EXPECT_EQ(t, Rect<int>(1, 2, 10, 20));
  t.Inset(1);
  EXPECT_EQ(t, Rect<int>(2, 3, 8, 18));
  t.Scale(2, 3);
  EXPECT_EQ(t, Rect<int>(4, 9, 16, 54));
  EXPECT_EQ(RectFromRECT(RECT{1, 2, 11, 22}), Rect<int>(1, 2, 10, 20));
}

}  // namespace
}  // namespace norvik
