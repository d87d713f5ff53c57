// Fade animations, widgets and scenes: timelines advanced in time, the dirty mark, index and
// time checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/InternalException.h"
#include "widgets/AnimationEvent.h"
#include "widgets/Widget.h"
#include "widgets/WidgetScene.h"

namespace {

using Vexa::float2;
using Vexa::float4;
using Vexa::WIDGETS::AnimationEvent;
using Vexa::WIDGETS::Widget;
using Vexa::WIDGETS::WidgetScene;

// Exercises fade animations, widgets and scenes without a GL context, since the widgets carry null
// buffer and program pointers. Failed checks are recognised by the text of their condition, which
// FailureOf returns, so rewording a condition in the library breaks these tests. The scene tests
// keep their own pointer to a shared widget and read its fade after moving the scene's time,
// clearing the dirty mark first where they check it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Each call makes a new widget, so tests share no fade or scene index. The null pointers are only
// stored, not used.
boost::shared_ptr<Widget> MakeWidget(float fade = 0.0f) {
  return boost::shared_ptr<Widget>(new Widget(nullptr, nullptr, float4(1, 0, 0, 1), fade, Widget::DRAW_ALWAYS,
                                              float2(0, 0), float2(1, 1), 0.0f));
}

// Returns the message of the InternalException that the call throws, or "no exception", which
// equals none of the expected conditions. Exceptions of other types pass through and fail the
// test. The file check makes sure the refusal came from the widget sources.
template <class Call>
std::string FailureOf(Call call) {
  try {
    call();
  } catch (const Vexa::InternalException& e) {
    EXPECT_NE(std::string(e.file()).find("source/vexa/widgets/"), std::string::npos) << e.file();
    return e.message();
  }
  return "no exception";
}

TEST(AnimationEvent, CompletednessAndFadeOverTheInterval) {
  const AnimationEvent event(0.0f, 1.0f, 2.0f, 4.0f);
  // The fade runs from 0 to 1, so it equals the completedness and one column serves both. At t = 3
  // that is (3 - 2) / (4 - 2) = 0.5.
  const struct { float t, completedness; } cases[] = {{1, 0}, {2, 0}, {3, 0.5f}, {4, 1}, {5, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_FLOAT_EQ(event.completedness(c.t), c.completedness);
    EXPECT_FLOAT_EQ(event.fade(c.t), c.completedness);
  }
  // With equal start and stop times, t = 3 takes the ended branch, so 0 / 0 is never computed.
  const AnimationEvent instant(0.25f, 0.75f, 3.0f, 3.0f);
  EXPECT_FLOAT_EQ(instant.fade(2.9f), 0.25f);
  EXPECT_FLOAT_EQ(instant.fade(3.0f), 0.75f);
}

TEST(AnimationEvent, TimesMustBeOrderedAndFinite) {
  EXPECT_EQ(FailureOf([] { AnimationEvent(0, 1, 5, 4); }), "theStopTime >= theStartTime");
  // 4 >= NaN is false, so the order check fires before the finite check is reached.
  EXPECT_EQ(FailureOf([] { AnimationEvent(0, 1, kNaN, 4); }), "theStopTime >= theStartTime");
  // Infinity >= 0 holds, so this one passes the order check and is stopped by the finite check.
  EXPECT_EQ(FailureOf([] { AnimationEvent(0, 1, 0, kInf); }),
            "std::isfinite(theStartTime) && std::isfinite(theStopTime)");
  EXPECT_EQ(FailureOf([] { AnimationEvent(0, 1, -kInf, 0); }),
            "std::isfinite(theStartTime) && std::isfinite(theStopTime)");
  const AnimationEvent equal(0, 1, 4, 4);
  EXPECT_EQ(equal.startTime(), 4.0f);
  EXPECT_EQ(equal.stopTime(), 4.0f);
}

TEST(Widget, StartsWithThinSolidLinesAndNoScene) {
  const boost::shared_ptr<Widget> w = MakeWidget(0.5f);
  EXPECT_EQ(w->lineWidth(), 1.0f);
  EXPECT_FALSE(w->areLinesDashed());
  EXPECT_FALSE(w->useWideLines());
  EXPECT_EQ(w->sceneIndex(), ~std::uint64_t{0});
  EXPECT_EQ(w->fade(), 0.5f);
  EXPECT_EQ(w->drawDistance(), -1.0f);
  EXPECT_EQ(w->color().x, 1.0f);
  EXPECT_EQ(w->scale().y, 1.0f);

  // The setters on the copy must leave the original alone: its origin stays at 0.
  Widget copy = *w;
  copy.setOrigin(float2(3, 4));
  copy.setLineWidth(2.5f);
  copy.setAreLinesDashed(true);
  EXPECT_EQ(copy.origin().x, 3.0f);
  EXPECT_EQ(w->origin().x, 0.0f);
  EXPECT_EQ(copy.lineWidth(), 2.5f);
}

TEST(WidgetScene, AddingWidgetsGivesIndicesAndSetsTheMark) {
  WidgetScene scene;
  EXPECT_TRUE(scene.isDirty());
  EXPECT_EQ(scene.currentTime(), 0.0f);
  EXPECT_TRUE(scene.areAnimationQueuesEmpty());
  scene.setIsDirty(false);
  // Created first but added last, so index 2 shows that the order of addition counts.
  const boost::shared_ptr<Widget> third = MakeWidget();
  scene.addWidget(MakeWidget());
  scene.addWidget(MakeWidget());
  // The two additions above set the mark again; clearing it ties the later check to the third one.
  scene.setIsDirty(false);
  EXPECT_EQ(scene.addWidget(third), 2u);
  EXPECT_EQ(third->sceneIndex(), 2u);
  EXPECT_TRUE(scene.isDirty());
  EXPECT_EQ(scene.widgetCount(), 3u);
  EXPECT_EQ(scene.widget(2), third);
  EXPECT_EQ(scene.widgets().size(), 3u);

  // Added again, a widget takes the index of its latest addition.
  WidgetScene other;
  EXPECT_EQ(other.addWidget(third), 0u);
  // The first scene still holds this widget at index 2, but the widget remembers only one index.
  EXPECT_EQ(third->sceneIndex(), 0u);

  // The null check comes before either vector grows, so the count stays at 3.
  EXPECT_EQ(FailureOf([&] { scene.addWidget(boost::shared_ptr<Widget>()); }), "newWidget");
  EXPECT_EQ(scene.widgetCount(), 3u);
}

TEST(WidgetScene, IndicesBeyondTheWidgetsAreRefused) {
  WidgetScene scene;
  EXPECT_EQ(FailureOf([&] { scene.widget(0); }), "index < widgets_.size()");
  scene.addWidget(MakeWidget());
  EXPECT_EQ(FailureOf([&] { scene.widgetTimeline(1); }), "index < timelines_.size()");
  // This is also the scene index of a widget that was never added, so looking one up by it is
  // refused.
  EXPECT_EQ(FailureOf([&] { scene.widget(~std::uint64_t{0}); }), "index < widgets_.size()");
  EXPECT_TRUE(scene.widgetTimeline(0).empty());
}

TEST(WidgetScene, TimelineFadesAWidgetInAndPartlyOut) {
  WidgetScene scene;
  const boost::shared_ptr<Widget> w = MakeWidget(0.0f);
  const std::uint64_t i = scene.addWidget(w);
  scene.widgetTimeline(i).push_back(AnimationEvent(0, 1, 0, 1));
  scene.widgetTimeline(i).push_back(AnimationEvent(1, 0.5f, 2, 3));

  const struct {
    float t, fade;
    // At 1.5 the first event has ended and is dropped, while the second, starting at 2, waits. At
    // 2.5 the second is halfway: 0.5 * 0.5 + 0.5 * 1 = 0.75. At 3.0 it ends exactly, leaves 0.5
    // and is dropped.
    std::size_t pending;
  } steps[] = {{1.5f, 1.0f, 1}, {2.5f, 0.75f, 1}, {3.0f, 0.5f, 0}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.t);
    scene.setIsDirty(false);
    scene.updateWidgetsForTime(s.t);
    EXPECT_FLOAT_EQ(w->fade(), s.fade);
    EXPECT_EQ(scene.widgetTimeline(i).size(), s.pending);
    EXPECT_TRUE(scene.isDirty());
    EXPECT_EQ(scene.currentTime(), s.t);
  }
  EXPECT_TRUE(scene.areAnimationQueuesEmpty());

  // Nothing left to change: the mark stays clear.
  scene.setIsDirty(false);
  scene.updateWidgetsForTime(4.0f);
  EXPECT_FALSE(scene.isDirty());
}

TEST(WidgetScene, TimeRunsBackAndDeltasAddUp) {
  WidgetScene scene;
  const boost::shared_ptr<Widget> w = MakeWidget(0.0f);
  scene.addWidget(w);
  scene.widgetTimeline(0).push_back(AnimationEvent(0, 1, 2, 4));
  // Halfway through the event, (3 - 2) / (4 - 2) = 0.5; it has not ended, so it stays in the
  // timeline.
  scene.updateWidgetsForTime(3.0f);
  EXPECT_FLOAT_EQ(w->fade(), 0.5f);
  // Before its start again, the pending event leaves the fade as it is.
  scene.setIsDirty(false);
  scene.updateWidgetsForTime(1.0f);
  EXPECT_FLOAT_EQ(w->fade(), 0.5f);
  EXPECT_FALSE(scene.isDirty());

  // Moves only the clock: no fade is recomputed, so the mark stays clear.
  scene.setCurrentTime(2.0f);
  EXPECT_FALSE(scene.isDirty());
  // The clock reaches 2.0 + 0.5 = 2.5 and the fade is worked out afresh from the event, (2.5 - 2)
  // / 2 = 0.25, so it drops from 0.5.
  scene.updateWidgetsForDeltaTime(0.5f);
  EXPECT_EQ(scene.currentTime(), 2.5f);
  EXPECT_FLOAT_EQ(w->fade(), 0.25f);
}

TEST(WidgetScene, TimesThatAreNotFiniteAreRefused) {
  WidgetScene scene;
  const boost::shared_ptr<Widget> w = MakeWidget(0.0f);
  scene.addWidget(w);
  scene.widgetTimeline(0).push_back(AnimationEvent(0, 1, 0, 10));
  for (float bad : {kNaN, kInf, -kInf}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(FailureOf([&] { scene.updateWidgetsForTime(bad); }), "std::isfinite(t)");
    EXPECT_EQ(FailureOf([&] { scene.setCurrentTime(bad); }), "std::isfinite(t)");
    // The delta is checked before it is added, hence the condition names dt and not t.
    EXPECT_EQ(FailureOf([&] { scene.updateWidgetsForDeltaTime(bad); }), "std::isfinite(dt)");
  }
  // Each refusal comes before any change, so fade, clock and timeline are as they were.
  EXPECT_EQ(w->fade(), 0.0f);
  EXPECT_EQ(scene.currentTime(), 0.0f);
  EXPECT_EQ(scene.widgetTimeline(0).size(), 1u);
}

TEST(WidgetScene, TimelineRangeSpansPendingEvents) {
  WidgetScene scene;
  // Marker values, to show that a false result leaves both outputs unwritten.
  float start = -7, stop = -8;
  EXPECT_FALSE(scene.timelineRange(start, stop));
  scene.addWidget(MakeWidget());
  scene.addWidget(MakeWidget());
  EXPECT_FALSE(scene.timelineRange(start, stop));
  EXPECT_EQ(start, -7.0f);
  EXPECT_EQ(stop, -8.0f);
  scene.widgetTimeline(0).push_back(AnimationEvent(0, 1, 2, 4));
  scene.widgetTimeline(1).push_back(AnimationEvent(0, 1, 1, 3));
  EXPECT_TRUE(scene.timelineRange(start, stop));
  // The start comes from the second widget's event and the stop from the first's, so the span
  // crosses timelines.
  EXPECT_EQ(start, 1.0f);
  EXPECT_EQ(stop, 4.0f);
  EXPECT_FALSE(scene.areAnimationQueuesEmpty());
}

TEST(WidgetScene, CopiesShareWidgetsAndOwnTimelines) {
  WidgetScene scene;
  const boost::shared_ptr<Widget> w = MakeWidget(0.0f);
  scene.addWidget(w);
  scene.widgetTimeline(0).push_back(AnimationEvent(0, 1, 0, 1));
  WidgetScene copy(scene);
  // The event ends at exactly 1, so the copy drops it from its own timeline.
  copy.updateWidgetsForTime(1.0f);
  EXPECT_EQ(w->fade(), 1.0f);  // the widget is shared
  EXPECT_TRUE(copy.areAnimationQueuesEmpty());
  EXPECT_EQ(scene.widgetTimeline(0).size(), 1u);  // the timeline is not
  EXPECT_EQ(scene.currentTime(), 0.0f);
  WidgetScene assigned;
  assigned = copy;
  EXPECT_EQ(assigned.widget(0), w);
  // Assignment carries the clock along with the widgets.
  EXPECT_EQ(assigned.currentTime(), 1.0f);
}

}  // namespace
