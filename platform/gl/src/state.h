// Shared state of the OpenGL stand-in: the EGL display and its configurations as pixel formats,
// the drawables behind device contexts (windows and pbuffers) and the rendering contexts.
#pragma once

#include <EGL/egl.h>
#define WGL_WGLEXT_PROTOTYPES
#include <wglext.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vxgl {

struct PixelFormat {
  EGLConfig config = nullptr;
  int configId = 0;
  bool doubleBuffer = false;
  bool isFloat = false;
  bool window = true;  // false: a pbuffer-only format, which GDI does not see
  int red = 0, green = 0, blue = 0, alpha = 0, depth = 0, stencil = 0, samples = 0;
  int colorBits() const { return red + green + blue + alpha; }
};

// The process-wide EGL display on Mesa's surfaceless platform, opened on first use; EGL_NO_DISPLAY
// when EGL cannot start. The API is bound to desktop OpenGL on the calling thread.
EGLDisplay Display();
// Pixel formats in index order (index = position + 1); empty when EGL cannot start.
const std::vector<PixelFormat>& PixelFormats();
// The format of a 1-based index, or null.
const PixelFormat* FormatAt(int index);

// What a window or pbuffer draws into once its pixel format is set: an EGL pbuffer surface.
struct Drawable {
  HWND window = nullptr;  // null for a pbuffer
  int pixelFormat = 0;
  EGLSurface surface = EGL_NO_SURFACE;
  int width = 0, height = 0;
  int swapInterval = 1;
  int currentCount = 0;   // threads on which it is the current draw surface
  unsigned presents = 0;  // SwapBuffers calls that presented its surface
};

}  // namespace vxgl

#include "gl_info.h"

namespace vxgl {

struct Context {
  HGLRC handle = nullptr;
  EGLContext egl = EGL_NO_CONTEXT;
  int pixelFormat = 0;
  std::vector<EGLint> attribs;  // to build it again for wglShareLists
  std::thread::id owner;        // the thread it is current on, default when none
  bool everCurrent = false;
  std::shared_ptr<int> shareGroup;  // contexts holding the same pointer share objects
  std::unique_ptr<ContextInfo> info;
};

// Everything below is guarded by Lock(); EGL calls may be made under it.
std::unique_lock<std::recursive_mutex> Lock();

// The drawable behind a device context (a window's, or a pbuffer's), or null for an unknown one.
Drawable* FindDrawable(HDC dc);
Context* FindContext(HGLRC handle);
// Gives the drawable a surface of its format and, for a window, of its current client size.
// False with the EGL error left in *eglError when the surface cannot be made.
bool EnsureSurface(Drawable& drawable, EGLint* eglError);
void DestroySurface(Drawable& drawable);

// The calling thread's current pair.
struct CurrentPair {
  HGLRC context = nullptr;
  HDC dc = nullptr;
  Drawable* drawable = nullptr;
};
CurrentPair& Current();

// Failure injection and hidden names (see vxgl_testing.h). Fires: sets the last error and returns true.
bool InjectedFailure(const char* call);
bool InjectedFailure(const char* call, long* error);
bool IsProcHidden(const char* name);
bool IsWglExtensionHidden(const std::string& name);

// Windows error code for an EGL error.
DWORD ErrorFromEgl(EGLint eglError);

}  // namespace vxgl

namespace vxgl {
// Pbuffer device contexts are the stand-in's own handles; window ones come from GetDC.
void RegisterPbufferDC(HDC dc, Drawable* drawable);
void UnregisterPbufferDC(HDC dc);
// Makes nothing current on the calling thread.
void ReleaseCurrent(EGLDisplay display);
}  // namespace vxgl
