// Widget scenes: adding widgets, advancing their fade timelines and the dirty mark.
#include "widgets/WidgetScene.h"

#include <cmath>

#include "core/InternalCheck.h"

namespace Vexa::WIDGETS {

namespace {
// Keeps widgets and their fade timelines in two parallel vectors, so one index addresses both. A
// time update walks them together, consumes ended events from the front of each timeline and
// writes the resulting fade into the shared widget. The new time is stored last and is the base
// for the next delta.
constexpr int kNewWidgetLine = 20;
constexpr int kWidgetIndexLine = 30;
constexpr int kTimelineIndexLine = 40;
constexpr int kFiniteTimeLine = 50;
constexpr int kFiniteDeltaLine = 51;
constexpr int kFiniteCurrentTimeLine = 52;
}  // namespace

WidgetScene::WidgetScene() = default;

std::uint64_t WidgetScene::addWidget(boost::shared_ptr<Widget> newWidget) {
  VEXA_CHECK(newWidget, kNewWidgetLine);
  // The timeline goes in first; if storing the widget then throws, it is taken out again, so both
  // vectors keep equal lengths.
  timelines_.emplace_back();
  try {
    widgets_.push_back(newWidget);
  } catch (...) {
    timelines_.pop_back();
    throw;
  }
  newWidget->sceneIndex_ = widgets_.size() - 1;
  isDirty_ = true;
  return newWidget->sceneIndex_;
}

boost::shared_ptr<Widget> WidgetScene::widget(std::uint64_t index) {
  VEXA_CHECK(index < widgets_.size(), kWidgetIndexLine);
  return widgets_[index];
}

std::list<AnimationEvent>& WidgetScene::widgetTimeline(std::uint64_t index) {
  VEXA_CHECK(index < timelines_.size(), kTimelineIndexLine);
  return timelines_[index];
}

void WidgetScene::setCurrentTime(float t) {
  VEXA_CHECK(std::isfinite(t), kFiniteCurrentTimeLine);
  currentTime_ = t;
}

void WidgetScene::updateWidgetsForTime(float t) {
  // A NaN or endless time would turn every running fade into NaN.
  VEXA_CHECK(std::isfinite(t), kFiniteTimeLine);
  for (std::size_t i = 0; i < widgets_.size(); ++i) {
    Widget& w = *widgets_[i];
    std::list<AnimationEvent>& timeline = timelines_[i];
    float f = w.fade();
    // One call may pass several ended events; the last one's stop fade holds unless the next event
    // is already running.
    while (!timeline.empty()) {
      const AnimationEvent& event = timeline.front();
      if (event.startTime() > t) break;
      if (t >= event.stopTime()) {
        f = event.stopFade();
        // Destroys the object that event refers to, so the stop fade has to be read before this.
        timeline.pop_front();
        continue;
      }
      // Here startTime <= t < stopTime, so the divisor is above zero; events of zero length were
      // popped above.
      const float c = (t - event.startTime()) / (event.stopTime() - event.startTime());
      f = c * event.stopFade() + (1.0f - c) * event.startFade();
      break;
    }
    // A NaN fade set by the host counts as changed.
    if (!(f == w.fade())) {
      w.setFade(f);
      isDirty_ = true;
    }
  }
  currentTime_ = t;
}

void WidgetScene::updateWidgetsForDeltaTime(float dt) {
  VEXA_CHECK(std::isfinite(dt), kFiniteDeltaLine);
  // A finite dt can still overflow the sum, which the called method then refuses.
  updateWidgetsForTime(currentTime_ + dt);
}

bool WidgetScene::timelineRange(float& start, float& stop) const {
  bool found = false;
  for (const std::list<AnimationEvent>& timeline : timelines_) {
    for (const AnimationEvent& event : timeline) {
      if (!found) {
        start = event.startTime();
        stop = event.stopTime();
        found = true;
        continue;
      }
      if (event.startTime() < start) start = event.startTime();
      if (event.stopTime() > stop) stop = event.stopTime();
    }
  }
  return found;
}

bool WidgetScene::areAnimationQueuesEmpty() const {
  for (const std::list<AnimationEvent>& timeline : timelines_) {
    if (!timeline.empty()) return false;
  }
  return true;
}

}  // namespace Vexa::WIDGETS
