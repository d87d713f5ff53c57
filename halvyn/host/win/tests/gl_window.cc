// Windows with the off-screen panel's pixel format for the renderer's tests.
#include "gl_window.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

namespace win_test {
namespace {

const WCHAR kClass[] = u"HalvynGlTestWindow";

void RegisterOnce() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = kClass;
    return RegisterClassExW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
}

}  // namespace

GlWindow::GlWindow(int width, int height) : height_(height) {
  RegisterOnce();
  hwnd_ = CreateWindowExW(0, kClass, u"", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
  dc_ = GetDC(hwnd_);
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof(pfd);
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_SUPPORT_COMPOSITION;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 24;
  pfd.cAlphaBits = 8;
  pfd.cDepthBits = 16;
  int format = ChoosePixelFormat(dc_, &pfd);
  EXPECT_GT(format, 0);
  EXPECT_TRUE(SetPixelFormat(dc_, format, &pfd));
  context_ = wglCreateContext(dc_);
  EXPECT_NE(context_, nullptr);
  EXPECT_TRUE(MakeCurrent());
}

GlWindow::~GlWindow() {
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(context_);
  ReleaseDC(hwnd_, dc_);
  DestroyWindow(hwnd_);
}

uint32_t GlWindow::PixelAt(int x, int y) const {
  unsigned char p[4] = {0, 0, 0, 0};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_FRONT);
  glReadPixels(x, height_ - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

std::vector<uint32_t> Solid(int width, int height, uint32_t argb) {
  return std::vector<uint32_t>(static_cast<size_t>(width) * height, argb);
}

}  // namespace win_test
