// Pixel formats listed from Mesa's EGL configs: GDI's description and choice, WGL_ARB_pixel_format.
#include "gl_test_window.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <vector>

#include "vxgl_testing.h"

namespace {

// Checks which pixel formats are listed, how a request is matched to one, and what a window does
// once it has one. Indices start at 1 and are shared by the GDI calls and the WGL_ARB_pixel_format
// calls, so a format chosen through one interface can be examined through the other. This helper
// reads a single attribute and returns -1 if nothing was written. Tests work on a fresh window
// without a format, and TearDown removes injected failures.
int Attrib(HDC dc, int format, int attribute) {
  int value = -1;
  EXPECT_TRUE(wglGetPixelFormatAttribivARB(dc, format, 0, 1, &attribute, &value));
  return value;
}

class PixelFormatTest : public ::testing::Test {
 protected:
  void TearDown() override { vxgl::ClearFailures(); }
  TestWindow window_;
};

TEST_F(PixelFormatTest, FormatOneIsDoubleBufferedRgba8WithDepthAndStencil) {
  // With a null descriptor the call only reports the highest format index, which bounds the index
  // checks below.
  int count = DescribePixelFormat(window_.dc(), 1, 0, nullptr);
  ASSERT_GT(count, 0);
  PIXELFORMATDESCRIPTOR pfd{};
  EXPECT_EQ(DescribePixelFormat(window_.dc(), 1, sizeof(pfd), &pfd), count);
  EXPECT_EQ(pfd.nSize, sizeof(pfd));
  // PFD_GENERIC_FORMAT is in the mask but not in the expected value, so the comparison also
  // requires that bit to be clear.
  EXPECT_EQ(pfd.dwFlags & (PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_GENERIC_FORMAT),
            static_cast<DWORD>(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER));
  EXPECT_EQ(pfd.iPixelType, PFD_TYPE_RGBA);
  EXPECT_EQ(pfd.cColorBits, 32);
  EXPECT_EQ(pfd.cRedBits, 8);
  EXPECT_EQ(pfd.cAlphaBits, 8);
  EXPECT_EQ(pfd.cDepthBits, 24);
  EXPECT_EQ(pfd.cStencilBits, 8);
  // Valid indices run from 1 to count, so both neighbours of that range, count + 1 and 0, must
  // describe nothing.
  EXPECT_EQ(DescribePixelFormat(window_.dc(), count + 1, sizeof(pfd), &pfd), 0);
  EXPECT_EQ(DescribePixelFormat(window_.dc(), 0, sizeof(pfd), &pfd), 0);
  EXPECT_EQ(DescribePixelFormat(nullptr, 1, sizeof(pfd), &pfd), 0);
  // Every format has a single- and a double-buffered form, all fully accelerated; GDI sees only
  // the window formats, WGL_ARB_pixel_format also the pbuffer-only ones.
  int all = Attrib(window_.dc(), 1, WGL_NUMBER_PIXEL_FORMATS_ARB);
  EXPECT_GT(all, count);
  int doubles = 0;
  for (int i = 1; i <= all; ++i) {
    EXPECT_EQ(Attrib(window_.dc(), i, WGL_ACCELERATION_ARB), WGL_FULL_ACCELERATION_ARB);
    // The attribute is 0 or 1, so the sum is the number of double-buffered formats.
    doubles += Attrib(window_.dc(), i, WGL_DOUBLE_BUFFER_ARB);
  }
  EXPECT_GT(doubles, 0);
  EXPECT_LT(doubles, count);
}

TEST_F(PixelFormatTest, GdiChoosesTheClosestFormatItCanDescribe) {
  struct Case {
    BYTE color, alpha, depth, stencil;
    DWORD flags;
  } cases[] = {
      {24, 0, 0, 0, 0},
      {32, 8, 24, 8, PFD_DOUBLEBUFFER},
      {24, 8, 16, 0, PFD_DOUBLEBUFFER | PFD_SUPPORT_COMPOSITION},
      {64, 16, 0, 0, 0},  // wider than any fixed-point format: still a fixed-point one
  };
  for (const Case& c : cases) {
    // The casts make the BYTE fields print as numbers; streamed directly they would appear as
    // characters.
    SCOPED_TRACE(testing::Message() << int(c.color) << "/" << int(c.alpha) << "/" << int(c.depth));
    PIXELFORMATDESCRIPTOR want{};
    want.nSize = sizeof(want);
    want.nVersion = 1;
    want.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | c.flags;
    want.cColorBits = c.color;
    want.cAlphaBits = c.alpha;
    want.cDepthBits = c.depth;
    want.cStencilBits = c.stencil;
    int format = ChoosePixelFormat(window_.dc(), &want);
    ASSERT_GT(format, 0);
    PIXELFORMATDESCRIPTOR got{};
    DescribePixelFormat(window_.dc(), format, sizeof(got), &got);
    // Double buffering has to match the request both ways: a case without the flag must not get a
    // double-buffered format.
    EXPECT_EQ((got.dwFlags & PFD_DOUBLEBUFFER) != 0, (c.flags & PFD_DOUBLEBUFFER) != 0);
    EXPECT_EQ(Attrib(window_.dc(), format, WGL_PIXEL_TYPE_ARB), WGL_TYPE_RGBA_ARB);
    EXPECT_EQ(Attrib(window_.dc(), format, WGL_SAMPLES_ARB), 0);
    // Sizes are minimums, so a 24-bit request may get 32 bits. The 64/16 case cannot be met by a
    // fixed-point format, so it is only checked for type, buffering and samples.
    if (c.color <= 32) {
      EXPECT_GE(got.cColorBits, c.color);
      EXPECT_GE(got.cAlphaBits, c.alpha);
      EXPECT_GE(got.cDepthBits, c.depth);
      EXPECT_GE(got.cStencilBits, c.stencil);
    }
  }
  PIXELFORMATDESCRIPTOR indexed{};
  indexed.iPixelType = PFD_TYPE_COLORINDEX;
  EXPECT_EQ(ChoosePixelFormat(window_.dc(), &indexed), 0);
  // The empty descriptor is there only to make the call; the result and error 2000 come from the
  // injected failure.
  vxgl::FailCall("ChoosePixelFormat", 2000);
  PIXELFORMATDESCRIPTOR any{};
  EXPECT_EQ(ChoosePixelFormat(window_.dc(), &any), 0);
  EXPECT_EQ(GetLastError(), 2000u);
}

// The refused attempts come first and must leave the window without a format, or setting format 2
// afterwards would fail. Once 2 is set, setting 2 again succeeds, while 1 is refused and 2 stays
// in place.
TEST_F(PixelFormatTest, WindowPixelFormatIsSetOnce) {
  EXPECT_EQ(GetPixelFormat(window_.dc()), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PIXEL_FORMAT));
  PIXELFORMATDESCRIPTOR pfd{};
  EXPECT_FALSE(SetPixelFormat(window_.dc(), 0, &pfd));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PIXEL_FORMAT));
  EXPECT_FALSE(SetPixelFormat(window_.dc(), 100000, &pfd));
  vxgl::FailCall("SetPixelFormat", 5);
  EXPECT_FALSE(SetPixelFormat(window_.dc(), 2, &pfd));
  EXPECT_EQ(GetLastError(), 5u);
  EXPECT_TRUE(SetPixelFormat(window_.dc(), 2, &pfd));
  EXPECT_EQ(GetPixelFormat(window_.dc()), 2);
  EXPECT_TRUE(SetPixelFormat(window_.dc(), 2, &pfd));
  EXPECT_FALSE(SetPixelFormat(window_.dc(), 1, &pfd));
  EXPECT_EQ(GetPixelFormat(window_.dc()), 2);
}

// Returns the matching formats in the order the call ranks them. The list is taken by value so
// that the terminating 0 can be appended without changing the caller's copy. Finding no match is
// still a successful call and gives an empty vector; at most 512 formats are returned.
std::vector<int> Choose(HDC dc, std::vector<int> attribs) {
  attribs.push_back(0);
  int formats[512];
  UINT count = 0;
  EXPECT_TRUE(wglChoosePixelFormatARB(dc, attribs.data(), nullptr, 512, formats, &count));
  return std::vector<int>(formats, formats + count);
}

TEST_F(PixelFormatTest, ArbChoiceMatchesExactAndMinimumAttributes) {
  HDC dc = window_.dc();
  // Builds a full request whose colour bits are the sum of the channels: 8, 8, 8, 8 asks for 32,
  // and 16, 0, 0, 0 asks for 16. The window attribute must stay last, because the pbuffer-only
  // case below changes its value through back().
  auto base = [](int type, int r, int g, int b, int a, int doubleBuffer) {
    return std::vector<int>{WGL_SUPPORT_OPENGL_ARB, TRUE,
                            WGL_ACCELERATION_ARB,   WGL_FULL_ACCELERATION_ARB,
                            WGL_PIXEL_TYPE_ARB,     type,
                            WGL_COLOR_BITS_ARB,     r + g + b + a,
                            WGL_RED_BITS_ARB,       r,
                            WGL_GREEN_BITS_ARB,     g,
                            WGL_BLUE_BITS_ARB,      b,
                            WGL_ALPHA_BITS_ARB,     a,
                            WGL_DEPTH_BITS_ARB,     24,
                            WGL_STENCIL_BITS_ARB,   8,
                            WGL_DOUBLE_BUFFER_ARB,  doubleBuffer,
                            WGL_DRAW_TO_WINDOW_ARB, TRUE};
  };
  auto rgba8 = Choose(dc, base(WGL_TYPE_RGBA_ARB, 8, 8, 8, 8, TRUE));
  ASSERT_FALSE(rgba8.empty());
  EXPECT_EQ(Attrib(dc, rgba8[0], WGL_RED_BITS_ARB), 8);  // the closest comes first
  // Double buffering is matched exactly, whereas 24 depth bits are a minimum, so deeper formats
  // may also appear.
  for (int f : rgba8) {
    EXPECT_EQ(Attrib(dc, f, WGL_DOUBLE_BUFFER_ARB), TRUE);
    EXPECT_GE(Attrib(dc, f, WGL_DEPTH_BITS_ARB), 24);
  }
  auto r16f = Choose(dc, base(WGL_TYPE_RGBA_FLOAT_ARB, 16, 0, 0, 0, FALSE));
  ASSERT_FALSE(r16f.empty());
  EXPECT_EQ(Attrib(dc, r16f[0], WGL_PIXEL_TYPE_ARB), WGL_TYPE_RGBA_FLOAT_ARB);
  // The same request passes with 16 red bits and finds nothing with 32, so a minimum that cannot
  // be met empties the list and is not rounded down.
  EXPECT_TRUE(Choose(dc, base(WGL_TYPE_RGBA_FLOAT_ARB, 32, 0, 0, 0, FALSE)).empty());

  auto multisampled = base(WGL_TYPE_RGBA_ARB, 8, 8, 8, 8, TRUE);
  multisampled.insert(multisampled.end(), {WGL_SAMPLE_BUFFERS_ARB, 1, WGL_SAMPLES_ARB, 4});
  auto ms = Choose(dc, multisampled);
  ASSERT_FALSE(ms.empty());
  EXPECT_EQ(Attrib(dc, ms[0], WGL_SAMPLES_ARB), 4);

  auto pbufferOnly = base(WGL_TYPE_RGBA_ARB, 8, 8, 8, 8, FALSE);
  // This has to happen before the insert below, after which back() would be the value of
  // WGL_DRAW_TO_PBUFFER_ARB.
  pbufferOnly.back() = FALSE;  // WGL_DRAW_TO_WINDOW_ARB
  pbufferOnly.insert(pbufferOnly.end(), {WGL_DRAW_TO_PBUFFER_ARB, TRUE});
  auto pb = Choose(dc, pbufferOnly);
  ASSERT_FALSE(pb.empty());
  EXPECT_EQ(Attrib(dc, pb[0], WGL_DRAW_TO_WINDOW_ARB), FALSE);
  PIXELFORMATDESCRIPTOR pfd{};
  EXPECT_FALSE(SetPixelFormat(dc, pb[0], &pfd));  // a window cannot take a pbuffer-only format

  // An attribute the call does not know fails the whole request; it is not skipped.
  const int unknown[] = {0x7777, 1, 0};
  int format = 0;
  UINT count = 0;
  EXPECT_FALSE(wglChoosePixelFormatARB(dc, unknown, nullptr, 1, &format, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The float list holds pairs ended by 0 like the integer list, with the attribute number itself
  // stored as a FLOAT. Both lists apply together: the type comes from one and the 16 red bits from
  // the other.
  const FLOAT floats[] = {WGL_RED_BITS_ARB, 16, 0};
  const int ints[] = {WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_FLOAT_ARB, 0};
  EXPECT_TRUE(wglChoosePixelFormatARB(dc, ints, floats, 1, &format, &count));
  // Room was given for one format only, so the count is 1 however many match.
  EXPECT_EQ(count, 1u);
  FLOAT red = 0;
  const int redBits = WGL_RED_BITS_ARB;
  EXPECT_TRUE(wglGetPixelFormatAttribfvARB(dc, format, 0, 1, &redBits, &red));
  EXPECT_GE(red, 16.0f);
}

// Clears a floating-point window buffer to 2.5 and reads it back; a fixed-point buffer could
// return at most 1.
TEST_F(PixelFormatTest, FloatFormatKeepsValuesAboveOne) {
  const int attribs[] = {
      WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_FLOAT_ARB, WGL_DRAW_TO_WINDOW_ARB, TRUE, WGL_RED_BITS_ARB, 16, 0};
  int format = 0;
  UINT count = 0;
  ASSERT_TRUE(wglChoosePixelFormatARB(window_.dc(), attribs, nullptr, 1, &format, &count));
  ASSERT_EQ(count, 1u);
  PIXELFORMATDESCRIPTOR pfd{};
  ASSERT_TRUE(SetPixelFormat(window_.dc(), format, &pfd));
  HGLRC context = wglCreateContext(window_.dc());
  ASSERT_TRUE(wglMakeCurrent(window_.dc(), context));
  // Dithering may alter colours as they are written, and the test compares against the exact
  // value.
  glDisable(GL_DITHER);
  // The compatibility profile clamps colours unless told otherwise, whatever the buffer holds.
  auto clampColor = Proc<PFNGLCLAMPCOLORPROC>("glClampColor");
  ASSERT_NE(clampColor, nullptr);
  clampColor(GL_CLAMP_FRAGMENT_COLOR, GL_FALSE);
  // With read clamping on, glReadPixels would return 1 in place of 2.5.
  clampColor(GL_CLAMP_READ_COLOR, GL_FALSE);
  glClearColor(2.5f, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  float pixel[4] = {};
  // Clear and read use the same default buffer, be the format single- or double-buffered, so no
  // swap is needed in between.
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, pixel);
  EXPECT_FLOAT_EQ(pixel[0], 2.5f);
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(context);
}

}  // namespace
