// One fade animation of a widget: a fade value moving linearly from a start to a stop value
// over a time interval.
#pragma once

#include "core/VexaExport.h"

namespace Vexa::WIDGETS {

// A value type. Before the interval the fade is the start fade, after it the stop fade.
class VEXA_EXPORT AnimationEvent {
 public:
  // Throws InternalException unless both times are finite and theStopTime >= theStartTime.
  AnimationEvent(float startFade, float stopFade, float theStartTime, float theStopTime);

  float startFade() const { return startFade_; }
  float stopFade() const { return stopFade_; }
  float startTime() const { return startTime_; }
  float stopTime() const { return stopTime_; }

  // The fraction of the interval reached at time t, from 0 to 1; an empty interval jumps from 0
  // to 1 at its time.
  float completedness(float t) const;
  // The fade value at time t.
  float fade(float t) const;

 private:
  float startFade_;
  float stopFade_;
  float startTime_;
  float stopTime_;
};

}  // namespace Vexa::WIDGETS
