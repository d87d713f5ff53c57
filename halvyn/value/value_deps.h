// The few foundation services the value conversion builds on, gathered in one place.
#pragma once

#include <cmath>
#include <limits>

#include "norvik/exception.h"
#include "norvik/geometry.h"
#include "norvik/serialize.h"
#include "norvik/strings.h"

namespace halvyn_value {

inline void Require(bool ok) { norvik::require(ok); }

// A double as an int: truncated toward zero, saturated at the int range, NaN as 0.
inline int SaturatedInt(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return std::numeric_limits<int>::max();
  if (d <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(d);
}

// Rounded half away from zero, then saturated like SaturatedInt.
inline int RoundedInt(double d) { return SaturatedInt(norvik::RoundValue(d, norvik::roundHalfAwayFromZero)); }

}  // namespace halvyn_value
