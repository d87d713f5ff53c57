// WGL rendering contexts over Mesa: creation rules, making current per thread, sharing, deletion.
#include "gl_test_window.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "vxgl_testing.h"

namespace {

// Stands for "leave the profile attribute out of the list". It cannot be 0, because 0 is itself a
// mask that one case passes and expects to be refused with ERROR_INVALID_PROFILE_ARB.
const int kNoProfile = -1;

// Writes name and value pairs and closes them with a 0. Four pairs and the terminator take 9 of
// the 16 slots, so another attribute still fits. Flags of 0 add no pair. A refusal comes back as
// null with the error code left for the caller to read, and a context that is returned belongs to
// the caller.
HGLRC CreateWithAttribs(HDC dc, int major, int minor, int profile, int flags = 0) {
  int attribs[16];
  int n = 0;
  attribs[n++] = WGL_CONTEXT_MAJOR_VERSION_ARB;
  attribs[n++] = major;
  attribs[n++] = WGL_CONTEXT_MINOR_VERSION_ARB;
  attribs[n++] = minor;
  if (profile != kNoProfile) {
    attribs[n++] = WGL_CONTEXT_PROFILE_MASK_ARB;
    attribs[n++] = profile;
  }
  if (flags) {
    attribs[n++] = WGL_CONTEXT_FLAGS_ARB;
    attribs[n++] = flags;
  }
  attribs[n] = 0;
  return wglCreateContextAttribsARB(dc, nullptr, attribs);
}

// Needs a context current on the calling thread. The mask starts at 0, so a context that rejects
// the query writes nothing and counts as not core.
bool CurrentIsCore() {
  GLint mask = 0;
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
  return (mask & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
}

// Gives each test its own window, which has no pixel format until the test sets one. That lets
// some tests check the calls that must fail before then.
class ContextTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Runs even when an ASSERT ended the test early, and before window_ is destroyed, so no
    // context stays current on a window that is going away.
    wglMakeCurrent(nullptr, nullptr);
    vxgl::ClearFailures();
  }
  TestWindow window_;
};

TEST_F(ContextTest, CreationNeedsAPixelFormatOnTheDeviceContext) {
  // Clears the thread's error code first, so that the value read below must come from this call
  // and not from an earlier one.
  SetLastError(0);
  EXPECT_EQ(wglCreateContext(window_.dc()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PIXEL_FORMAT));
  SetLastError(0);
  EXPECT_EQ(CreateWithAttribs(window_.dc(), 3, 0, kNoProfile), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PIXEL_FORMAT));
  // A null device context is a bad handle, not a missing format. The error needs no reset here
  // because the code left by the previous call is a different one.
  EXPECT_EQ(wglCreateContext(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ContextTest, LegacyContextDrawsIntoTheWindowsClientArea) {
  window_.setRgbaFormat();
  HGLRC context = wglCreateContext(window_.dc());
  ASSERT_NE(context, nullptr);
  // Creating a context does not make it current.
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  ASSERT_TRUE(wglMakeCurrent(window_.dc(), context));
  EXPECT_EQ(wglGetCurrentContext(), context);
  EXPECT_EQ(wglGetCurrentDC(), window_.dc());
  // Mesa puts "Core" in the version string of a core profile context, so finding nothing means
  // that this is a legacy one.
  EXPECT_EQ(std::strstr(reinterpret_cast<const char*>(glGetString(GL_VERSION)), "Core"), nullptr);
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  // GL sets the viewport to the size of the drawable when a context is first made current, so
  // these are the client width and height of the window.
  EXPECT_EQ(viewport[2], 64);
  EXPECT_EQ(viewport[3], 32);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  unsigned char pixel[4] = {};
  // (63, 31) is the last pixel of a 64 by 32 area, the corner farthest from GL's origin at the
  // bottom left. Green there shows that the clear reached the far edge.
  glReadPixels(63, 31, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[1], 255);
  EXPECT_TRUE(SwapBuffers(window_.dc()));
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_EQ(wglGetCurrentDC(), nullptr);
  EXPECT_TRUE(wglDeleteContext(context));
}

TEST_F(ContextTest, AttributeListsFollowWglRules) {
  window_.setRgbaFormat();
  // The core field is read only for cases that are created, and error only for those that are
  // refused.
  struct Case {
    int major, minor, profile, flags;
    bool created;
    bool core;
    DWORD error;
  } cases[] = {
      {1, 0, kNoProfile, 0, true, false, 0},
      {3, 0, kNoProfile, 0, true, false, 0},
      {3, 2, kNoProfile, 0, true, true, 0},  // 3.2 and above default to core
      {4, 2, kNoProfile, 0, true, true, 0},
      {3, 3, WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB, 0, true, false, 0},
      {4, 5, WGL_CONTEXT_CORE_PROFILE_BIT_ARB, WGL_CONTEXT_DEBUG_BIT_ARB, true, true, 0},
      {3, 1, 3, 0, true, true, 0},                                     // below 3.2 the profile is ignored
      {4, 6, kNoProfile, 0, false, false, ERROR_INVALID_VERSION_ARB},  // above what Mesa offers here
      {2, 3, kNoProfile, 0, false, false, ERROR_INVALID_VERSION_ARB},
      {3, 2, 3, 0, false, false, ERROR_INVALID_PROFILE_ARB},
      {3, 2, 0, 0, false, false, ERROR_INVALID_PROFILE_ARB},
      {3, 0, kNoProfile, 0x100, false, false, ERROR_INVALID_VERSION_ARB},
  };
  // For {3, 2, 0, 0} the profile differs from kNoProfile, so the pair is sent with an empty mask
  // and refused. {3, 2, kNoProfile, 0} sends no pair and gets a core context. {2, 3} is refused
  // because OpenGL went from 2.1 to 3.0.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " profile " << c.profile);
    SetLastError(0);
    HGLRC context = CreateWithAttribs(window_.dc(), c.major, c.minor, c.profile, c.flags);
    // A mismatch ends the whole test here, so the cases after it do not run.
    ASSERT_EQ(context != nullptr, c.created);
    if (!context) {
      EXPECT_EQ(GetLastError(), c.error);
      continue;
    }
    ASSERT_TRUE(wglMakeCurrent(window_.dc(), context));
    EXPECT_EQ(CurrentIsCore(), c.core);
    wglMakeCurrent(nullptr, nullptr);
    EXPECT_TRUE(wglDeleteContext(context));
  }
  // Calls the function directly, since CreateWithAttribs can only write names that WGL knows.
  // 0x1234 is the unknown name, 1 its value and 0 the terminator.
  const int unknown[] = {0x1234, 1, 0};
  EXPECT_EQ(wglCreateContextAttribsARB(window_.dc(), nullptr, unknown), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A list with nothing but the terminator is valid. The same list is used again below, which
  // leaves the bad share handle as the only reason for that refusal.
  const int noAttribs[] = {0};
  HGLRC plain = wglCreateContextAttribsARB(window_.dc(), nullptr, noAttribs);
  ASSERT_NE(plain, nullptr);
  // A bad share handle gives ERROR_INVALID_OPERATION here, while wglMakeCurrent and wglShareLists
  // answer the same value with ERROR_INVALID_HANDLE.
  EXPECT_EQ(wglCreateContextAttribsARB(window_.dc(), reinterpret_cast<HGLRC>(0x42), noAttribs), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_OPERATION));
  wglDeleteContext(plain);
}

TEST_F(ContextTest, MakeCurrentFailuresAndThreads) {
  // Kept so that the second window further down can be shown to have a different format.
  int format = window_.setRgbaFormat();
  HGLRC context = wglCreateContext(window_.dc());
  ASSERT_NE(context, nullptr);
  ASSERT_TRUE(wglMakeCurrent(window_.dc(), context));

  // A bad handle leaves the current pair as it was.
  EXPECT_FALSE(wglMakeCurrent(window_.dc(), reinterpret_cast<HGLRC>(0x42)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(wglGetCurrentContext(), context);

  // Another thread cannot take a context that is current here, nor delete it; its error stays its own.
  SetLastError(7);
  // Joining at once makes the two threads take turns, so the captured references stay valid and
  // the context stays current here for as long as the lambda runs.
  std::thread([&] {
    EXPECT_FALSE(wglMakeCurrent(window_.dc(), context));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
    EXPECT_FALSE(wglDeleteContext(context));
    // The current context is kept per thread, so this one sees null although the context is
    // current on the thread that started it.
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
  }).join();
  // 7 is only a marker. The other thread has just received ERROR_BUSY, and a shared error code
  // would show that instead.
  EXPECT_EQ(GetLastError(), 7u);

  // Released here, the other thread can use it.
  ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
  std::thread([&] {
    EXPECT_TRUE(wglMakeCurrent(window_.dc(), context));
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  }).join();

  // A thread that ends with the context current gives it up.
  std::thread([&] { EXPECT_TRUE(wglMakeCurrent(window_.dc(), context)); }).join();
  // Works only because the end of the thread released the context. Otherwise this would fail with
  // ERROR_BUSY, as the other thread did above.
  EXPECT_TRUE(wglMakeCurrent(window_.dc(), context));

  // A device context of another pixel format fails and leaves nothing current.
  TestWindow other;
  // Asks for 16 colour bits and no double buffering to get a format unlike the first window's. The
  // ASSERT_NE below guards this, because with equal formats the bind that has to fail would
  // succeed.
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
  pfd.cColorBits = 16;
  int otherFormat = ChoosePixelFormat(other.dc(), &pfd);
  ASSERT_NE(otherFormat, format);
  ASSERT_TRUE(SetPixelFormat(other.dc(), otherFormat, &pfd));
  // Makes sure that something is current for the failing call to drop. A bad context handle kept
  // the current pair, but a format mismatch clears it.
  ASSERT_TRUE(wglMakeCurrent(window_.dc(), context));
  EXPECT_FALSE(wglMakeCurrent(other.dc(), context));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PIXEL_FORMAT));
  EXPECT_EQ(wglGetCurrentContext(), nullptr);

  // Without further arguments the failure hits just the next call, so the same bind succeeds right
  // after it.
  vxgl::FailCall("wglMakeCurrent", ERROR_INVALID_OPERATION);
  EXPECT_FALSE(wglMakeCurrent(window_.dc(), context));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_OPERATION));
  EXPECT_TRUE(wglMakeCurrent(window_.dc(), context));

  // Deleting the current context releases it first.
  EXPECT_TRUE(wglDeleteContext(context));
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  // The handle is dead after the first deletion, so a second one is refused.
  EXPECT_FALSE(wglDeleteContext(context));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ContextTest, ShareListsRebuildsAFreshTargetWithTheSource) {
  window_.setRgbaFormat();
  HGLRC source = wglCreateContext(window_.dc());
  HGLRC target = wglCreateContext(window_.dc());
  HGLRC loner = wglCreateContext(window_.dc());
  ASSERT_TRUE(source && target && loner);
  // The first argument is the context whose lists are shared and the second is the one that joins.
  // Neither has been current yet, which matters for the target, as the end of this test shows.
  ASSERT_TRUE(wglShareLists(source, target));
  EXPECT_FALSE(wglShareLists(loner, target));  // the target already shares
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_OPERATION));

  ASSERT_TRUE(wglMakeCurrent(window_.dc(), source));
  // An empty list is enough, because glIsList turns true once glEndList has stored it. The name is
  // made only in source, so target can know it only through sharing.
  GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  glEndList();
  ASSERT_TRUE(wglMakeCurrent(window_.dc(), target));
  EXPECT_TRUE(glIsList(list));
  ASSERT_TRUE(wglMakeCurrent(window_.dc(), loner));
  EXPECT_FALSE(glIsList(list));

  // A target that has been current may hold objects already: Windows refuses.
  wglMakeCurrent(nullptr, nullptr);
  // The loner was made current above and nothing else sets it apart from the target that was
  // accepted, so that alone causes the refusal.
  EXPECT_FALSE(wglShareLists(source, loner));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_OPERATION));
  EXPECT_FALSE(wglShareLists(source, reinterpret_cast<HGLRC>(0x42)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Contexts that share lists are still deleted one by one, and losing the source first does not
  // make the target's handle invalid.
  for (HGLRC c : {source, target, loner}) EXPECT_TRUE(wglDeleteContext(c));
}

TEST_F(ContextTest, SurfaceFollowsTheClientSizeAndGoesWithTheWindow) {
  // The checks compare against this count, so surfaces that exist already do not disturb them.
  int before = vxgl::LiveSurfaces();
  {
    TestWindow window(40, 20);
    window.setRgbaFormat();
    // The surface appears with the pixel format, before there is any context.
    EXPECT_EQ(vxgl::LiveSurfaces(), before + 1);
    HGLRC context = wglCreateContext(window.dc());
    ASSERT_TRUE(wglMakeCurrent(window.dc(), context));
    // The 50 by 30 is the outer size. A frame could make the client area smaller, which is why the
    // expected viewport comes from GetClientRect below and not from these numbers.
    ASSERT_TRUE(MoveWindow(window.hwnd(), 0, 0, 50, 30, FALSE));
    ASSERT_TRUE(SwapBuffers(window.dc()));
    // Needs a new context, because GL takes the viewport from the drawable only on a context's
    // first bind. The old one would still report the size from before the move.
    HGLRC fresh = wglCreateContext(window.dc());
    ASSERT_TRUE(wglMakeCurrent(window.dc(), fresh));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    RECT client{};
    GetClientRect(window.hwnd(), &client);
    EXPECT_EQ(viewport[2], client.right - client.left);
    EXPECT_EQ(viewport[3], client.bottom - client.top);
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    wglDeleteContext(fresh);
  }
  // The block's end has destroyed the window, and its surface must have gone with it.
  EXPECT_EQ(vxgl::LiveSurfaces(), before);
}

TEST_F(ContextTest, SwapIntervalBelongsToTheCurrentDrawable) {
  // Fails because no context is current, so there is no drawable to set the interval on.
  EXPECT_FALSE(wglSwapIntervalEXT(0));
  window_.setRgbaFormat();
  HGLRC context = wglCreateContext(window_.dc());
  ASSERT_TRUE(wglMakeCurrent(window_.dc(), context));
  // One is the default interval of the swap control extension, so nothing has to be set first.
  EXPECT_EQ(wglGetSwapIntervalEXT(), 1);
  EXPECT_TRUE(wglSwapIntervalEXT(0));
  EXPECT_EQ(wglGetSwapIntervalEXT(), 0);
  EXPECT_FALSE(wglSwapIntervalEXT(-1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(context);
}

TEST_F(ContextTest, DoubleBufferedWindowFormatsKeepTheFrameInTheBackBufferAcrossASwap) {
  const int format = window_.setRgbaFormat();
  PIXELFORMATDESCRIPTOR pfd{};
  // DescribePixelFormat returns the highest format index on success and 0 on failure, hence the
  // test for more than 0.
  ASSERT_GT(DescribePixelFormat(window_.dc(), format, sizeof(pfd), &pfd), 0);
  // Masking with all three flags checks in one comparison that double buffering and copy are set
  // and that exchange is not.
  EXPECT_EQ(pfd.dwFlags & (PFD_DOUBLEBUFFER | PFD_SWAP_COPY | PFD_SWAP_EXCHANGE),
            static_cast<DWORD>(PFD_DOUBLEBUFFER | PFD_SWAP_COPY));
  // Asks for the same property through the ARB query, for layer plane 0 and one attribute, so that
  // both interfaces have to agree.
  int attribute = WGL_SWAP_METHOD_ARB, method = 0;
  ASSERT_TRUE(wglGetPixelFormatAttribivARB(window_.dc(), format, 0, 1, &attribute, &method));
  EXPECT_EQ(method, WGL_SWAP_COPY_ARB);
  // A frame drawn in two swaps: the second only touches a corner, the first stays around it.
  HGLRC context = wglCreateContext(window_.dc());
  ASSERT_TRUE(wglMakeCurrent(window_.dc(), context));
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(SwapBuffers(window_.dc()));
  // glClear obeys the scissor box, so the second frame paints only 4 by 4 pixels blue. The red
  // around them must still be in the back buffer after the first swap, which an exchanging swap
  // would not promise.
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 4, 4);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  ASSERT_TRUE(SwapBuffers(window_.dc()));
  // Reads what was presented. A double-buffered context reads the back buffer by default, which
  // would not show what the second swap delivered.
  glReadBuffer(GL_FRONT);
  unsigned char corner[4] = {}, rest[4] = {};
  // (1, 1) lies inside the scissor box, which covers 0 to 3 on both axes, and (40, 20) lies well
  // outside it.
  glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
  glReadPixels(40, 20, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rest);
  EXPECT_EQ(corner[2], 255);
  EXPECT_EQ(corner[0], 0);
  EXPECT_EQ(rest[0], 255);
  EXPECT_EQ(rest[2], 0);
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(context);
}

TEST_F(ContextTest, SwapBuffersNeedsAPixelFormat) {
  EXPECT_FALSE(SwapBuffers(window_.dc()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PIXEL_FORMAT));
  EXPECT_FALSE(SwapBuffers(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  window_.setRgbaFormat();
  // No context exists in this test, so a swap needs the pixel format only.
  EXPECT_TRUE(SwapBuffers(window_.dc()));
}

TEST_F(ContextTest, InjectedFailuresSkipAndCount) {
  window_.setRgbaFormat();
  // Lets 1 call pass and then fails 2: the first call gives a context, the second and third give
  // null, and the fourth works again.
  vxgl::FailCall("wglCreateContext", ERROR_INVALID_PIXEL_FORMAT, 1, 2);
  HGLRC first = wglCreateContext(window_.dc());
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(wglCreateContext(window_.dc()), nullptr);
  EXPECT_EQ(wglCreateContext(window_.dc()), nullptr);
  HGLRC fourth = wglCreateContext(window_.dc());
  EXPECT_NE(fourth, nullptr);
  wglDeleteContext(first);
  wglDeleteContext(fourth);
}

TEST_F(ContextTest, ContextMovesBetweenWindowsOfOnePixelFormat) {
  int format = window_.setRgbaFormat();
  TestWindow wide(80, 10);
  PIXELFORMATDESCRIPTOR pfd{};
  // The format index alone selects the format, so an empty descriptor will do. Both windows need
  // the same index, or the context could not move between them.
  ASSERT_TRUE(SetPixelFormat(wide.dc(), format, &pfd));
  HGLRC context = wglCreateContext(window_.dc());
  ASSERT_TRUE(wglMakeCurrent(wide.dc(), context));
  EXPECT_EQ(wglGetCurrentDC(), wide.dc());
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Moves the context straight from one window to the other with no release between. Neither clear
  // is followed by a swap, so the red stays in the back buffer of wide.
  ASSERT_TRUE(wglMakeCurrent(window_.dc(), context));
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(wglMakeCurrent(wide.dc(), context));
  unsigned char pixel[4] = {};
  // (79, 9) is the last pixel of the 80 by 10 window. Blue here would mean that both windows draw
  // into one buffer.
  glReadPixels(79, 9, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[0], 255);  // each window keeps its own pixels
  EXPECT_EQ(pixel[2], 0);
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(context);
}

TEST(ContextThreads, ThreadsDrawWithTheirOwnContextsAtOnce) {
  const int kThreads = 4;
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < kThreads; ++t) {
    // Copies t, because the loop changes it while the threads run. The counter is the only object
    // they share, so it is atomic, and it outlives them because they are joined below.
    threads.emplace_back([t, &good] {
      TestWindow window(16 + t, 16);
      window.setRgbaFormat();
      for (int round = 0; round < 5; ++round) {
        HGLRC context = wglCreateContext(window.dc());
        // A failed round is skipped without being counted, so it shows up as a total that is too
        // low.
        if (!context || !wglMakeCurrent(window.dc(), context)) continue;
        // Each thread has its own shade: 0, 0.25, 0.5 or 0.75. Thread 1 expects 63.75 and reads a
        // whole number such as 64, hence the tolerance of 1. A pixel from another thread would be
        // about 64 or more away.
        float shade = static_cast<float>(t) / kThreads;
        glClearColor(shade, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        unsigned char pixel[4] = {};
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        if (std::abs(pixel[0] - shade * 255) <= 1) ++good;
        // Each round leaves the thread with nothing current, so the next starts from the same
        // state with a new context.
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(context);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), kThreads * 5);
}

}  // namespace
