// A window of the Win32 stand-in with a Mesa rendering context, for tests that call real OpenGL.
#pragma once

#include <windows.h>
#include <wingdi.h>

#include <stdexcept>

namespace Vexa::OGL::testing {

// Owns a small window, its device context with an OpenGL pixel format, and a rendering
// context made current on the constructing thread.
class GLWindow {
 public:
  GLWindow() {
    static const ATOM atom = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = DefWindowProcW;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = u"VexaGLTestWindow";
      return RegisterClassExW(&wc);
    }();
    if (atom == 0) throw std::runtime_error("RegisterClassExW failed");
    window_ = CreateWindowExW(0, u"VexaGLTestWindow", u"", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window_ == nullptr) throw std::runtime_error("CreateWindowExW failed");
    dc_ = GetDC(window_);
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 24;
    pfd.cDepthBits = 24;
    const int format = ChoosePixelFormat(dc_, &pfd);
    if (format == 0 || !SetPixelFormat(dc_, format, &pfd)) throw std::runtime_error("no pixel format");
    context_ = wglCreateContext(dc_);
    if (context_ == nullptr || !wglMakeCurrent(dc_, context_)) throw std::runtime_error("no GL context");
  }

  ~GLWindow() {
    if (wglGetCurrentContext() == context_) wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context_);
    ReleaseDC(window_, dc_);
    DestroyWindow(window_);
  }

  GLWindow(const GLWindow&) = delete;
  GLWindow& operator=(const GLWindow&) = delete;

  HDC dc() const { return dc_; }
  HGLRC context() const { return context_; }
  void makeCurrent() const { wglMakeCurrent(dc_, context_); }

 private:
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC context_ = nullptr;
};

}  // namespace Vexa::OGL::testing
