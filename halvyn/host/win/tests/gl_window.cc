// Windows with the off-screen panel's pixel format for the renderer's tests.
#include "gl_window.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "gl_test_window.h"

namespace win_test {

// Gives a test window a double-buffered format with alpha and makes a context current on it, so
// that frames can be drawn and read back. Reads take the front buffer, so a frame is seen only
// after a swap, and rows are turned from OpenGL's bottom-up order. The format must be set before
// the context is created. With several windows, the right context must be current before drawing
// or reading.
GlWindow::GlWindow(int width, int height)
    : window_(std::make_unique<TestWindow>(width, height)), width_(width), height_(height) {
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof(pfd);
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_SUPPORT_COMPOSITION;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 24;
  pfd.cAlphaBits = 8;
  pfd.cDepthBits = 16;
  window_->setFormat(pfd);
  context_ = wglCreateContext(dc());
  EXPECT_NE(context_, nullptr);
  EXPECT_TRUE(MakeCurrent());
}

GlWindow::~GlWindow() {
  // The context is let go before it is deleted; the window, a member, outlives both steps.
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(context_);
}

HWND GlWindow::hwnd() const { return window_->hwnd(); }
HDC GlWindow::dc() const { return window_->dc(); }

uint32_t GlWindow::PixelAt(int x, int y) const {
  unsigned char p[4] = {0, 0, 0, 0};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_FRONT);
  // Row 0 from the top of a window 16 high is OpenGL's row 15.
  glReadPixels(x, height_ - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

std::vector<uint32_t> GlWindow::Frame() const {
  std::vector<unsigned char> rgba(static_cast<size_t>(width_) * height_ * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_FRONT);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  std::vector<uint32_t> frame(static_cast<size_t>(width_) * height_);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const unsigned char* p = &rgba[(static_cast<size_t>(height_ - 1 - y) * width_ + x) * 4];
      frame[static_cast<size_t>(y) * width_ + x] =
          (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
  }
  return frame;
}

void GlWindow::Scribble(uint32_t argb) const {
  GLfloat saved[4] = {0, 0, 0, 0};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, saved);
  auto channel = [argb](int shift) { return static_cast<GLfloat>((argb >> shift) & 0xFF) / 255.0f; };
  // Red sits at bit 16 and alpha at bit 24, while glClearColor takes alpha last.
  glClearColor(channel(16), channel(8), channel(0), channel(24));
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(saved[0], saved[1], saved[2], saved[3]);
}

std::vector<uint32_t> Solid(int width, int height, uint32_t argb) {
  return std::vector<uint32_t>(static_cast<size_t>(width) * height, argb);
}

}  // namespace win_test
