// The panel's surface commands: visibility with the host's veto, bounds relative to the owner and on
// the screen, the render mode and overlay cloaking, on views of either surface kind.
#include "browser_view_owner.h"
#include "command_fixture.h"

namespace command_test {
namespace {

// Counts the requests to discard rendered content, which lets a test tell a plain hide from one
// that also clears the surface.
class SurfaceView : public TestView {
 public:
  void DiscardRenderedContent() override { ++discards; }
  int discards = 0;
};

// Keeps the relative bounds and the window bounds as two independent rectangles. Each setter
// writes only its own, so a test can see which of the two a command went through.
class SurfaceOwner : public kst::cef::BrowserViewOwner {
 public:
  CefRefPtr<kst::cef::BrowserView> GetView() const override { return nullptr; }
  bool IsActive() const override { return true; }
  norvik::Rect<double> GetBounds() const override { return bounds; }
  void SetBounds(const norvik::Rect<double>& b) override { bounds = b; }
  void Close() override {}
  void Park() override {}
  void Reopen(const std::string&, const norvik::Rect<double>&) override {}
  CefRect GetWindowBounds() const override { return window; }
  void SetWindowBounds(const CefRect& b) override { window = b; }
  // The values are left, top, width and height, and the two rectangles differ in every number so
  // that mixing them up cannot pass. Replies use edges instead: 10 + 300 gives right 310, and 20 +
  // 200 gives bottom 220.
  norvik::Rect<double> bounds{10, 20, 300, 200};
  CefRect window{110, 220, 600, 400};
};

// Kept at namespace scope because the hook is a plain function and cannot capture state. Zero
// refuses to show the view.
int32_t gVetoAnswer = 0;
// Writes the answer only when the view is about to be shown; on hiding, the caller's value stays
// as it was.
void VetoShowing(int32_t, int32_t visible, int32_t* answer) {
  if (visible) *answer = gVetoAnswer;
}

// Provides one view of each surface kind, each with its own owner, so that a command reaching the
// wrong owner cannot go unnoticed.
class WindowCommands : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    overlay_ = new SurfaceView;
    // This flag decides the surface kind: 1 makes the contextual surface, which has visibility and
    // settable bounds, and 0 below makes the main surface, which accepts overlay cloaking.
    overlay_->SetHostedInWidget(1);
    overlay_->SetOwner(owner_);
    frame_ = new SurfaceView;
    frame_->SetHostedInWidget(0);
    frame_->SetOwner(frameOwner_);
    Session().views.push_back(overlay_);
    Session().views.push_back(frame_);
  }
  void TearDown() override {
    // Drops the fixture's own references before the base class tears down, so they do not outlive
    // that step.
    overlay_ = frame_ = nullptr;
    CommandTest::TearDown();
  }
  // Returns the raw reply, for tests that expect an error; `Result` is the variant that demands
  // success.
  Reply On(CefRefPtr<SurfaceView> view, const std::string& name, const std::string& arguments) {
    return Call(name, Json(arguments)->GetList(), view);
  }
  std::string Result(CefRefPtr<SurfaceView> view, const std::string& name, const std::string& arguments) {
    Reply reply = On(view, name, arguments);
    EXPECT_EQ(reply.error, 0) << name << ": " << reply.message;
    // A reply without results becomes a marker that is not valid JSON, so it cannot be mistaken
    // for a real value.
    return reply.ResultCount() ? JsonText(reply.Result(0)) : std::string("<none>");
  }
  std::shared_ptr<SurfaceOwner> owner_ = std::make_shared<SurfaceOwner>();
  std::shared_ptr<SurfaceOwner> frameOwner_ = std::make_shared<SurfaceOwner>();
  CefRefPtr<SurfaceView> overlay_, frame_;
};

TEST_F(WindowCommands, ArgumentErrorsCarryTheirTexts) {
  // `onFrame` picks the main surface instead of the contextual one. A null `message` means that
  // only the code is compared. List elements are numbered from 1 in the texts, so the 3 that
  // follows one good rectangle is reported as element 2.
  struct Case {
    bool onFrame;
    const char* command;
    const char* arguments;
    int code;
    const char* message;
  } cases[] = {
      {true, "windowGetVisibility", "[{}]", 1000,
       "Operations on Visibility are only allowed on contextual HTML surfaces"},
      {true, "windowSetVisibility", "[true, {}]", 1000,
       "Operations on Visibility is only allowed on contextual HTML surfaces"},
      {false, "windowSetVisibility", R"([false, {"clearSurface": 1}])", 1, nullptr},
      {true, "windowSetBounds", R"([{"bounds": {}}, {}])", 1000,
       "setBounds is only allowed on contextual HTML surfaces"},
      {false, "windowSetBounds", "[{}, {}]", 1000, "Missing bounds information"},
      {false, "windowSetBounds", R"([{"bounds": [1, 2, 3, 4]}, {}])", 1000,
       "Incorrect format of bounds argument"},
      {false, "windowSetBounds", R"([{"globalBounds": 5}, {}])", 1000,
       "Incorrect format of globalBounds argument"},
      {false, "windowSetBounds", R"([{"bounds": {"left": 1, "top": 2, "right": 3}}, {}])", 1, nullptr},
      {false, "windowSetOverlayCloaking", R"([{"list": [], "enable": "immediate", "disable": "manual"}, {}])",
       1000, "Overlay cloaking is only allowed on main HTML surfaces"},
      {true, "windowSetOverlayCloaking", R"([{"enable": "immediate", "disable": "manual"}, {}])", 1000,
       "Missing or incorrect type of 'list' value."},
      {true, "windowSetOverlayCloaking",
       R"([{"list": [{"left": 0, "top": 0, "right": 1, "bottom": 1}, 3], "enable": "immediate", "disable": "manual"}, {}])",
       1000, "Incorrect type of 'list' element number: 2"},
      {true, "windowSetOverlayCloaking", R"([{"list": [], "disable": "manual"}, {}])", 1000,
       "Missing 'enable' value"},
      {true, "windowSetOverlayCloaking", R"([{"list": [], "enable": "later", "disable": "manual"}, {}])",
       1000, "Unknown string value for 'enable' value"},
      {true, "windowSetOverlayCloaking", R"([{"list": [], "enable": 3, "disable": "manual"}, {}])", 1000,
       "Incorrect type for 'enable' value"},
      {true, "windowSetOverlayCloaking", R"([{"list": [], "enable": ["make", 3], "disable": "manual"}, {}])",
       1000, "Incorrect type for element number:2 in 'enable' list value"},
      {true, "windowSetOverlayCloaking", R"([{"list": [], "enable": "immediate"}, {}])", 1000,
       "Missing or incorrect type of 'disable' value"},
      {true, "windowSetOverlayCloaking", R"([{"list": [], "enable": "immediate", "disable": "never"}, {}])",
       1000, "Incorrect value of 'disable' key"},
      {true, "windowSetOverlayCloaking",
       R"([{"list": [], "enable": "immediate", "disable": "manual", "debug": 1}, {}])", 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.arguments);
    Reply reply = On(c.onFrame ? frame_ : overlay_, c.command, c.arguments);
    EXPECT_EQ(reply.error, c.code);
    if (c.message) {
      EXPECT_EQ(reply.message, c.message);
    }
  }
  // Had the row with left 1 and no bottom been applied in part, the origin would now be 1. Bounds
  // must be complete before any of them reaches the owner.
  EXPECT_EQ(owner_->bounds.origin.x, 10);
}

// The reply carries the visibility that resulted, not the one requested. The two agree until a
// hook is installed.
TEST_F(WindowCommands, VisibilityFollowsTheHostsAnswer) {
  EXPECT_EQ(Result(overlay_, "windowSetVisibility", "[true, {}]"), R"({"visibility":true})");
  EXPECT_EQ(Result(overlay_, "windowGetVisibility", "[{}]"), "true");
  EXPECT_EQ(Result(overlay_, "windowSetVisibility", "[false, {}]"), R"({"visibility":false})");
  EXPECT_EQ(overlay_->discards, 0);
  EXPECT_EQ(Result(overlay_, "windowSetVisibility", R"([false, {"clearSurface": true}])"),
            R"({"visibility":false})");
  // Content is discarded only when the view is hidden with `clearSurface` true. The plain hide
  // before this left the count at 0, and showing with the same flag below leaves it at 1.
  EXPECT_EQ(overlay_->discards, 1);
  EXPECT_EQ(Result(overlay_, "windowSetVisibility", R"([true, {"clearSurface": true}])"),
            R"({"visibility":true})");
  EXPECT_EQ(overlay_->discards, 1);
  // The hook travels as an untyped pointer, so the compiler cannot check its signature; it has to
  // match what the view calls. The view is visible at this point, and the refused request leaves
  // it hidden rather than keeping its earlier state.
  overlay_->SetVisibilityHook(reinterpret_cast<void*>(VetoShowing));
  EXPECT_EQ(Result(overlay_, "windowSetVisibility", "[true, {}]"), R"({"visibility":false})");
  EXPECT_EQ(Result(overlay_, "windowGetVisibility", "[{}]"), "false");
}

TEST_F(WindowCommands, BoundsAreTheOwnersAndTheScreens) {
  EXPECT_EQ(Result(overlay_, "windowGetBounds", "[{}]"),
            R"({"bounds":{"bottom":220,"left":10,"right":310,"top":20},)"
            R"("globalBounds":{"bottom":620,"left":110,"right":710,"top":220}})");
  // The main surface reports no relative bounds, only those on the screen.
  EXPECT_EQ(Result(frame_, "windowGetBounds", "[{}]"),
            R"({"globalBounds":{"bottom":620,"left":110,"right":710,"top":220}})");
  Result(overlay_, "windowSetBounds",
         R"([{"bounds": {"left": 10.7, "top": 20, "right": 110.2, "bottom": 70}}, {}])");
  EXPECT_EQ(owner_->bounds.origin.x, 10);
  EXPECT_EQ(owner_->bounds.origin.y, 20);
  // As the difference of the edges is what gets truncated, 110.2 - 10.7 = 99.5 becomes 99. The
  // left edge is cut on its own, from 10.7 to 10.
  EXPECT_EQ(owner_->bounds.size.width, 99);
  EXPECT_EQ(owner_->bounds.size.height, 50);
  Result(overlay_, "windowSetBounds",
         R"([{"globalBounds": {"left": -5, "top": 7, "right": 95, "bottom": 57}, "other": 1}, {}])");
  // Negative screen coordinates are valid, and the width follows from 95 - (-5) = 100. The unknown
  // key "other" is ignored.
  EXPECT_EQ(owner_->window.x, -5);
  EXPECT_EQ(owner_->window.width, 100);
  EXPECT_EQ(owner_->bounds.size.width, 99);  // the relative bounds stayed
  // An empty weak pointer leaves the view without an owner. Asking for bounds then fails with an
  // error reply, while the render mode is still answered because it does not depend on the owner.
  overlay_->SetOwner(std::weak_ptr<kst::cef::BrowserViewOwner>());
  Reply orphan = On(overlay_, "windowGetBounds", "[{}]");
  EXPECT_EQ(orphan.error, 1);
  EXPECT_EQ(orphan.message, "browser view owner is NULL");
  EXPECT_EQ(Result(overlay_, "windowGetRenderMode", "[{}]"), R"({"renderMode":"osr"})");
}

// The calls build on one another, since each replaces the rectangles, the debug flag and the paint
// setting left by the one before.
TEST_F(WindowCommands, CloakingIsImmediateOrWaitsAndEndsAsAsked) {
  const std::string two =
      R"([{"left": 0, "top": 0, "right": 10, "bottom": 10}, {"left": 20, "top": 0, "right": 30, "bottom": 5}])";
  Result(frame_, "windowSetOverlayCloaking",
         R"([{"list": )" + two + R"(, "enable": "immediate", "disable": "afterPaint"}, {}])");
  EXPECT_TRUE(frame_->IsCloaked());
  EXPECT_EQ(frame_->GetActiveCloakingRects().size(), 2u);
  // "afterPaint" stores 0, so the cloak is not kept across a paint; "manual" stores 1, as checked
  // further down.
  EXPECT_EQ(frame_->GetKeepCloakOnPaint(), 0);
  EXPECT_FALSE(frame_->GetCloakingDebug());
  Result(frame_, "windowSetOverlayCloaking",
         R"([{"list": )" + two + R"(, "debug": true, "enable": "immediate", "disable": "manual"}, {}])");
  EXPECT_TRUE(frame_->GetCloakingDebug());
  Result(frame_, "windowSetOverlayCloaking",
         R"([{"list": [], "enable": "immediate", "disable": "manual"}, {}])");
  // Leaving out "debug" resets it to false instead of keeping the true from the previous call.
  EXPECT_FALSE(frame_->GetCloakingDebug());
  // An empty list removes the cloak even though "enable" is immediate. This also gives the last
  // step an uncloaked start, without which its check could not tell waiting from cloaking at once.
  EXPECT_FALSE(frame_->IsCloaked());
  EXPECT_EQ(frame_->GetKeepCloakOnPaint(), 1);
  // With host events, cloaking waits for one of them.
  Result(frame_, "windowSetOverlayCloaking",
         R"([{"list": )" + two + R"(, "enable": ["make", "$Mk  "], "disable": "manual"}, {}])");
  EXPECT_FALSE(frame_->IsCloaked());
}

}  // namespace
}  // namespace command_test
