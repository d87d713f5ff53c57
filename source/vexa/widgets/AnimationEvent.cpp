// Fade animations: their checks and their value at a time.
#include "widgets/AnimationEvent.h"

#include <cmath>

#include "core/InternalCheck.h"

namespace Vexa::WIDGETS {

namespace {
constexpr int kOrderedTimesLine = 14;
constexpr int kFiniteTimesLine = 15;
}  // namespace

AnimationEvent::AnimationEvent(float startFade, float stopFade, float theStartTime, float theStopTime)
    : startFade_(startFade), stopFade_(stopFade), startTime_(theStartTime), stopTime_(theStopTime) {
  // Also refuses a NaN, which compares with nothing.
  VEXA_CHECK(theStopTime >= theStartTime, kOrderedTimesLine);
  // An endless interval would never end, and its completedness would be NaN.
  VEXA_CHECK(std::isfinite(theStartTime) && std::isfinite(theStopTime), kFiniteTimesLine);
}

float AnimationEvent::completedness(float t) const {
  if (startTime_ > t) return 0.0f;
  if (t >= stopTime_) return 1.0f;
  return (t - startTime_) / (stopTime_ - startTime_);
}

float AnimationEvent::fade(float t) const {
  const float c = completedness(t);
  return (1.0f - c) * startFade_ + c * stopFade_;
}

}  // namespace Vexa::WIDGETS
