// The rounding modes.
#include "norvik/geometry.h"

#include "norvik/exception.h"

namespace norvik {
namespace {
template <typename T>
T Round(T value, RoundingMode mode) {
  switch (mode) {
    case roundNone:
      return value;
    // std::round rounds half away from zero exactly; adding 0.5 first is off for 0.49999999999999994
    // and for odd integers above 2^52.
    case roundHalfAwayFromZero:
      return std::round(value);
    case roundTowardZero:
      return std::trunc(value);
    case roundFloor:
      return std::floor(value);
    case roundCeiling:
      return std::ceil(value);
    default:
      RequireFailed();
  }
}
}  // namespace

float RoundValue(float value, RoundingMode mode) { return Round(value, mode); }
double RoundValue(double value, RoundingMode mode) { return Round(value, mode); }

}  // namespace norvik
