// The hidden window: a class per window named after its cell, never shown.
#include "vexa_ogl/InternalWindow.h"

#include <cstdio>

#include "core/InternalCheck.h"
#include "core/InternalException.h"

namespace Vexa::OGL {

namespace {

constexpr int kRegisterLine = 40;
constexpr int kCreateLine = 60;
constexpr int kDestroyDCLine = 80;
constexpr int kReleaseDCLine = 81;
constexpr int kUnregisterLine = 85;

constexpr DWORD kExStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;

LRESULT WINAPI HiddenWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The text is built from the cell's address alone, so creation and destruction arrive at the same
// class name without storing it. The cell must therefore stay at one address for as long as its
// window exists.
struct ClassName {
  explicit ClassName(const InternalWindowCell* cell) { std::snprintf(text, sizeof(text), "OpenGL%p", cell); }
  char text[64];
};

}  // namespace

InternalWindowCell* CreateInternalWindow(InternalWindowCell* cell, int x, int y) {
  const ClassName name(cell);
  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  // One device context serves the whole class, and since each class has a single window, that
  // context is not shared with another cell's window.
  wc.style = CS_CLASSDC;
  wc.lpfnWndProc = HiddenWindowProc;
  wc.hInstance = module;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = name.text;
  VEXA_CHECK_TEXT(RegisterClassExA(&wc) != 0, kRegisterLine, "Unable to register window class");

  RECT rect{0, 0, 8, 8};
  // Grows the rectangle from the client area to the full window, moving left and top below zero.
  // With 8-pixel borders, left becomes -8 and right 16, so the width passed on is 24, not 16.
  AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, kExStyle);
  cell->hwnd = CreateWindowExA(
      kExStyle, name.text, nullptr, WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_OVERLAPPEDWINDOW, x, y,
      rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, module, nullptr);
  if (cell->hwnd == nullptr) {
    // A class without its window would stay registered for the life of the process.
    UnregisterClassA(name.text, module);
    Vexa_private::ThrowInternalException(VEXA_SOURCE_FILE, kCreateLine, "Unable to create window");
  }
  return cell;
}

void DestroyInternalWindow(InternalWindowCell* cell) noexcept {
  try {
    const HDC hDC = GetDC(cell->hwnd);
    VEXA_CHECK(hDC != 0, kDestroyDCLine);
    VEXA_CHECK_TEXT(ReleaseDC(cell->hwnd, hDC) != 0, kReleaseDCLine, "Unable to release the device context");
    // The window has to go before its class, because Windows refuses to unregister a class that
    // still has a window. DestroyWindow also works only on the thread that created the window.
    DestroyWindow(cell->hwnd);
    const ClassName name(cell);
    VEXA_CHECK_TEXT(UnregisterClassA(name.text, GetModuleHandleW(nullptr)) != 0, kUnregisterLine,
                    "Unable to unregister window class");
  } catch (const InternalException&) {
  }
}

}  // namespace Vexa::OGL
