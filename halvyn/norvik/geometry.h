// Points, sizes and rectangles over int, float and double, and the rounding modes that turn floating
// values into integers. Plain values: copyable, no resources, no locks.
#pragma once

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace norvik {

using RoundingMode = int;
constexpr RoundingMode roundNone = 0;
constexpr RoundingMode roundHalfAwayFromZero = 1;
constexpr RoundingMode roundTowardZero = 2;
constexpr RoundingMode roundFloor = 3;
constexpr RoundingMode roundCeiling = 4;

// A mode outside 0-4 is a require failure.
float RoundValue(float value, RoundingMode mode);
double RoundValue(double value, RoundingMode mode);

namespace detail {
// Compares one coordinate pair for the IsEqual methods. A zero tolerance asks for exact equality,
// and a negative or NaN tolerance matches nothing, not even two identical values.
template <typename T>
bool WithinTolerance(T a, T b, T tolerance) {
  // Equal infinities match here; with a positive tolerance they don't, because their difference is
  // NaN.
  if (tolerance == T(0)) return a == b;
  // Written as a negated > because NaN fails each comparison; "tolerance < T(0)" would let NaN
  // through.
  if (!(tolerance > T(0))) return false;  // negative or NaN
  if constexpr (std::is_integral_v<T>) {
    // Widened before subtracting: INT_MAX and INT_MIN are 4294967295 apart, which overflows int
    // but fits 64 bits.
    int64_t d = static_cast<int64_t>(a) - static_cast<int64_t>(b);
    return (d < 0 ? -d : d) <= tolerance;
  } else {
    return std::fabs(a - b) <= tolerance;
  }
}

template <typename T>
T Half(T sum2a, T sum2b) {
  if constexpr (std::is_integral_v<T>) {
    // The sum is formed in 64 bits so that two large ints can't overflow. Division truncates
    // toward zero: 3 and 4 give 3, -3 and -4 give -3.
    return static_cast<T>((static_cast<int64_t>(sum2a) + static_cast<int64_t>(sum2b)) / 2);
  } else {
    return (sum2a + sum2b) * T(0.5);
  }
}

// Straight-line distance, truncated for integers: offsets 3 and 4 give 5, offsets 1 and 1 give 1
// (from 1.41).
template <typename T>
T Distance(T dx1, T dx2, T dy1, T dy2) {
  if constexpr (std::is_integral_v<T>) {
    // Squares in double: the int sum of squares overflows for far-apart points.
    double dx = static_cast<double>(dx1) - dx2, dy = static_cast<double>(dy1) - dy2;
    double d = std::sqrt(dx * dx + dy * dy);
    // Converting a double beyond the int range is undefined, so the result is capped first. Points
    // at INT_MIN and INT_MAX on one axis give INT_MAX.
    return d >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<T>(d);
  } else {
    T dx = dx1 - dx2, dy = dy1 - dy2;
    return static_cast<T>(std::sqrt(dx * dx + dy * dy));
  }
}

template <typename T>
constexpr T IntersectThreshold() {
  if constexpr (std::is_integral_v<T>) {
    return 0;
  } else {
    // Floating edges are sums that carry rounding error, so Intersect treats a sliver such as
    // 0.00005 as no overlap.
    return static_cast<T>(1e-4);
  }
}
}  // namespace detail

// A coordinate pair whose operators work on x and y separately; *= and /= take the other point as
// a pair of factors. With int, /= truncates and needs both divisors to be nonzero.
template <typename T>
struct Point {
  T x = 0;
  T y = 0;

  Point() = default;
  Point(T x_, T y_) : x(x_), y(y_) {}

  Point operator+(const Point& o) const { return Point(x + o.x, y + o.y); }
  // Subtracting from zero keeps a floating zero positive, where unary minus would give -0.
  Point operator-() const { return Point(T(0) - x, T(0) - y); }
  Point& operator+=(const Point& o) {
    x += o.x;
    y += o.y;
    return *this;
  }
  Point& operator-=(const Point& o) {
    x -= o.x;
    y -= o.y;
    return *this;
  }
  Point& operator*=(const Point& o) {
    x *= o.x;
    y *= o.y;
    return *this;
  }
  Point& operator/=(const Point& o) {
    x /= o.x;
    y /= o.y;
    return *this;
  }
  // Exact comparison; a NaN coordinate makes a point unequal to itself. IsEqual is the form with a
  // tolerance.
  bool operator==(const Point& o) const = default;

  void Scale(const Point& f) { Scale(f.x, f.y); }
  void Scale(T fx, T fy) {
    x *= fx;
    y *= fy;
  }
  void Offset(const Point& d) { Offset(d.x, d.y); }
  void Offset(T dx, T dy) {
    x += dx;
    y += dy;
  }
  static Point Midpoint(const Point& a, const Point& b) {
    return Point(detail::Half(a.x, b.x), detail::Half(a.y, b.y));
  }
  T DistanceTo(const Point& o) const { return detail::Distance(o.x, x, o.y, y); }
  T AngleTo(const Point& o) const {
    // Angle in radians from this point to o, measured from the positive x axis, between -pi and
    // pi. The differences are taken in double, so int coordinates can't overflow. With int the
    // result is truncated: straight along positive y gives 1, not 1.57.
    return static_cast<T>(std::atan2(static_cast<double>(o.y) - y, static_cast<double>(o.x) - x));
  }
  // The tolerance applies to each axis on its own, so (0,0) and (1,1) are equal within 1 although
  // they are 1.41 apart.
  bool IsEqual(const Point& o, T tolerance) const {
    return detail::WithinTolerance(x, o.x, tolerance) && detail::WithinTolerance(y, o.y, tolerance);
  }
  // Both coordinates rounded by the mode; float and double only.
  Point Rounded(RoundingMode mode) const requires std::is_floating_point_v<T> {
    return Point(RoundValue(x, mode), RoundValue(y, mode));
  }
};

// A width and height with the same arithmetic as Point. Nothing forces the values to be
// non-negative, and Rect's edge setters and Inset can produce negative ones.
template <typename T>
struct Size {
  T width = 0;
  T height = 0;

  Size() = default;
  Size(T w, T h) : width(w), height(h) {}

  Size operator+(const Size& o) const { return Size(width + o.width, height + o.height); }
  Size operator-() const { return Size(T(0) - width, T(0) - height); }
  Size& operator+=(const Size& o) {
    width += o.width;
    height += o.height;
    return *this;
  }
  Size& operator-=(const Size& o) {
    width -= o.width;
    height -= o.height;
    return *this;
  }
  Size& operator*=(const Size& o) {
    width *= o.width;
    height *= o.height;
    return *this;
  }
  Size& operator/=(const Size& o) {
    width /= o.width;
    height /= o.height;
    return *this;
  }
  bool operator==(const Size& o) const = default;

  void Scale(const Size& f) { Scale(f.width, f.height); }
  void Scale(T fw, T fh) {
    width *= fw;
    height *= fh;
  }
  void Offset(const Size& d) { Offset(d.width, d.height); }
  void Offset(T dw, T dh) {
    width += dw;
    height += dh;
  }
  static Size Midpoint(const Size& a, const Size& b) {
    return Size(detail::Half(a.width, b.width), detail::Half(a.height, b.height));
  }
  T DistanceTo(const Size& o) const { return detail::Distance(o.width, width, o.height, height); }
  T AngleTo(const Size& o) const {
    return static_cast<T>(
        std::atan2(static_cast<double>(o.height) - height, static_cast<double>(o.width) - width));
  }
  bool IsEqual(const Size& o, T tolerance) const {
    return detail::WithinTolerance(width, o.width, tolerance) &&
           detail::WithinTolerance(height, o.height, tolerance);
  }
  Point<T> AsPoint() const { return Point<T>(width, height); }
};

// A rectangle kept as origin and size; right and bottom are computed on demand, so moving the
// origin moves them too. Sizes are never normalised: a zero or negative width or height simply
// contains no points.
template <typename T>
struct Rect {
  Point<T> origin;
  Size<T> size;

  Rect() = default;
  Rect(T x, T y, T w, T h) : origin(x, y), size(w, h) {}
  Rect(const Point<T>& p, const Size<T>& s) : origin(p), size(s) {}
  explicit Rect(const Size<T>& s) : size(s) {}
  // Starts as a copy of a and widens it to take in b.
  Rect(const Rect& a, const Rect& b) : Rect(a) { Union(b); }
  // The smallest rectangle whose corners are p and q.
  Rect(const Point<T>& p, const Point<T>& q) : origin(p) { Union(Rect(q, Size<T>())); }
  bool operator==(const Rect& o) const = default;

  T GetLeft() const { return origin.x; }
  T GetTop() const { return origin.y; }
  T GetWidth() const { return size.width; }
  T GetHeight() const { return size.height; }
  T GetRight() const { return origin.x + size.width; }
  T GetBottom() const { return origin.y + size.height; }
  Point<T> GetOrigin() const { return origin; }
  Point<T> GetTopLeft() const { return origin; }
  Size<T> GetSize() const { return size; }
  Point<T> GetTopRight() const { return Point<T>(GetRight(), origin.y); }
  Point<T> GetBottomLeft() const { return Point<T>(origin.x, GetBottom()); }
  Point<T> GetBottomRight() const { return origin + size.AsPoint(); }

  void SetLeft(T v) {
    // The right edge stays put, so the width must be adjusted while origin.x still holds the old
    // value. With x 10 and width 20, SetLeft(15) gives width 15 and the right edge remains 30.
    size.width += origin.x - v;
    origin.x = v;
  }
  void SetTop(T v) {
    size.height += origin.y - v;
    origin.y = v;
  }
  // Moves only the right edge. A value left of the origin gives a negative width: x 10 and
  // SetRight(5) give -5.
  void SetRight(T v) { size.width = v - origin.x; }
  void SetBottom(T v) { size.height = v - origin.y; }
  void SetWidth(T v) { size.width = v; }
  void SetHeight(T v) { size.height = v; }
  void SetOrigin(const Point<T>& p) { origin = p; }
  void SetSize(const Size<T>& s) { size = s; }

  void Offset(const Point<T>& d) { origin.Offset(d); }
  void Offset(T dx, T dy) { origin.Offset(dx, dy); }
  void Grow(const Size<T>& d) { size.Offset(d); }
  void Grow(T dw, T dh) { size.Offset(dw, dh); }
  // Edge amounts read from a rectangle as left, top, right, bottom.
  void Inset(const Rect& e) {
    // Here e holds four edge amounts, not a position and size. Insetting (0,0,100,50) by 1, 2, 3,
    // 4 gives origin (1,2) and size 96 by 44. Amounts larger than the rectangle leave a negative
    // size.
    origin.Offset(e.origin.x, e.origin.y);
    size.Offset(T(0) - (e.origin.x + e.size.width), T(0) - (e.origin.y + e.size.height));
  }
  // Takes d off each edge, so width and height both shrink by twice d.
  void Inset(T d) { Inset(Rect(d, d, d, d)); }
  void Outset(const Rect& e) {
    origin.Offset(T(0) - e.origin.x, T(0) - e.origin.y);
    size.Offset(e.origin.x + e.size.width, e.origin.y + e.size.height);
  }
  void Outset(T d) { Outset(Rect(d, d, d, d)); }
  void Scale(const Point<T>& f) { Scale(f.x, f.y); }
  // Scales about the coordinate origin, not the rectangle's own corner: (10,10,20,20) by 2 becomes
  // (20,20,40,40).
  void Scale(T sx, T sy) {
    origin.x *= sx;
    size.width *= sx;
    origin.y *= sy;
    size.height *= sy;
  }

  // An overlap of at most the threshold (0 for int, 1e-4 for floating types) leaves all zero.
  void Intersect(const Rect& o) {
    const T threshold = detail::IntersectThreshold<T>();
    T nx = std::max(origin.x, o.origin.x);
    T ex = std::min(GetRight(), o.GetRight()) - nx;
    // For spans 0-10 and 8-20, nx is 8 and ex is 2. Rectangles that only touch give 0 and count as
    // disjoint. The negated test also rejects a NaN extent.
    if (!(ex > threshold)) {
      *this = Rect();
      return;
    }
    T ny = std::max(origin.y, o.origin.y);
    T ey = std::min(GetBottom(), o.GetBottom()) - ny;
    if (!(ey > threshold)) {
      *this = Rect();
      return;
    }
    *this = Rect(nx, ny, ex, ey);
  }

  // Empty rectangles take part with their corner.
  void Union(const Rect& o) {
    // Since an empty rectangle still counts, joining a default Rect with (10,10,5,5) gives
    // (0,0,15,15). To collect bounds, start from the first real rectangle.
    T nx = std::min(origin.x, o.origin.x);
    T ny = std::min(origin.y, o.origin.y);
    T right = std::max(GetRight(), o.GetRight());
    T bottom = std::max(GetBottom(), o.GetBottom());
    *this = Rect(nx, ny, right - nx, bottom - ny);
  }

  // Left and top are inside, right and bottom outside, so adjoining rectangles never both claim a
  // point on their shared edge.
  bool Contains(const Point<T>& p) const {
    return origin.x <= p.x && p.x < GetRight() && origin.y <= p.y && p.y < GetBottom();
  }
  Point<T> Clamp(const Point<T>& p) const {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires; a negative width therefore yields origin.x. The right and bottom edges are allowed
    // results, so a clamped point can fail Contains.
    return Point<T>(std::clamp(p.x, origin.x, std::max(origin.x, GetRight())),
                    std::clamp(p.y, origin.y, std::max(origin.y, GetBottom())));
  }
  // Compares origin and size, not edges, so right edges may differ by up to twice the tolerance.
  bool IsEqual(const Rect& o, T tolerance) const {
    return origin.IsEqual(o.origin, tolerance) && size.IsEqual(o.size, tolerance);
  }
};

// RECT stores edges, Rect stores a size: edges 10, 20, 110, 70 become origin (10,20) and size 100
// by 50.
inline Rect<int> RectFromRECT(const RECT& r) {
  return Rect<int>(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

}  // namespace norvik
