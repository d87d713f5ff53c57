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
  // Every presented pixel, rows from the top, as PixelAt gives them.
  std::vector<uint32_t> Frame() const;
  // Fills the window's buffer with one colour behind the renderer's back, as a driver may leave the
  // back buffer after a swap; the context's clear colour is kept.
  void Scribble(uint32_t argb) const;

 private:
  std::unique_ptr<TestWindow> window_;
  HGLRC context_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

// A BGRA paint buffer of one colour (0xAARRGGBB per pixel, as the engine writes them little-endian).
std::vector<uint32_t> Solid(int width, int height, uint32_t argb);

}  // namespace win_test
