// The window functions of the Windows browser view that stand apart from it: scale conversions, the
// off-screen panel's host window and OpenGL context, screen and view rectangles for the engine, the
// window-from-point entry, the panel property and the thread's message hook shared by all views.
// The host's main thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "internal/cef_types_wrappers.h"
#include "norvik/geometry.h"
#include "win/opengl_renderer.h"

namespace kst::cef {

// DIP and pixels, rounding half away from zero; rectangles convert origin and size separately.
norvik::Point<double> ScalePointToDip(const norvik::Point<double>& pixels, double scale);
norvik::Rect<double> ScaleRectToDip(const norvik::Rect<double>& pixels, double scale);
norvik::Point<double> ScalePointToPixels(const norvik::Point<double>& dip, double scale);
norvik::Size<double> ScaleSizeToPixels(const norvik::Size<double>& dip, double scale);
// A point in a panel's DIP to the screen pixel it lands on (DIP x scale + the window's screen
// origin), and back. The synthesised mouse down and its handling use this one pair.
POINT PanelDipToScreen(const norvik::Point<double>& dip, double scale, POINT windowOrigin);
norvik::Point<double> PanelScreenToDip(POINT screen, double scale, POINT windowOrigin);

// The hidden "Static" window an off-screen panel draws into: a child for kind 1, a layered tool popup
// owned by the parent's root for kind 2 and by the parent itself for kind 0 (the application frame's
// panel, owned by the frame window), none for other kinds.
HWND CreateOffscreenHostWindow(HWND parent, int32_t kind, const norvik::Size<double>& pixels,
                               HINSTANCE module);

// The monitor of the window (the primary one when it has none) in DIP, for the engine.
bool GetScreenInfoForWindow(HWND window, double scale, CefScreenInfo& info);
// The client area in DIP at the origin; false when the window is gone.
bool GetViewRectForWindow(HWND window, CefRect& rect, double scale);

// The host's window-from-point entry: the window under the truncated point. The kind is kept while the
// call runs and cleared by ResetWindowFromPointKind; it never changes the answer.
HWND WindowFromPointWithKind(double x, double y, int32_t kind);
int32_t GetWindowFromPointKind();
void ResetWindowFromPointKind();

// A named property set on a window for as long as the holder lives, its value a copy it owns.
class WindowPropertyHolder {
 public:
  WindowPropertyHolder(HWND window, std::string name, const std::string& value);
  ~WindowPropertyHolder();
  WindowPropertyHolder(const WindowPropertyHolder&) = delete;
  WindowPropertyHolder& operator=(const WindowPropertyHolder&) = delete;

 private:
  HWND window_;
  std::string name_;
  std::unique_ptr<char[]> value_;
};

// Makes a WGL pair current for a scope and puts the previous pair back when there was one.
class ScopedGLContext {
 public:
  ScopedGLContext(HDC dc, HGLRC context);
  ~ScopedGLContext();
  ScopedGLContext(const ScopedGLContext&) = delete;
  ScopedGLContext& operator=(const ScopedGLContext&) = delete;
  bool IsCurrent() const { return succeeded_; }

 private:
  HDC previousDc_ = nullptr;
  HGLRC previousContext_ = nullptr;
  bool succeeded_ = false;
};

// An off-screen panel's device context, WGL context and renderer. Set-up failures are reported with
// the call that failed; nothing is left behind then.
class OffscreenContext {
 public:
  // Null with `error` naming the failed call ("ChoosePixelFormat", "wglCreateContext", ...).
  static std::unique_ptr<OffscreenContext> Create(HWND window, std::string* error);
  ~OffscreenContext();
  OffscreenContext(const OffscreenContext&) = delete;
  OffscreenContext& operator=(const OffscreenContext&) = delete;

  HDC GetDC() const { return dc_; }
  HGLRC GetContext() const { return context_; }
  OpenGlRenderer* GetRenderer() const { return renderer_.get(); }

 private:
  OffscreenContext(HWND window, HDC dc) : window_(window), dc_(dc) {}
  HWND window_;
  HDC dc_;
  HGLRC context_ = nullptr;
  std::unique_ptr<OpenGlRenderer> renderer_;
};

// The thread's message hook, installed while at least one view needs it. The hook procedure is
// supplied by the input handling; without one the hook passes every message on.
void SetPanelHookProcedure(HOOKPROC procedure);
void AcquirePanelMessageHook();
void ReleasePanelMessageHook();
int32_t GetPanelHookViewCount();
HHOOK GetPanelMessageHook();

}  // namespace kst::cef
