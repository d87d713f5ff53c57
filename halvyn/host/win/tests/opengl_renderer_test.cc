// The off-screen renderer on Mesa: uploads, placement, cloaking and hit tests read from the window.
#include "win/opengl_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "gl_window.h"
#include "norvik/exception.h"

namespace win_test {
namespace {

using kst::cef::OpenGlRenderer;
using Size = norvik::Size<double>;
using Point = norvik::Point<double>;

// Paints buffers of known colours through the renderer, presents them in a real window and
// compares the pixels read back, so uploads, placement and cloaking are judged by what is shown.
// Painting hands over a buffer; presenting renders and swaps, and only then can the result be
// read. The window's context must be current for this, as it is once a window is built; tests with
// two windows switch between them. The last two tests compare frames drawn from their damage with
// whole ones and check when damage alone may be drawn.
constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00, kClear = 0;

class RendererTest : public ::testing::Test {
 protected:
  // Paints the view, not the popup. The size is in buffer pixels at any scale, so pixels must hold
  // w times h values.
  void Paint(OpenGlRenderer& r, const std::vector<uint32_t>& pixels, int w, int h,
             std::vector<CefRect> dirty = {}, double scale = 1.0) {
    r.OnPaint(PET_VIEW, dirty, pixels.data(), Size(w, h), scale);
  }
  // The size is that of the target drawn to. A failed assertion ends this helper but not the test
  // that called it.
  void Present(GlWindow& window, OpenGlRenderer& r, int w, int h,
               const std::vector<norvik::Rect<double>>& cloaks = {}) {
    ASSERT_TRUE(window.MakeCurrent());
    r.Render(Size(w, h), true, cloaks, false);
    ASSERT_TRUE(SwapBuffers(window.dc()));
  }
};

TEST_F(RendererTest, FirstPaintAndSizeChangesUploadTheWholeBuffer) {
  GlWindow window(16, 16);
  OpenGlRenderer r(true);
  // The dirty rectangle names one pixel, but nothing was uploaded before, so the far corner (15,
  // 15) must be red as well.
  Paint(r, Solid(16, 16, kRed), 16, 16, {CefRect(0, 0, 1, 1)});
  Present(window, r, 16, 16);
  EXPECT_EQ(window.PixelAt(15, 15), kRed);
  // A new size also uploads everything, whatever the dirty rectangles say.
  Paint(r, Solid(8, 8, kBlue), 8, 8, {CefRect(0, 0, 1, 1)});
  Present(window, r, 16, 16);
  // A frame 8 wide in a window 16 wide sits at the top right, in columns 8 to 15 and rows 0 to 7;
  // these are its bottom-left and top-right corners.
  EXPECT_EQ(window.PixelAt(8, 7), kBlue);
  EXPECT_EQ(window.PixelAt(15, 0), kBlue);
  EXPECT_TRUE(r.HasContent());
}

TEST_F(RendererTest, LaterPaintsUploadOnlyTheirDirtyRectanglesClippedToTheBuffer) {
  GlWindow window(16, 16);
  OpenGlRenderer r(true);
  Paint(r, Solid(16, 16, kRed), 16, 16);
  // The first rectangle lies inside; the second is cut to pixels 14 and 15 both ways, the third to
  // the single pixel (0, 0), and the fourth is outside and uploads nothing.
  Paint(r, Solid(16, 16, kBlue), 16, 16,
        {CefRect(8, 4, 4, 4), CefRect(14, 14, 10, 10), CefRect(-5, -5, 6, 6), CefRect(40, 40, 2, 2)});
  Present(window, r, 16, 16);
  // The points lie on both sides of the edges: the first rectangle covers x 8 to 11 and y 4 to 7,
  // so (11, 7) is blue and (12, 8) still red.
  struct Case {
    int x, y;
    uint32_t expected;
  } cases[] = {{9, 5, kBlue},   {11, 7, kBlue}, {12, 8, kRed}, {15, 15, kBlue},
               {14, 14, kBlue}, {13, 13, kRed}, {0, 0, kBlue}, {1, 1, kRed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(window.PixelAt(c.x, c.y), c.expected);
  }
}

TEST_F(RendererTest, DirtyRectanglesAreTakenFromTheirOwnPlaceInTheBuffer) {
  GlWindow window(16, 16);
  OpenGlRenderer r(true);
  Paint(r, Solid(16, 16, kRed), 16, 16);
  // Every pixel of the second frame has its own colour, so a rectangle read from elsewhere shows.
  auto colourAt = [](int x, int y) {
    // Each coordinate has its own channel and reaches 15 * 16 = 240 at most, so none spills over:
    // (8, 4) gives 0xFF804040. The fixed blue part keeps every colour apart from the red frame.
    return 0xFF000000u | uint32_t(x * 16) << 16 | uint32_t(y * 16) << 8 | 0x40u;
  };
  std::vector<uint32_t> frame(16 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) frame[size_t(y) * 16 + x] = colourAt(x, y);
  // The rectangles are 4 and 3 wide, but a buffer row stays 16 long; stepping by the rectangle's
  // width would take their second rows from the wrong place.
  Paint(r, frame, 16, 16, {CefRect(8, 4, 4, 4), CefRect(1, 10, 3, 2)});
  Present(window, r, 16, 16);
  struct Case {
    int x, y;
    bool dirty;
  } cases[] = {{8, 4, true},   {11, 7, true}, {9, 6, true},  {1, 10, true},  {3, 11, true},
               {12, 4, false}, {7, 4, false}, {8, 8, false}, {4, 10, false}, {1, 12, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(window.PixelAt(c.x, c.y), c.dirty ? colourAt(c.x, c.y) : kRed);
  }
}

TEST_F(RendererTest, RenderBeforeAnyViewPaintOnlyClears) {
  GlWindow window(8, 8);
  OpenGlRenderer r(true);
  // Called by hand because no paint comes before this render; a first paint needs no such call.
  r.Initialize();
  Present(window, r, 8, 8);
  EXPECT_EQ(window.PixelAt(3, 3), kClear);
  EXPECT_FALSE(r.HasContent());
}

TEST_F(RendererTest, AnchoredFrameKeepsItsPixelSizeAtTheTopRight) {
  GlWindow window(16, 16);
  OpenGlRenderer r(true);
  Paint(r, Solid(8, 8, kGreen), 8, 8);
  Present(window, r, 16, 16);
  EXPECT_EQ(window.PixelAt(12, 2), kGreen);
  EXPECT_EQ(window.PixelAt(8, 7), kGreen);
  // These two points lie just left of the frame and just below it, so a stretched or misplaced
  // frame would colour them.
  EXPECT_EQ(window.PixelAt(7, 2), kClear);
  EXPECT_EQ(window.PixelAt(12, 8), kClear);
}

TEST_F(RendererTest, PopupRectanglesAreFittedIntoTheView) {
  GlWindow window(4, 4);
  OpenGlRenderer r(true);
  // The view is far larger than the window, because popups are fitted to the painted view: at x 90
  // a width of 20 ends at 110, 10 too far, so it moves to 80.
  Paint(r, Solid(100, 50, kRed), 100, 50);
  struct Case {
    CefRect requested, fitted;
  } cases[] = {
      {{10, 10, 20, 20}, {10, 10, 20, 20}},  // inside
      {{90, 10, 20, 20}, {80, 10, 20, 20}},  // over the right edge: moved left
      {{10, 40, 20, 20}, {10, 30, 20, 20}},  // over the bottom edge: moved up
      {{-5, -3, 20, 20}, {0, 0, 20, 20}},    // over the top-left: kept inside
      {{0, 0, 130, 20}, {0, 0, 130, 20}},    // wider than the view: never past its left edge
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.requested.x << "," << c.requested.y);
    r.SetPopupRect(c.requested);
    EXPECT_EQ(r.GetPopupRect(), c.fitted);
    // The request is kept unchanged beside the fitted rectangle.
    EXPECT_EQ(r.GetRequestedPopupRect(), c.requested);
  }
  r.SetPopupRect(CefRect(1, 1, 0, 5));  // ignored
  // An empty rectangle changes nothing, so the last one from the loop is still in force.
  EXPECT_EQ(r.GetPopupRect(), CefRect(0, 0, 130, 20));
  r.OnPopupShow(false);
  EXPECT_TRUE(r.GetPopupRect().IsEmpty());
  EXPECT_TRUE(r.GetRequestedPopupRect().IsEmpty());
}

TEST_F(RendererTest, PopupIsUploadedWithItsOwnRowLengthAndClippedToTheView) {
  GlWindow window(16, 16);
  OpenGlRenderer r(true);
  Paint(r, Solid(16, 16, kRed), 16, 16);
  // A popup wider than the view: its first row blue, its second green.
  std::vector<uint32_t> popup = Solid(24, 2, kBlue);
  std::fill(popup.begin() + 24, popup.end(), kGreen);
  // The view cuts 8 of the popup's 24 columns, but its second row still starts 24 pixels into the
  // buffer. Read as rows of 16, that row would begin with 8 leftover blue pixels and (0, 5) would
  // not be green.
  r.SetPopupRect(CefRect(0, 4, 24, 2));
  r.OnPaint(PET_POPUP, {CefRect(0, 0, 24, 2)}, popup.data(), Size(24, 2), 1.0);
  Present(window, r, 16, 16);
  EXPECT_EQ(window.PixelAt(0, 4), kBlue);
  EXPECT_EQ(window.PixelAt(15, 4), kBlue);
  EXPECT_EQ(window.PixelAt(0, 5), kGreen);
  EXPECT_EQ(window.PixelAt(15, 5), kGreen);
  EXPECT_EQ(window.PixelAt(0, 6), kRed);
  EXPECT_EQ(window.PixelAt(0, 3), kRed);
}

TEST_F(RendererTest, CloakingRectanglesAreTransparentAtScaleTwo) {
  GlWindow window(16, 16);
  OpenGlRenderer r(true);
  Paint(r, Solid(16, 16, kRed), 16, 16, {}, 2.0);
  // Cloaks are given in unscaled units: at scale 2, x and y from 1 to 3 become pixels 2 to 5.
  Present(window, r, 16, 16, {norvik::Rect<double>(1, 1, 2, 2)});
  EXPECT_EQ(window.PixelAt(2, 2), kClear);
  EXPECT_EQ(window.PixelAt(5, 5), kClear);
  EXPECT_EQ(window.PixelAt(1, 1), kRed);
  EXPECT_EQ(window.PixelAt(6, 6), kRed);
  EXPECT_EQ(window.PixelAt(6, 2), kRed);
  // Hit points are in pixels, unlike cloaks: (3, 3) is inside the cloaked pixels, whereas doubled
  // to (6, 6) it would hit red.
  EXPECT_FALSE(r.HitTest(Point(3, 3)));
  EXPECT_TRUE(r.HitTest(Point(7, 3)));
}

TEST_F(RendererTest, HitTestsReadEachRenderersOwnPresentedFrame) {
  GlWindow left(16, 16), right(16, 16);
  OpenGlRenderer a(true), b(true);
  std::vector<uint32_t> leftHalf(16 * 16, kClear), rightHalf(16 * 16, kClear);
  for (int y = 0; y < 16; ++y) {
    // The frames are mirror images, so one point must give opposite answers in the two renderers.
    for (int x = 0; x < 16; ++x) (x < 8 ? leftHalf : rightHalf)[y * 16 + x] = kRed;
  }
  ASSERT_TRUE(left.MakeCurrent());
  Paint(a, leftHalf, 16, 16);
  Present(left, a, 16, 16);
  ASSERT_TRUE(right.MakeCurrent());
  Paint(b, rightHalf, 16, 16);
  Present(right, b, 16, 16);

  // The right window's context is still current after its present, so each renderer gets its own
  // back before it is asked.
  ASSERT_TRUE(left.MakeCurrent());
  EXPECT_TRUE(a.HitTest(Point(2, 3)));
  EXPECT_FALSE(a.HitTest(Point(12, 3)));
  ASSERT_TRUE(right.MakeCurrent());
  EXPECT_FALSE(b.HitTest(Point(2, 3)));  // the same point, another frame
  EXPECT_TRUE(b.HitTest(Point(12, 3)));
}

TEST_F(RendererTest, HitTestsAtTheEdgesOfAnAnchoredFrame) {
  // Only the last column and the last row of a 16 by 16 frame are content; the window is larger, so
  // the frame sits against its top-right corner.
  GlWindow window(24, 20);
  OpenGlRenderer r(true);
  std::vector<uint32_t> frame(16 * 16, kClear);
  // The first index walks down the last column, the second along the last row.
  for (int i = 0; i < 16; ++i) frame[i * 16 + 15] = frame[15 * 16 + i] = kBlue;
  Paint(r, frame, 16, 16);
  Present(window, r, 24, 20);
  // Points count from the frame's corner, not the window's: (15, 0) is window pixel (23, 0), as
  // the frame starts at 24 - 16 = 8. A fraction belongs to its pixel, so 15.9 still hits, while
  // -0.5 must not be cut to 0, where (0, 15) is content.
  struct Case {
    double x, y;
    bool hit;
  } cases[] = {{15, 0, true},  {14, 0, false}, {0, 15, true},     {0, 14, false}, {15.9, 15.9, true},
               {16, 0, false}, {0, 16, false}, {-0.5, 15, false}, {0, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(r.HitTest(Point(c.x, c.y)), c.hit);
  }
}

TEST_F(RendererTest, WithoutContentEveryPointIsContent) {
  GlWindow window(8, 8);
  OpenGlRenderer r(true);
  EXPECT_TRUE(r.HitTest(Point(3, 3)));
  Paint(r, Solid(8, 8, kClear), 8, 8);
  Present(window, r, 8, 8);
  // A fully transparent frame is still a painted one, so now alpha decides, and the same point
  // misses.
  EXPECT_FALSE(r.HitTest(Point(3, 3)));
  r.ClearContent();
  EXPECT_TRUE(r.HitTest(Point(3, 3)));
  // Far outside the window of 8 by 8: without content no bounds are applied either.
  EXPECT_TRUE(r.HitTest(Point(300, 3)));
}

TEST_F(RendererTest, CleanupForgetsTheTextureAndTheView) {
  GlWindow window(8, 8);
  OpenGlRenderer r(false);
  Paint(r, Solid(8, 8, kRed), 8, 8);
  r.SetPopupRect(CefRect(1, 1, 2, 2));
  r.Cleanup();
  EXPECT_FALSE(r.IsInitialized());
  EXPECT_TRUE(r.GetPopupRect().IsEmpty());
  EXPECT_EQ(r.GetViewRect(), norvik::Rect<double>());
  // An opaque renderer clears to black.
  r.Initialize();
  r.ClearContent();
  Present(window, r, 8, 8);
  EXPECT_EQ(window.PixelAt(1, 1), 0xFF000000u);
}

// A paint buffer in which every pixel differs from the next, alpha included.
std::vector<uint32_t> Noise(int width, int height, uint32_t seed) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (auto& p : pixels) {
    // The unsigned product wraps around at 32 bits, which is well defined, so a seed gives the
    // same pixels on every run.
    seed = seed * 1664525u + 1013904223u;
    p = seed;
  }
  return pixels;
}

// One paint and one present. The dirty list counts only for a view paint; the cloaks apply to both
// kinds.
struct Step {
  std::vector<CefRect> dirty;
  std::vector<norvik::Rect<double>> cloaks;
  CefRect popup;  // a popup paint instead of a view paint when not empty
};

// A renderer that may draw only what changed, beside one that draws every frame whole: after every
// step both windows show the same pixels.
TEST_F(RendererTest, FramesDrawnFromTheirDamageEqualWholeFrames) {
  const std::vector<norvik::Rect<double>> cloak = {norvik::Rect<double>(2, 3, 5, 4)};
  // The windows are larger than the view, equal to it and smaller. In the first case the view
  // starts at window x 32 - 24 = 8, so damage at view x 3 lands at 11. In the last it starts at 16
  // - 24 = -8, so the rectangle at (0, 15) falls wholly outside the window.
  struct Case {
    const char* name;
    bool transparent;
    int windowW, windowH, viewW, viewH;
    std::vector<Step> steps;
  } cases[] = {
      {"transparent, anchored",
       true,
       32,
       28,
       24,
       20,
       {{{CefRect(3, 4, 5, 6)}, {}, {}},
        {{CefRect(0, 0, 24, 1), CefRect(23, 19, 1, 1)}, {}, {}},
        {{CefRect(10, 10, 50, 50), CefRect(-3, 15, 5, 2)}, {}, {}},
        {{}, {}, CefRect(4, 6, 9, 5)},
        {{}, {}, {}}}},
      {"opaque", false, 24, 20, 24, 20, {{{CefRect(1, 1, 3, 3)}, {}, {}}, {{CefRect(20, 2, 4, 18)}, {}, {}}}},
      {"cloaked",
       true,
       30,
       24,
       24,
       20,
       {{{CefRect(0, 0, 8, 8)}, cloak, {}},
        {{CefRect(4, 5, 10, 3)}, cloak, {}},
        {{CefRect(6, 6, 1, 1)}, cloak, {}}}},
      {"view larger than the window",
       true,
       16,
       12,
       24,
       20,
       {{{CefRect(2, 2, 12, 4)}, {}, {}}, {{CefRect(20, 1, 4, 4), CefRect(0, 15, 6, 5)}, {}, {}}}},
  };
  // Runs on through all cases, so successive buffers differ and a pixel left over from an earlier
  // frame shows up.
  uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlWindow partWindow(c.windowW, c.windowH), wholeWindow(c.windowW, c.windowH);
    OpenGlRenderer part(c.transparent), whole(c.transparent);
    // Only this renderer is told that the frame survives the swap; the other keeps its default and
    // is the measure.
    part.SetFramePreserved(true);
    auto both = [&](auto&& call) {
      ASSERT_TRUE(partWindow.MakeCurrent());
      call(part, partWindow);
      ASSERT_TRUE(wholeWindow.MakeCurrent());
      call(whole, wholeWindow);
    };
    const std::vector<uint32_t> first = Noise(c.viewW, c.viewH, seed++);
    both([&](OpenGlRenderer& r, GlWindow& w) {
      Paint(r, first, c.viewW, c.viewH);
      // The first frame already has the cloaks of the first step, because a change of cloaks makes
      // the next frame be drawn whole and the damage path would go untested.
      Present(w, r, c.windowW, c.windowH, c.steps.front().cloaks);
    });
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "step " << i);
      const Step& step = c.steps[i];
      // Made once outside the shared call, so that both renderers get the same pixels.
      const std::vector<uint32_t> frame = step.popup.IsEmpty()
                                              ? Noise(c.viewW, c.viewH, seed++)
                                              : Noise(step.popup.width, step.popup.height, seed++);
      both([&](OpenGlRenderer& r, GlWindow& w) {
        if (step.popup.IsEmpty()) {
          Paint(r, frame, c.viewW, c.viewH, step.dirty);
        } else {
          // The rectangle comes first, so that the popup's pixels have a place in the view when
          // they arrive.
          r.SetPopupRect(step.popup);
          r.OnPaint(PET_POPUP, {}, frame.data(), Size(step.popup.width, step.popup.height), 1.0);
        }
        Present(w, r, c.windowW, c.windowH, step.cloaks);
      });
      ASSERT_TRUE(partWindow.MakeCurrent());
      // Frame reads from the current context, so this window is read before the other is made
      // current.
      const std::vector<uint32_t> drawn = partWindow.Frame();
      ASSERT_TRUE(wholeWindow.MakeCurrent());
      EXPECT_EQ(drawn, wholeWindow.Frame());
    }
  }
}

// What may be left in the back buffer decides how much of the next frame is drawn: a frame drawn from
// its damage alone leaves the rest of the buffer as it found it.
TEST_F(RendererTest, OnlyAFrameKnownToBeInTheBackBufferIsDrawnFromItsDamage) {
  // No paint uses this colour, so a pixel that still has it was left undrawn.
  constexpr uint32_t kScribble = 0xFF12AB34;
  // The cloak covers pixels 1 and 2, clear of the damage at 4 and 5, so the final check finds blue
  // in that case too.
  const std::vector<norvik::Rect<double>> none, cloak = {norvik::Rect<double>(1, 1, 2, 2)};
  // The step in between runs after the first frame has been shown and the buffer scribbled over,
  // just before the second paint.
  struct Case {
    const char* name;
    bool preserved;
    std::function<void(OpenGlRenderer&)> between;
    std::vector<norvik::Rect<double>> cloaks;
    int targetW;
    bool damageOnly;
  } cases[] = {
      {"not preserved", false, [](OpenGlRenderer&) {}, none, 16, false},
      {"preserved", true, [](OpenGlRenderer&) {}, none, 16, true},
      {"invalidated", true, [](OpenGlRenderer& r) { r.InvalidateFrame(); }, none, 16, false},
      {"content cleared", true, [](OpenGlRenderer& r) { r.ClearContent(); }, none, 16, false},
      {"cloaks changed", true, [](OpenGlRenderer&) {}, cloak, 16, false},
      {"target changed", true, [](OpenGlRenderer&) {}, none, 15, false},
      {"cleaned up", true, [](OpenGlRenderer& r) { r.Cleanup(); }, none, 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlWindow window(16, 16);
    OpenGlRenderer r(true);
    r.SetFramePreserved(c.preserved);
    Paint(r, Solid(16, 16, kRed), 16, 16);
    Present(window, r, 16, 16);
    // Comes after the swap, so it spoils the back buffer that the next render starts from.
    window.Scribble(kScribble);
    c.between(r);
    Paint(r, Solid(16, 16, kBlue), 16, 16, {CefRect(4, 4, 2, 2)});
    ASSERT_TRUE(window.MakeCurrent());
    // Called directly instead of through Present, to have the same window drawn with a target one
    // pixel narrower in one case.
    r.Render(Size(c.targetW, 16), true, c.cloaks, false);
    ASSERT_TRUE(SwapBuffers(window.dc()));
    const std::vector<uint32_t> frame = window.Frame();
    // From damage alone the 2 by 2 rectangle replaces 4 of 256 pixels and 252 keep the scribble. A
    // whole frame leaves none, even beyond a target 15 wide.
    EXPECT_EQ(std::count(frame.begin(), frame.end(), kScribble), c.damageOnly ? 16 * 16 - 4 : 0);
    // The frame is anchored at the right, so with a target 15 wide it starts at -1 and its pixel 5
    // is at window x 4; at 16 it stays at 5.
    EXPECT_EQ(window.PixelAt(c.targetW - 16 + 5, 5), kBlue);
  }
}

}  // namespace
}  // namespace win_test
