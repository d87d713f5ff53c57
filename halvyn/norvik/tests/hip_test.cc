// Touch and pen input from hand-made pointer frames of the stand-in's simulated user32 functions. The
// pointer functions resolve once, so this program adds them before anything asks.
#include <gtest/gtest.h>
#include <win32_standin_ui.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "norvik/device_event.h"
#include "norvik/device_event_source.h"
#include "norvik/pen_mouse_filter.h"

namespace norvik::hip {
namespace {

// Defined first: the first device event made in the process is number 1.
TEST(DeviceEvent, SequenceNumbersCountFromOne) {
  auto first = TouchDeviceEvent::Create(1.5, actionDown, {}, nullptr);
  // The number is given at creation, in order of the Create calls; neither event is ever
  // delivered.
  auto second = TouchDeviceEvent::Create(2.5, actionUp, {{7, phaseUp, {1, 2}}}, nullptr);
  EXPECT_EQ(first->GetSequenceNumber(), 1);
  EXPECT_EQ(second->GetSequenceNumber(), 2);
  EXPECT_EQ(second->GetType(), eventTypeTouch);
  EXPECT_EQ(second->GetKind(), 1);
  EXPECT_EQ(second->GetAction(), actionUp);
  EXPECT_EQ(second->GetTimestamp(), 2.5);
  ASSERT_EQ(second->GetTouchPoints().size(), 1u);
  EXPECT_EQ(second->GetTouchPoints()[0].id, 7);
}

// A made-up handle value that only serves as a key: tests register rectangles under it. Device(3)
// has none registered and so plays the device that reports nothing.
HANDLE Device(int n) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x500 + n)); }

// Builds one contact with everything else zero. Locations are in hundredths of a millimetre, so
// 5000 is 50 mm. The flags set the contact's phase, and flags of 0 make a contact that is dropped
// from the event.
POINTER_TOUCH_INFO Contact(UINT32 id, POINTER_FLAGS flags, LONG himetricX, LONG himetricY,
                           HANDLE device = Device(1)) {
  POINTER_TOUCH_INFO c{};
  c.pointerInfo.pointerType = PT_TOUCH;
  c.pointerInfo.pointerId = id;
  c.pointerInfo.pointerFlags = flags;
  c.pointerInfo.sourceDevice = device;
  c.pointerInfo.ptHimetricLocationRaw = POINT{himetricX, himetricY};
  return c;
}

// Writes each call to a log, so a test can compare both the calls and their order. It keeps no
// reference to the sources it is handed, which lets a test destroy a source just by dropping its
// own pointer.
struct Recorder : DeviceEventConnection {
  std::vector<std::string> log;
  void AddSource(const std::shared_ptr<DeviceEventSource>&) override { log.push_back("add"); }
  void RemoveSource(DeviceEventSource*) override { log.push_back("remove"); }
  void Deliver(const std::shared_ptr<DeviceEventSource>& source,
               const std::shared_ptr<Event>& event) override {
    log.push_back(std::string("deliver ") + (source ? "source " : "none ") +
                  std::to_string(event->GetAction()));
  }
};

class TouchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32_standin::AddNewerSystemFunctions();
    // The simulated pointers and the debug output belong to the process, not to the fixture, so
    // leftovers of an earlier test have to go before a new one counts or reads them.
    win32_standin::ClearSimulatedPointers();
    win32_standin::ClearDebugOutput();
    // Time now moves only through AdvanceClock, which makes the limit on repeated log lines
    // testable without waiting.
    win32_standin::UseManualClock();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"TouchTestWindow";
    // Runs for each test with its result ignored, since the class is still registered from an
    // earlier one.
    RegisterClassExW(&wc);
    // Client origin (100, 50) on the screen, 400 x 300 pixels.
    window_ = CreateWindowExW(0, u"TouchTestWindow", u"", WS_POPUP, 100, 50, 400, 300, nullptr, nullptr,
                              nullptr, nullptr);
    // A 400 x 300 mm device over 1600 x 1200 pixels: 4 pixels per millimetre.
    win32_standin::SetPointerDeviceRects(Device(1), RECT{0, 0, 40000, 30000}, RECT{0, 0, 1600, 1200});
    // No connection is given. That is enough for MakeEvent, but HandleMessage throws with this
    // source once it has an event to deliver.
    source_ = DeviceEventSourceWin8::Create(nullptr, window_);
  }
  void TearDown() override {
    // The source goes first, while the window it was created for still exists.
    source_.reset();
    DestroyWindow(window_);
    win32_standin::ClearSimulatedPointers();
  }
  // Files a whole touch frame under one pointer id, replacing what was there. With claimed, the
  // reported contact count can differ from the contacts really present.
  void Frame(UINT32 id, std::vector<POINTER_TOUCH_INFO> contacts, UINT32 claimed = 0) {
    win32_standin::SimulatedPointer p;
    p.type = PT_TOUCH;
    p.frame = std::move(contacts);
    p.claimedCount = claimed;
    win32_standin::SetSimulatedPointer(id, p);
  }
  // Asks for the event directly and delivers nothing, so the missing connection doesn't matter.
  // The pointer id travels in the low word of the WPARAM.
  std::shared_ptr<TouchDeviceEvent> Make(UINT message, UINT32 id) {
    return source_->MakeEvent(window_, message, MAKEWPARAM(id, 0), 0);
  }

  HWND window_ = nullptr;
  std::shared_ptr<DeviceEventSourceWin8> source_;
};

TEST_F(TouchTest, AFrameBecomesOneEventInMillimetresThatMapBackToClientPixels) {
  // 200 x 160 screen pixels: client (100, 110).
  Frame(1, {Contact(1, POINTER_FLAG_DOWN, 5000, 4000), Contact(2, POINTER_FLAG_UPDATE, 10000, 10000)});
  auto event = Make(WM_POINTERDOWN, 1);
  ASSERT_NE(event, nullptr);
  // The action comes from the window message, while each point's phase comes from its own
  // contact's flags. One event can therefore hold a point going down beside one that is merely
  // moving.
  EXPECT_EQ(event->GetAction(), actionDown);
  ASSERT_EQ(event->GetTouchPoints().size(), 2u);
  const TouchPoint& p = event->GetTouchPoints()[0];
  EXPECT_EQ(p.id, 1);
  EXPECT_EQ(p.phase, phaseDown);
  EXPECT_DOUBLE_EQ(p.position.x, 25.0);  // 50 mm less the client origin's 25 mm
  // The contact is 40 mm down the device and the client starts at 50 / 4 = 12.5 mm, so it lies
  // 27.5 mm below the client's top. The client is 300 / 4 = 75 mm high, and 75 - 27.5 = 47.5.
  EXPECT_DOUBLE_EQ(p.position.y, 47.5);  // measured upwards from the client's bottom edge
  EXPECT_EQ(event->GetTouchPoints()[1].phase, phaseUpdate);
  auto info = event->GetDeviceInfo();
  ASSERT_NE(info, nullptr);
  // The device rectangle is in hundredths of a millimetre, so 40000 x 30000 becomes 400 x 300. The
  // display and client sizes stay in pixels.
  EXPECT_EQ(info->deviceSize, Size<double>(400, 300));
  EXPECT_EQ(info->displaySize, Size<double>(1600, 1200));
  EXPECT_EQ(info->clientSize, Size<double>(400, 300));
  // Once the frame is read, its other messages are skipped. Otherwise the second contact's message
  // would produce the same two points again.
  EXPECT_EQ(win32_standin::SkippedPointerFrames(), std::vector<UINT32>{1});

  double sx = 0, sy = 0;
  // Mapping multiplies by the pixels per millimetre and turns y round again: 25 * 4 = 100 across,
  // and 300 - 47.5 * 4 = 110 down. The scales used come back through sx and sy.
  auto mapped = MapTouchPoints(event->GetTouchPoints(), info, sx, sy);
  EXPECT_EQ(sx, 4.0);
  EXPECT_EQ(sy, 4.0);
  EXPECT_DOUBLE_EQ(mapped[0].position.x, 100);
  EXPECT_DOUBLE_EQ(mapped[0].position.y, 110);
  EXPECT_DOUBLE_EQ(mapped[1].position.x, 300);
  EXPECT_DOUBLE_EQ(mapped[1].position.y, 350);

  struct Case {
    UINT message;
    POINTER_FLAGS flags;
    int action;
    int phase;
  };
  // Non-client messages act like their client counterparts. A cancelled contact shows only in the
  // phase, as the action is still up, and a message with no action of its own still gives an
  // event, with actionNone.
  const Case cases[] = {
      {WM_POINTERUPDATE, POINTER_FLAG_UPDATE, actionUpdate, phaseUpdate},
      {WM_NCPOINTERUP, POINTER_FLAG_UP, actionUp, phaseUp},
      {WM_NCPOINTERDOWN, POINTER_FLAG_DOWN, actionDown, phaseDown},
      {WM_POINTERUP, POINTER_FLAG_CANCELED, actionUp, phaseCanceled},
      {WM_POINTERENTER, POINTER_FLAG_UPDATE, actionNone, phaseUpdate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Frame(3, {Contact(3, c.flags, 5000, 4000)});
    auto e = Make(c.message, 3);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetAction(), c.action);
    ASSERT_EQ(e->GetTouchPoints().size(), 1u);
    EXPECT_EQ(e->GetTouchPoints()[0].phase, c.phase);
  }
}

TEST_F(TouchTest, TheFirstContactKeptChoosesTheDeviceAndItsDisplay) {
  // The second device lies on a display left of the primary one.
  win32_standin::SetPointerDeviceRects(Device(2), RECT{0, 0, 40000, 30000}, RECT{-1600, 0, 0, 1200});
  // Contact 9 comes first but has no flags and is dropped, so its Device(1) must not choose the
  // rectangles. Contact 4 is the first one kept, and Device(2) applies.
  Frame(4, {Contact(9, 0, 1, 1, Device(1)), Contact(4, POINTER_FLAG_DOWN, 45000, 4000, Device(2))});
  auto event = Make(WM_POINTERDOWN, 4);
  ASSERT_NE(event, nullptr);
  ASSERT_EQ(event->GetTouchPoints().size(), 1u);
  EXPECT_EQ(event->GetDeviceInfo()->displayOrigin, Point<double>(-1600, 0));
  double sx = 0, sy = 0;
  auto mapped = MapTouchPoints(event->GetTouchPoints(), event->GetDeviceInfo(), sx, sy);
  // 450 mm = 1800 pixels into a display starting at -1600: screen x 200, client x 100.
  EXPECT_DOUBLE_EQ(mapped[0].position.x, 100);
  EXPECT_DOUBLE_EQ(mapped[0].position.y, 110);
}

// A device whose pixels per millimetre differ across and down: each axis keeps its own scale on the
// way to millimetres and back to client pixels.
TEST_F(TouchTest, EachAxisKeepsItsOwnScale) {
  // 400 x 300 mm over 1600 x 600 pixels: 4 pixels per millimetre across, 2 down.
  win32_standin::SetPointerDeviceRects(Device(5), RECT{0, 0, 40000, 30000}, RECT{0, 0, 1600, 600});
  // 50 x 40 mm is screen (200, 80): client (100, 30) with the client origin at (100, 50).
  Frame(13, {Contact(13, POINTER_FLAG_DOWN, 5000, 4000, Device(5))});
  auto event = Make(WM_POINTERDOWN, 13);
  ASSERT_NE(event, nullptr);
  const TouchPoint& p = event->GetTouchPoints().at(0);
  EXPECT_DOUBLE_EQ(p.position.x, 25.0);   // 50 mm less 100 pixels / 4
  EXPECT_DOUBLE_EQ(p.position.y, 135.0);  // 300 pixels / 2 less (40 mm less 50 pixels / 2)
  double sx = 0, sy = 0;
  auto mapped = MapTouchPoints(event->GetTouchPoints(), event->GetDeviceInfo(), sx, sy);
  EXPECT_EQ(sx, 4.0);
  EXPECT_EQ(sy, 2.0);
  EXPECT_DOUBLE_EQ(mapped[0].position.x, 100);
  // 300 - 135 * 2 = 30. Using the horizontal scale of 4 here would give -240.
  EXPECT_DOUBLE_EQ(mapped[0].position.y, 30);
}

TEST_F(TouchTest, FramesThatCannotBeReadGiveNoEvent) {
  Frame(5, {});
  EXPECT_EQ(Make(WM_POINTERDOWN, 5), nullptr);   // no contacts
  EXPECT_EQ(Make(WM_POINTERDOWN, 77), nullptr);  // unknown pointer

  win32_standin::SimulatedPointer mouse;
  mouse.type = PT_MOUSE;
  mouse.frame = {Contact(6, POINTER_FLAG_DOWN, 1, 1)};
  win32_standin::SetSimulatedPointer(6, mouse);
  EXPECT_EQ(Make(WM_POINTERDOWN, 6), nullptr);
  // A refused frame reports the message as unhandled. It also returns before any delivery, which
  // is why this source without a connection doesn't throw here.
  EXPECT_FALSE(source_->HandleMessage(window_, WM_POINTERDOWN, MAKEWPARAM(6, 0), 0));

  // Only the height changes, to 0. A popup without a frame has a client area as large as its
  // window, so there is no height left to measure y from.
  SetWindowPos(window_, nullptr, 0, 0, 400, 0, SWP_NOMOVE | SWP_NOZORDER);
  Frame(7, {Contact(7, POINTER_FLAG_DOWN, 1, 1)});
  EXPECT_EQ(Make(WM_POINTERDOWN, 7), nullptr);  // no client height
  // A refused frame must not be skipped, or its remaining messages would be lost although no event
  // was made from them.
  EXPECT_TRUE(win32_standin::SkippedPointerFrames().empty());
}

TEST_F(TouchTest, WithoutUsableDeviceInformationTheFrameIsRefusedAndLoggedRarely) {
  // The very first touch comes from a device that reports no rectangles.
  Frame(8, {Contact(8, POINTER_FLAG_DOWN, 5000, 4000, Device(3))});
  // This has to run before any usable device is seen, because the source remembers the last good
  // rectangles and would fall back on them.
  EXPECT_EQ(Make(WM_POINTERDOWN, 8), nullptr);
  EXPECT_EQ(Make(WM_POINTERDOWN, 8), nullptr);
  // Both refusals happen at the same clock time and share one line. Ten seconds later the next
  // refusal is logged again.
  EXPECT_EQ(win32_standin::DebugOutput().size(), 1u);
  win32_standin::AdvanceClock(10000);
  EXPECT_EQ(Make(WM_POINTERDOWN, 8), nullptr);
  EXPECT_EQ(win32_standin::DebugOutput().size(), 2u);

  // Zero-sized rectangles are refused and the information already known stays.
  Frame(1, {Contact(1, POINTER_FLAG_DOWN, 5000, 4000)});
  // Device(1) has usable rectangles, and reading its frame makes them the known ones for the rest
  // of the test.
  ASSERT_NE(Make(WM_POINTERDOWN, 1), nullptr);
  // One pair has no device width and the other no display height. Either would leave an axis with
  // a scale that is infinite or zero, so neither pair may replace what Device(1) supplied.
  for (auto [device, display] : {std::pair{RECT{0, 0, 0, 30000}, RECT{0, 0, 1600, 1200}},
                                 std::pair{RECT{0, 0, 40000, 30000}, RECT{0, 0, 1600, 0}}}) {
    win32_standin::SetPointerDeviceRects(Device(4), device, display);
    Frame(9, {Contact(9, POINTER_FLAG_DOWN, 5000, 4000, Device(4))});
    EXPECT_EQ(Make(WM_POINTERDOWN, 9), nullptr);
  }
  // A device without rectangles uses what is known.
  auto event = Make(WM_POINTERDOWN, 8);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->GetDeviceInfo()->displaySize, Size<double>(1600, 1200));
  EXPECT_DOUBLE_EQ(event->GetTouchPoints()[0].position.x, 25.0);

  // After the reset nothing is known, so the frame that just succeeded is refused again.
  source_->ResetDeviceInfo();
  EXPECT_EQ(Make(WM_POINTERDOWN, 8), nullptr);
}

TEST_F(TouchTest, ACountBeyondTheBufferIsNotBelieved) {
  // The frame reports 50 contacts but holds two. The event must carry those two, with no points
  // made up from entries that were never filled in.
  Frame(10, {Contact(10, POINTER_FLAG_DOWN, 5000, 4000), Contact(11, POINTER_FLAG_UPDATE, 100, 100)}, 50);
  auto event = Make(WM_POINTERUPDATE, 10);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->GetTouchPoints().size(), 2u);
}

TEST_F(TouchTest, SourcesDeliverTouchEventsToTheirConnection) {
  // Without a window there is no source at all: the result is null, not an exception.
  EXPECT_EQ(DeviceEventSourceWin8::Create(nullptr, nullptr), nullptr);
  auto recorder = std::make_shared<Recorder>();
  // Creation alone announces the source to its connection, which is the "add" at the head of the
  // log.
  auto source = DeviceEventSourceWin8::Create(recorder, window_);
  Frame(12, {Contact(12, POINTER_FLAG_DOWN, 5000, 4000)});
  // True means an event was delivered. The next two calls, a mouse message and an unknown pointer,
  // return false and must leave no trace in the log.
  EXPECT_TRUE(source->HandleMessage(window_, WM_POINTERDOWN, MAKEWPARAM(12, 0), 0));
  EXPECT_FALSE(source->HandleMessage(window_, WM_MOUSEMOVE, MAKEWPARAM(12, 0), 0));
  EXPECT_FALSE(source->HandleMessage(window_, WM_POINTERDOWN, MAKEWPARAM(99, 0), 0));
  // Drops the last reference. The destructor reports the removal with a raw pointer, as no
  // shared_ptr to the source can exist any more.
  source.reset();
  EXPECT_EQ(recorder->log, (std::vector<std::string>{"add", "deliver source 1", "remove"}));
  try {
    // The frame of pointer 12 is readable, so the call gets as far as delivery, and only there
    // does the missing connection throw.
    source_->HandleMessage(window_, WM_POINTERDOWN, MAKEWPARAM(12, 0), 0);
    FAIL() << "no connection";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "mConnection == NULL");
  }
}

TEST(MapTouchPoints, UsableSizesOnly) {
  std::vector<TouchPoint> points{{1, phaseDown, {10, 20}}};
  auto info = std::make_shared<DeviceInfo>();
  info->deviceSize = Size<double>(100, 50);
  info->displaySize = Size<double>(400, 100);
  info->clientSize = Size<double>(200, 300);
  struct Case {
    const char* name;
    int kind;
    Size<double> deviceSize;
    Size<double> displaySize;
    double x, y, scaleX, scaleY;
  };
  // Kind 0 scales by display over device, 400 / 100 = 4 and 100 / 50 = 2, so (10, 20) becomes (40,
  // 300 - 40). Kind 1 scales by client over device, 2 and 6. Another kind keeps a scale of 1 but
  // still turns y within the client height. With an unusable size the points come back unchanged.
  const Case cases[] = {
      {"device sizes", 0, {100, 50}, {400, 100}, 40, 300 - 40, 4, 2},
      {"client sizes", 1, {100, 50}, {400, 100}, 20, 300 - 120, 2, 6},
      {"other kind", 5, {100, 50}, {400, 100}, 10, 300 - 20, 1, 1},
      {"no device size", 0, {0, 50}, {400, 100}, 10, 20, -1, -1},
      {"no display size", 0, {100, 50}, {400, 0}, 10, 20, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    info->kind = c.kind;
    info->deviceSize = c.deviceSize;
    info->displaySize = c.displaySize;
    // The -1 shows whether the scales were written: the rows with a zero size expect it to
    // survive.
    double sx = -1, sy = -1;
    auto out = MapTouchPoints(points, info, sx, sy);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 1);
    EXPECT_EQ(out[0].phase, phaseDown);
    EXPECT_DOUBLE_EQ(out[0].position.x, c.x);
    EXPECT_DOUBLE_EQ(out[0].position.y, c.y);
    EXPECT_EQ(sx, c.scaleX);
    EXPECT_EQ(sy, c.scaleY);
  }
  double sx = -1, sy = -1;
  // Without device information y stays 20; it isn't even turned round, which would need the client
  // height.
  EXPECT_DOUBLE_EQ(MapTouchPoints(points, nullptr, sx, sy)[0].position.y, 20);
}

class PenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32_standin::AddNewerSystemFunctions();
    win32_standin::ClearSimulatedPointers();
    win32_standin::UseManualClock();
    win32_standin::SimulatedPointer pen;
    pen.type = PT_PEN;
    pen.hasPen = true;
    // Milliseconds, reported by the filter as 5.25 seconds.
    pen.pen.pointerInfo.dwTime = 5250;
    win32_standin::SetSimulatedPointer(20, pen);
    win32_standin::SimulatedPointer mouse;
    mouse.type = PT_MOUSE;
    // Pointer 1 is a known pointer of the wrong type, which tests the filter's type check rather
    // than a failed lookup.
    win32_standin::SetSimulatedPointer(1, mouse);
  }
  PenMouseFilter filter_;
};

TEST_F(PenTest, MouseMessagesOfAPenStrokeAreIgnoredUntilItsButtonGoesUp) {
  struct Step {
    UINT message;
    UINT32 pointer;
    bool ignored;
    PenMouseFilter::State after;
  };
  // The pen's own messages pass; only the mouse messages they give rise to are swallowed. A
  // button-up while tracking changes nothing, but after the pen's release the filter waits in the
  // end state for exactly one, swallows it too and becomes idle.
  const Step steps[] = {
      {WM_MOUSEMOVE, 0, false, PenMouseFilter::idle},
      {WM_POINTERDOWN, 1, false, PenMouseFilter::idle},  // a mouse pointer is not tracked
      {WM_POINTERDOWN, 20, false, PenMouseFilter::tracking},
      {WM_MOUSEMOVE, 0, true, PenMouseFilter::tracking},
      {WM_LBUTTONDOWN, 0, true, PenMouseFilter::tracking},
      {WM_LBUTTONUP, 0, true, PenMouseFilter::tracking},
      {WM_POINTERUP, 20, false, PenMouseFilter::end},
      {WM_LBUTTONUP, 0, true, PenMouseFilter::idle},
      {WM_MOUSEMOVE, 0, false, PenMouseFilter::idle},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << std::hex << s.message << " pointer " << std::dec << s.pointer);
    EXPECT_EQ(filter_.Filter(s.message, s.pointer), s.ignored);
    EXPECT_EQ(filter_.GetState(), s.after);
    if (s.message == WM_POINTERDOWN && s.pointer == 20) {
      EXPECT_EQ(filter_.GetPointerId(), 20);
      EXPECT_DOUBLE_EQ(filter_.GetTimestamp(), 5.25);
    }
  }
  // Back in idle the stroke's 5.25 is gone, and -1 marks that there is no timestamp.
  EXPECT_EQ(filter_.GetTimestamp(), -1.0);
  EXPECT_STREQ(PenMouseFilter::StateText(PenMouseFilter::tracking), "tracking");
}

// A pen held still for a long time is still down: its button-up, like its button-down, never reaches
// the page. Only the pen's release or a lost capture ends the tracking.
TEST_F(PenTest, AHeldPenKeepsItsMouseMessagesUntilReleased) {
  EXPECT_FALSE(filter_.Filter(WM_POINTERDOWN, 20));
  EXPECT_TRUE(filter_.Filter(WM_LBUTTONDOWN, 0));
  // A minute without any message must not end the tracking: there is no timeout in this state, and
  // the three seconds after the release show none in the end state either.
  win32_standin::AdvanceClock(60000);
  EXPECT_TRUE(filter_.Filter(WM_MOUSEMOVE, 0));
  EXPECT_FALSE(filter_.Filter(WM_POINTERLEAVE, 20));  // hovering away is no release
  EXPECT_EQ(filter_.GetState(), PenMouseFilter::tracking);
  win32_standin::AdvanceClock(5000);
  EXPECT_FALSE(filter_.Filter(WM_POINTERUP, 20));
  EXPECT_EQ(filter_.GetState(), PenMouseFilter::end);
  win32_standin::AdvanceClock(3000);
  EXPECT_TRUE(filter_.Filter(WM_LBUTTONUP, 0));  // the swallowed down's up
  EXPECT_EQ(filter_.GetState(), PenMouseFilter::idle);
  // The swallowed button-up closed the stroke, so a real mouse click afterwards gets through.
  EXPECT_FALSE(filter_.Filter(WM_LBUTTONDOWN, 0));

  // A lost capture ends the stroke at once, in either state.
  for (bool released : {false, true}) {
    SCOPED_TRACE(released ? "after the release" : "while down");
    filter_.Filter(WM_POINTERDOWN, 20);
    if (released) filter_.Filter(WM_POINTERUP, 20);
    // Proves that mouse messages are still swallowed just before the capture is lost. The
    // button-down that passes below is then due to the capture change alone.
    EXPECT_TRUE(filter_.Filter(WM_MOUSEMOVE, 0));
    filter_.Filter(WM_POINTERCAPTURECHANGED, 20);
    EXPECT_EQ(filter_.GetState(), PenMouseFilter::idle);
    EXPECT_EQ(filter_.GetPointerId(), 0);
    EXPECT_FALSE(filter_.Filter(WM_LBUTTONDOWN, 0));
  }
}

}  // namespace
}  // namespace norvik::hip
