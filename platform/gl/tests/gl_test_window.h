// A window of the Win32 stand-in for the OpenGL stand-in's tests, with its device context.
#pragma once

#define WGL_WGLEXT_PROTOTYPES
#include <wglext.h>

#include <string>

class TestWindow {
 public:
  TestWindow(int width = 64, int height = 32);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  HDC dc() const { return dc_; }
  // Sets the first pixel format that GDI chooses for 8-bit RGBA with depth 24; returns it.
  int setRgbaFormat(bool doubleBuffer = true);
  // Sets the pixel format GDI chooses for the descriptor; returns it.
  int setFormat(const PIXELFORMATDESCRIPTOR& pfd);

 private:
  HWND hwnd_ = nullptr;
  HDC dc_ = nullptr;
};

// The calling thread's current pair put back at the end of a scope.
class CurrentScope {
 public:
  CurrentScope() : dc_(wglGetCurrentDC()), context_(wglGetCurrentContext()) {}
  ~CurrentScope() { wglMakeCurrent(dc_, context_); }

 private:
  HDC dc_;
  HGLRC context_;
};

template <typename F>
F Proc(const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(wglGetProcAddress(name)));
}
