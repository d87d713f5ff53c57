// A scene of shared overlay widgets, each with a timeline of fade animations, advanced in time;
// a dirty mark tells the host when to redraw.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "core/VexaExport.h"
#include "widgets/AnimationEvent.h"
#include "widgets/Widget.h"

namespace Vexa::WIDGETS {

// Used by one thread at a time. Widgets are shared with the host and never removed; copies of a
// scene share its widgets and copy its timelines. Adding a widget or changing a fade by an update
// sets the dirty mark; only setIsDirty clears it. Indices at or beyond widgetCount() and times
// that are not finite throw InternalException.
class VEXA_EXPORT WidgetScene {
 public:
  WidgetScene();

  // Appends the widget with an empty timeline and returns its index; throws for null.
  std::uint64_t addWidget(boost::shared_ptr<Widget> newWidget);
  boost::shared_ptr<Widget> widget(std::uint64_t index);
  std::uint64_t widgetCount() const { return widgets_.size(); }
  const std::vector<boost::shared_ptr<Widget>>& widgets() const { return widgets_; }
  // The host appends events here in the order of their times; the front is consumed first.
  std::list<AnimationEvent>& widgetTimeline(std::uint64_t index);

  float currentTime() const { return currentTime_; }
  void setCurrentTime(float t);
  bool isDirty() const { return isDirty_; }
  void setIsDirty(bool dirty) { isDirty_ = dirty; }

  // Moves every widget's fade to time t, dropping the events that have ended by then.
  void updateWidgetsForTime(float t);
  void updateWidgetsForDeltaTime(float dt);
  // The span of all pending events; false, with start and stop untouched, when there is none.
  bool timelineRange(float& start, float& stop) const;
  bool areAnimationQueuesEmpty() const;

 private:
  std::vector<boost::shared_ptr<Widget>> widgets_;
  std::vector<std::list<AnimationEvent>> timelines_;
  float currentTime_ = 0.0f;
  bool isDirty_ = true;
};

}  // namespace Vexa::WIDGETS
