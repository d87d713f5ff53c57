// A window of the Win32 stand-in for the OpenGL stand-in's tests.
#include "gl_test_window.h"

#include <gtest/gtest.h>

namespace {

// Makes an invisible popup window with a device context and gives that context a pixel format, so
// tests can create OpenGL contexts on it. The constructor registers the window class before
// creating the window, and one of the format setters has to run before wglCreateContext.
const WCHAR kClassName[] = u"VxglTestWindow";

void RegisterOnce() {
  // The static initialiser runs once per process, because registering the same class name a second
  // time would fail.
  static bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = kClassName;
    return RegisterClassExW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
}

}  // namespace

TestWindow::TestWindow(int width, int height) {
  RegisterOnce();
  hwnd_ =
      CreateWindowExW(0, kClassName, u"", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(hwnd_, nullptr);
  dc_ = GetDC(hwnd_);
  EXPECT_NE(dc_, nullptr);
}

TestWindow::~TestWindow() {
  // ReleaseDC takes the window handle, so it comes before DestroyWindow.
  ReleaseDC(hwnd_, dc_);
  DestroyWindow(hwnd_);
}

int TestWindow::setRgbaFormat(bool doubleBuffer) {
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof(pfd);
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (doubleBuffer ? PFD_DOUBLEBUFFER : 0);
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cAlphaBits = 8;
  pfd.cDepthBits = 24;
  return setFormat(pfd);
}

int TestWindow::setFormat(const PIXELFORMATDESCRIPTOR& pfd) {
  int format = ChoosePixelFormat(dc_, &pfd);
  EXPECT_GT(format, 0);
  EXPECT_TRUE(SetPixelFormat(dc_, format, &pfd));
  return format;
}
