// The Velt UI library: handler chains, event filters, deletion, dictionary views and UI state.
#include <gtest/gtest.h>

#include "velt/velt.h"

namespace {

// Drives the Velt library through its C calls and the velt::sim controls, checking who hears an
// event and which answer comes back. The handler tests install Handle with a Probe as its
// reference, so one callback records the codes in order of arrival and gives the answer the test
// chose. C packs four characters into a code, the first in the top byte, for event codes and
// dictionary keys alike. The fixture resets the simulation around each test, so expected counts
// start from a fresh state.
constexpr uint32_t C(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

// Tests fill this by position: {{}, 0, true} is an empty record, answer 0 and passOn set, so the
// order of the fields matters.
struct Probe {
  std::vector<uint32_t> seen;
  int32_t answer = 0;
  bool passOn = false;
  void* view = nullptr;
};

int32_t Handle(uint32_t code, VELTCallContext context, void* reference, VELTDictionary dict) {
  auto* p = static_cast<Probe*>(reference);
  p->seen.push_back(code);
  // The result is ignored because an event may carry no view; 'wlcp' below is sent without one.
  VELTDictionaryGetValue(dict, C("diro"), C("view"), sizeof(void*), nullptr, &p->view);
  // When passing on, the rest of the chain decides the result and the probe's own answer is not
  // used.
  if (p->passOn) return VELTHostEventCallNextHandler(context, code, dict);
  return p->answer;
}

class Velt : public ::testing::Test {
 protected:
  void SetUp() override { velt::sim::Reset(); }
  void TearDown() override { velt::sim::Reset(); }
};

TEST_F(Velt, NewestHandlerAnswersFirstAndCanPassTheEventOn) {
  VELTWidget ws = nullptr;
  VELTHostEventTarget target = nullptr;
  ASSERT_EQ(VELTGetWorkspaceTarget(&ws), 0);
  ASSERT_EQ(VELTWidgetGetHostEventTarget(ws, &target), 0);
  Probe older{{}, 7}, newer{{}, 0, true};
  uint32_t codes[] = {C("acf+"), C("wlcp")};
  // Later calls name a handler by its record's address, so the same a and b serve to trim and
  // remove it.
  VELTHandlerRecord a{&older, Handle}, b{&newer, Handle};
  // The count picks how much of codes is used: a asks for both events, b below only for 'acf+'.
  ASSERT_EQ(VELTHostEventInstallHandler(target, &a, 2, codes), 0);
  ASSERT_EQ(VELTHostEventInstallHandler(target, &b, 1, codes), 0);
  // Installing a record that is already installed must be refused.
  EXPECT_NE(VELTHostEventInstallHandler(target, &b, 1, codes), 0);
  int view = 0;
  // The newer probe's own answer is 0, so 7 can only come from the older one, reached by passing
  // on.
  EXPECT_EQ(velt::sim::SendEvent(ws, C("acf+"), &view), 7);
  EXPECT_EQ(newer.seen, std::vector<uint32_t>{C("acf+")});
  EXPECT_EQ(newer.view, &view);
  EXPECT_EQ(older.seen.size(), 1u);
  EXPECT_EQ(velt::sim::SendEvent(ws, C("wlcp")), 7);  // only the older handler asked for it
  EXPECT_EQ(newer.seen.size(), 1u);
  EXPECT_EQ(velt::sim::SendEvent(ws, C("irbg")), kVELTEventNotHandled);
  // Only the older handler loses 'acf+'. The newer one still hears it but passes it on to nobody,
  // so the event ends unhandled.
  ASSERT_EQ(VELTHostEventRemoveEventsFromHandler(target, &a, 1, codes), 0);
  EXPECT_EQ(velt::sim::SendEvent(ws, C("acf+")), kVELTEventNotHandled);
  ASSERT_EQ(VELTHostEventRemoveHandler(target, &b), 0);
  EXPECT_NE(VELTHostEventRemoveHandler(target, &b), 0);
}

TEST_F(Velt, AnEventNoHandlerHandlesReachesEveryHandlerOnce) {
  VELTWidget w = velt::sim::CreateWidget();
  VELTHostEventTarget target = nullptr;
  ASSERT_EQ(VELTWidgetGetHostEventTarget(w, &target), 0);
  Probe older{{}, kVELTEventNotHandled}, middle{{}, kVELTEventNotHandled, true},
      newer{{}, kVELTEventNotHandled};
  uint32_t codes[] = {C("wilo")};
  VELTHandlerRecord a{&older, Handle}, b{&middle, Handle}, c{&newer, Handle};
  for (auto* r : {&a, &b, &c}) {
    // Installed without codes, a handler gets its events from the separate add call.
    ASSERT_EQ(VELTHostEventInstallHandler(target, r, 0, nullptr), 0);
    ASSERT_EQ(VELTHostEventAddEventsToHandler(target, r, 1, codes), 0);
  }
  // The newer probe declines, the middle one calls the older itself, and that one declines too.
  // The middle's "not handled" must not make the library offer the event to the older a second
  // time.
  EXPECT_EQ(velt::sim::SendEvent(w, C("wilo")), kVELTEventNotHandled);
  // The middle one passes the event on itself: the older one still hears it only once.
  for (Probe* p : {&older, &middle, &newer}) EXPECT_EQ(p->seen.size(), 1u);
  // Now the older answer 5 travels back through the middle handler's call to the sender.
  older.answer = 5;
  EXPECT_EQ(velt::sim::SendEvent(w, C("wilo")), 5);
}

TEST_F(Velt, WidgetEventsReachHandlersThatAskedForThem) {
  VELTWidget w = velt::sim::CreateWidget();
  VELTHostEventTarget target = nullptr;
  ASSERT_EQ(VELTWidgetGetHostEventTarget(w, &target), 0);
  Probe p;
  VELTHandlerRecord r{&p, Handle};
  ASSERT_EQ(VELTHostEventInstallHandler(target, &r, 0, nullptr), 0);
  // This order differs from the order of arrival checked below, so the record must follow the
  // events, not the registration.
  uint32_t codes[] = {C("dlet"), C("wevc"), C("wilo")};
  ASSERT_EQ(VELTHostEventAddEventsToHandler(target, &r, 3, codes), 0);
  velt::sim::SetWidgetVisible(w, false);
  velt::sim::SetWidgetBounds(w, {10, 20, 30, 40});
  // Starts as the opposite of the expected value, so false has to come from the call.
  bool visible = true;
  ASSERT_EQ(VELTWidgetGetEffectiveVisibility(w, &visible), 0);
  EXPECT_FALSE(visible);
  velt::sim::DeleteWidget(w);
  EXPECT_EQ(p.seen, (std::vector<uint32_t>{C("wevc"), C("wilo"), C("dlet")}));
  float scale = 0;
  EXPECT_NE(VELTWidgetGetScaleFactor(w, &scale), 0);  // the widget is gone
}

TEST_F(Velt, EffectiveVisibilityFollowsAncestors) {
  VELTWidget parent = velt::sim::CreateWidget();
  VELTWidget child = velt::sim::CreateWidget(parent);
  // Only the parent is hidden; the child's own visibility is left alone.
  velt::sim::SetWidgetVisible(parent, false);
  bool visible = true;
  VELTWidgetGetEffectiveVisibility(child, &visible);
  EXPECT_FALSE(visible);
}

TEST_F(Velt, BarsThemeTabGroupsLayoutAndIdentifyKeepState) {
  bool b = true;
  ASSERT_EQ(VELTToolbarKindGetIsSuppressed(&b), 0);
  EXPECT_FALSE(b);
  VELTControlBarKindChangeIsSuppressed(true);
  VELTControlBarKindGetIsSuppressed(&b);
  EXPECT_TRUE(b);
  VELTThemeGetBoolean("bool:hide.document.tabs", &b);
  EXPECT_FALSE(b);
  VELTThemeChangeBoolean("bool:hide.document.tabs", true);
  VELTThemeGetBoolean("bool:hide.document.tabs", &b);
  EXPECT_TRUE(b);
  VELTTabGroupKindChangeSuppressionInfo(3);
  uint32_t info = 0;
  VELTTabGroupKindGetSuppressionInfo(&info);
  EXPECT_EQ(info, 3u);
  const unsigned char options[8] = {1, 0, 0, 0, 1, 0, 0, 0};
  VELTWorkspacePerformLayoutWithOptions(options);
  // An exact count, which relies on the reset before the test.
  EXPECT_EQ(velt::sim::UI().layouts, 1);
  VELTIdentifyGlobalArea(1, 2, 3, 4);
  ASSERT_EQ(velt::sim::UI().identified.size(), 1u);
  EXPECT_EQ(velt::sim::UI().identified[0].width, 3);
  VELTApplicationContainer app = nullptr;
  VELTDock dock = nullptr;
  ASSERT_EQ(VELTGetApplicationContainer(&app), 0);
  ASSERT_EQ(VELTApplicationContainerGetDocumentDock(app, &dock), 0);
  int32_t bounds[4];
  ASSERT_EQ(VELTDockGetGlobalBounds(dock, bounds), 0);
  EXPECT_EQ(bounds[2], 1200);
  velt::sim::SetTrackingPopupMenu(true);
  EXPECT_TRUE(VELTIsTrackingPopupMenu());
}

}  // namespace
