// A panel-like window of the stand-in with the off-screen panel's pixel format and a WGL context,
// current for the fixture's life, and its presented pixels read back.
#pragma once

#include <windows.h>
#include <wingdi.h>

#include <cstdint>
#include <memory>
#include <vector>

class TestWindow;

namespace win_test {

class GlWindow {
 public:
  GlWindow(int width, int height);
  ~GlWindow();
  GlWindow(const GlWindow&) = delete;
  GlWindow& operator=(const GlWindow&) = delete;

  HWND hwnd() const;
  HDC dc() const;
  HGLRC context() const { return context_; }
  bool MakeCurrent() const { return wglMakeCurrent(dc(), context_) != FALSE; }
  // The presented pixel at (x, y) from the window's top-left, as 0xAARRGGBB.
  uint32_t PixelAt(int x, int y) const;

 private:
  std::unique_ptr<TestWindow> window_;
  HGLRC context_ = nullptr;
  int height_ = 0;
};

// A BGRA paint buffer of one colour (0xAARRGGBB per pixel, as the engine writes them little-endian).
std::vector<uint32_t> Solid(int width, int height, uint32_t argb);

}  // namespace win_test
