// Panel frames: the panel windows are found by the property the plug-in sets on them; their frames
// are read with a context of the host's own on the window's surface.
#include "panel_snapshot.h"

#include <windows.h>
#include <wingdi.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>

namespace snapshot {
namespace {

constexpr char kPanelProperty[] = "IB.ExternalUI.HWND";

BOOL CALLBACK CollectPanels(HWND hwnd, LPARAM lParam) {
  if (GetPropA(hwnd, kPanelProperty)) reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hwnd);
  return TRUE;
}

// The window's presented frame as BGRA rows top first; empty when it has no OpenGL surface.
std::vector<uint8_t> ReadFrame(HWND window, int& width, int& height) {
  RECT client{};
  GetClientRect(window, &client);
  width = client.right - client.left;
  height = client.bottom - client.top;
  HDC dc = GetDC(window);
  std::vector<uint8_t> bgra;
  if (dc && width > 0 && height > 0 && GetPixelFormat(dc) > 0) {
    HDC previousDc = wglGetCurrentDC();
    HGLRC previous = wglGetCurrentContext();
    if (HGLRC context = wglCreateContext(dc)) {
      if (wglMakeCurrent(dc, context)) {
        std::vector<uint8_t> rgba(size_t(width) * height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_FRONT);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        bgra.resize(rgba.size());
        for (int y = 0; y < height; ++y) {
          const uint8_t* from = rgba.data() + size_t(height - 1 - y) * width * 4;
          uint8_t* to = bgra.data() + size_t(y) * width * 4;
          for (int x = 0; x < width; ++x, from += 4, to += 4) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = from[3];
          }
        }
      }
      wglMakeCurrent(previousDc, previous);
      wglDeleteContext(context);
    }
  }
  if (dc) ReleaseDC(window, dc);
  return bgra;
}

}  // namespace

bool ReadPanelFrame(int& width, int& height, std::vector<uint8_t>& bgra) {
  std::vector<HWND> panels;
  EnumWindows(CollectPanels, reinterpret_cast<LPARAM>(&panels));
  for (HWND panel : panels) {
    bgra = ReadFrame(panel, width, height);
    if (!bgra.empty()) return true;
  }
  return false;
}

bool ReadWindowFrame(void* window, int& width, int& height, std::vector<uint8_t>& bgra) {
  if (!window || !IsWindow(static_cast<HWND>(window))) return false;
  bgra = ReadFrame(static_cast<HWND>(window), width, height);
  return !bgra.empty();
}

}  // namespace snapshot
