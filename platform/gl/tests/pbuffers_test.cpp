// WGL_ARB_pbuffer and WGL_ARB_render_texture over EGL pbuffers.
#include "gl_test_window.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "vxgl_testing.h"

namespace {

// Takes pbuffers through creation, drawing, use as a texture and destruction, and checks the
// errors for bad arguments. Tests pick a single-buffered format on the fixture's window and create
// pbuffers through that window's device context with the same format. TearDown leaves no context
// current and clears injected failures, which would otherwise reach the next test; it runs before
// the window member is destroyed.
class PbufferTest : public ::testing::Test {
 protected:
  void TearDown() override {
    wglMakeCurrent(nullptr, nullptr);
    vxgl::ClearFailures();
  }
  TestWindow window_;
};

TEST_F(PbufferTest, PbufferHasItsOwnDeviceContextAndSize) {
  int format = window_.setRgbaFormat(false);
  int before = vxgl::LiveSurfaces();
  const int attribs[] = {0};
  HPBUFFERARB pbuffer = wglCreatePbufferARB(window_.dc(), format, 16, 8, attribs);
  ASSERT_NE(pbuffer, nullptr);
  // Surfaces are compared with the count taken beforehand, so ones that already exist do not
  // matter.
  EXPECT_EQ(vxgl::LiveSurfaces(), before + 1);
  HDC dc = wglGetPbufferDCARB(pbuffer);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetPixelFormat(dc), format);
  // Starting at -1 means a query that leaves the value unwritten cannot pass for FALSE.
  int width = 0, height = 0, lost = -1;
  EXPECT_TRUE(wglQueryPbufferARB(pbuffer, WGL_PBUFFER_WIDTH_ARB, &width));
  EXPECT_TRUE(wglQueryPbufferARB(pbuffer, WGL_PBUFFER_HEIGHT_ARB, &height));
  EXPECT_TRUE(wglQueryPbufferARB(pbuffer, WGL_PBUFFER_LOST_ARB, &lost));
  EXPECT_EQ(width, 16);
  EXPECT_EQ(height, 8);
  EXPECT_EQ(lost, FALSE);

  HGLRC context = wglCreateContext(dc);
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  // A context's first make-current sets its viewport to the drawable's size, so 16 by 8 shows that
  // the pbuffer is the target and not the 64 by 32 window.
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 16);
  EXPECT_EQ(viewport[3], 8);

  EXPECT_EQ(wglReleasePbufferDCARB(pbuffer, dc), 1);
  // The pbuffer is destroyed while its context is still current, to check that this also ends the
  // current binding.
  EXPECT_TRUE(wglDestroyPbufferARB(pbuffer));
  EXPECT_EQ(wglGetCurrentContext(), nullptr);  // its drawable went away
  EXPECT_EQ(vxgl::LiveSurfaces(), before);
  EXPECT_FALSE(wglDestroyPbufferARB(pbuffer));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  wglDeleteContext(context);
}

TEST_F(PbufferTest, CreationChecksItsArguments) {
  int format = window_.setRgbaFormat(false);
  const int none[] = {0};
  EXPECT_EQ(wglCreatePbufferARB(window_.dc(), 0, 16, 16, none), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PIXEL_FORMAT));
  EXPECT_EQ(wglCreatePbufferARB(window_.dc(), format, 0, 16, none), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  // A texture format without a texture target is refused; the bound-texture test passes both.
  const int halfTexture[] = {WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_RGBA_ARB, 0};
  EXPECT_EQ(wglCreatePbufferARB(window_.dc(), format, 16, 16, halfTexture), nullptr);
  EXPECT_EQ(wglCreatePbufferARB(nullptr, format, 16, 16, none), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The arguments of the next call are valid, so error 1450 can only come from the injected
  // failure.
  vxgl::FailCall("wglCreatePbufferARB", 1450);
  EXPECT_EQ(wglCreatePbufferARB(window_.dc(), format, 16, 16, none), nullptr);
  EXPECT_EQ(GetLastError(), 1450u);
}

TEST_F(PbufferTest, BoundTextureReceivesThePbufferColour) {
  int format = window_.setRgbaFormat(false);
  const int attribs[] = {WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_RGBA_ARB, WGL_TEXTURE_TARGET_ARB,
                         WGL_TEXTURE_2D_ARB, 0};
  HPBUFFERARB pbuffer = wglCreatePbufferARB(window_.dc(), format, 4, 4, attribs);
  ASSERT_NE(pbuffer, nullptr);
  HDC pbufferDC = wglGetPbufferDCARB(pbuffer);
  HGLRC drawer = wglCreateContext(pbufferDC);
  ASSERT_TRUE(wglMakeCurrent(pbufferDC, drawer));
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // The clear has to be complete before another context reads the pbuffer as a texture.
  glFinish();

  HGLRC user = wglCreateContext(window_.dc());
  ASSERT_TRUE(wglMakeCurrent(window_.dc(), user));
  EXPECT_FALSE(wglBindTexImageARB(pbuffer, WGL_FRONT_LEFT_ARB));  // no texture bound yet
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_OPERATION));
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  ASSERT_TRUE(wglBindTexImageARB(pbuffer, WGL_FRONT_LEFT_ARB));
  // A pbuffer that is already bound cannot be bound again until it is released, and a second
  // release fails likewise.
  EXPECT_FALSE(wglBindTexImageARB(pbuffer, WGL_FRONT_LEFT_ARB));
  unsigned char texels[4 * 4 * 4] = {};
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  // Clearing to (0, 0, 1, 1) gives the bytes 0, 0, 255, 255, so index 2 is blue. The array starts
  // zeroed, so 255 must have come from the texture.
  EXPECT_EQ(texels[2], 255);
  EXPECT_EQ(texels[0], 0);
  EXPECT_TRUE(wglReleaseTexImageARB(pbuffer, WGL_FRONT_LEFT_ARB));
  EXPECT_FALSE(wglReleaseTexImageARB(pbuffer, WGL_FRONT_LEFT_ARB));
  // The window context still draws into the window.
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 64);

  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(user);
  wglDeleteContext(drawer);
  wglReleasePbufferDCARB(pbuffer, pbufferDC);
  wglDestroyPbufferARB(pbuffer);
}

}  // namespace
