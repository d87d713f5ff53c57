// Device-context drawables and WGL rendering contexts over EGL: creation with WGL's rules, making
// current per thread, sharing, deletion, buffer swaps and the swap interval.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <map>

#include "state.h"
#include "vxgl_testing.h"

namespace vxgl {
namespace {

// Keeps the books that WGL semantics need on top of EGL: a drawable for each window, the pbuffer
// device contexts, and the rendering contexts under invented handles. A context goes from
// CreateContext to wglMakeCurrent, which gives the drawable a surface through EnsureSurface and
// records the pair in thread-local storage, and ends in wglDeleteContext. Ownership and use counts
// tie the thread pairs to the shared maps, so each change of the current context must update both.
// The shared maps are reached under Lock(), which is recursive because entry points call one
// another.
struct Registry {
  // Map nodes keep their address while other entries come and go, which lets each thread's
  // CurrentPair hold a plain pointer to its Drawable.
  std::map<HWND, Drawable> windows;
  std::map<HDC, Drawable*> pbufferDCs;
  std::map<HGLRC, Context> contexts;
  // Handles are numbers, not addresses: 0x10000, 0x10010 and so on. They are not handed out again
  // after deletion, so a stale handle is simply not found.
  uintptr_t nextContext = 0x10000;
  int liveSurfaces = 0;
};

// Allocated once and never destroyed, so threads that end late in the process can still release
// their context through it.
Registry& Reg() {
  static Registry* registry = new Registry();
  return *registry;
}

void SweepDestroyedWindows() {
  auto& windows = Reg().windows;
  for (auto it = windows.begin(); it != windows.end();) {
    // A drawable that is current on some thread stays even after its window is gone, because that
    // thread's CurrentPair still points to it. A later sweep removes it once the count is 0.
    if (it->second.currentCount == 0 && !IsWindow(it->first)) {
      DestroySurface(it->second);
      it = windows.erase(it);
    } else {
      ++it;
    }
  }
}

bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

// An explicit list, since the highest minor version differs by major version: 1.5 and 3.3 exist,
// 1.6 and 3.4 are refused.
const int kValidVersions[][2] = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {2, 0},
                                 {2, 1}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {4, 0}, {4, 1},
                                 {4, 2}, {4, 3}, {4, 4}, {4, 5}, {4, 6}};

bool ValidVersion(int major, int minor) {
  for (const auto& v : kValidVersions) {
    if (v[0] == major && v[1] == minor) return true;
  }
  return false;
}

// WGL's attribute list as EGL attributes. WGL's rule, which EGL shares: from 3.2 the profile defaults
// to core, and below 3.2 the profile is ignored.
bool TranslateAttributes(const int* list, std::vector<EGLint>* egl, int* requestedMajor,
                         int* requestedMinor) {
  // Attributes that are left out request version 1.0, no flags, the main plane and the core
  // profile.
  int major = 1, minor = 0, flags = 0, layer = 0, profile = WGL_CONTEXT_CORE_PROFILE_BIT_ARB;
  // Pairs up to a zero attribute; a null list is empty, and a repeated attribute takes its last
  // value.
  for (const int* p = list; p && p[0] != 0; p += 2) {
    switch (p[0]) {
      case WGL_CONTEXT_MAJOR_VERSION_ARB:
        major = p[1];
        break;
      case WGL_CONTEXT_MINOR_VERSION_ARB:
        minor = p[1];
        break;
      case WGL_CONTEXT_FLAGS_ARB:
        flags = p[1];
        break;
      case WGL_CONTEXT_LAYER_PLANE_ARB:
        layer = p[1];
        break;
      case WGL_CONTEXT_PROFILE_MASK_ARB:
        profile = p[1];
        break;
      default:
        return Fail(ERROR_INVALID_PARAMETER);
    }
  }
  if (!ValidVersion(major, minor)) return Fail(ERROR_INVALID_VERSION_ARB);
  *requestedMajor = major;
  *requestedMinor = minor;
  if (layer != 0) return Fail(ERROR_INVALID_PARAMETER);
  if (flags & ~(WGL_CONTEXT_DEBUG_BIT_ARB | WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB)) {
    return Fail(ERROR_INVALID_VERSION_ARB);
  }
  // True from 3.2 on: 3.1 fails both tests, 3.2 passes the second and 4.0 the first. Below that
  // the given profile is neither checked nor passed on.
  bool profiled = major > 3 || (major == 3 && minor >= 2);
  if (profiled && profile != WGL_CONTEXT_CORE_PROFILE_BIT_ARB &&
      profile != WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB) {
    return Fail(ERROR_INVALID_PROFILE_ARB);
  }
  // A 1.0 request, stated or defaulted, passes no version at all and so creates the same kind of
  // context as wglCreateContext.
  if (major != 1 || minor != 0) {
    egl->insert(egl->end(), {EGL_CONTEXT_MAJOR_VERSION, major, EGL_CONTEXT_MINOR_VERSION, minor});
  }
  if (profiled) {
    egl->insert(egl->end(),
                {EGL_CONTEXT_OPENGL_PROFILE_MASK, profile == WGL_CONTEXT_CORE_PROFILE_BIT_ARB
                                                      ? EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT
                                                      : EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT});
  }
  if (flags & WGL_CONTEXT_DEBUG_BIT_ARB) egl->insert(egl->end(), {EGL_CONTEXT_OPENGL_DEBUG, EGL_TRUE});
  if (flags & WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB) {
    egl->insert(egl->end(), {EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE, EGL_TRUE});
  }
  return true;
}

// The terminator goes onto a copy. The stored list stays open-ended, so wglShareLists can pass
// through here again with the same context.
EGLContext CreateEglContext(EGLDisplay display, const Context& context, EGLContext share) {
  std::vector<EGLint> attribs = context.attribs;
  attribs.push_back(EGL_NONE);
  return eglCreateContext(display, FormatAt(context.pixelFormat)->config, share, attribs.data());
}

// What Mesa made of a request, read on the calling thread without disturbing its current pair.
std::unique_ptr<ContextInfo> Inspect(EGLDisplay display, EGLContext context) {
  // The caller may have a context current, so the EGL state is saved first and put back after the
  // query. The thread's CurrentPair is not touched.
  EGLContext previous = eglGetCurrentContext();
  EGLSurface draw = eglGetCurrentSurface(EGL_DRAW);
  EGLSurface read = eglGetCurrentSurface(EGL_READ);
  // No surface is needed just to read the context's properties. A null result means nothing is
  // known, and CreateContext then accepts the context as it is.
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) return nullptr;
  auto info = std::make_unique<ContextInfo>(QueryCurrentContextInfo());
  eglMakeCurrent(display, draw, read, previous);
  return info;
}

// Shared by the plain and the attribute-based creation. The context takes over the drawable's
// pixel format, so one must have been set. Nothing enters the registry until every check has
// passed.
HGLRC CreateContext(HDC dc, HGLRC shareHandle, std::vector<EGLint> attribs, bool versioned, int major = 1,
                    int minor = 0) {
  EGLDisplay display = Display();
  Drawable* drawable = FindDrawable(dc);
  if (!drawable) return Fail(ERROR_INVALID_HANDLE), nullptr;
  if (drawable->pixelFormat == 0) return Fail(ERROR_INVALID_PIXEL_FORMAT), nullptr;
  Context* share = nullptr;
  if (shareHandle) {
    share = FindContext(shareHandle);
    if (!share) return Fail(ERROR_INVALID_OPERATION), nullptr;
  }
  Context context;
  context.pixelFormat = drawable->pixelFormat;
  context.attribs = std::move(attribs);
  context.egl = CreateEglContext(display, context, share ? share->egl : EGL_NO_CONTEXT);
  if (context.egl == EGL_NO_CONTEXT) {
    EGLint error = eglGetError();
    // EGL_BAD_MATCH is how EGL answers a version it cannot give; when the caller asked through
    // attributes, that becomes WGL's version error.
    return Fail(versioned && error == EGL_BAD_MATCH ? ERROR_INVALID_VERSION_ARB : ErrorFromEgl(error)),
           nullptr;
  }
  if (major > 1 || minor > 0) {
    // A Mesa limited below the request (MESA_GL_VERSION_OVERRIDE) still hands out a context; a
    // driver refuses a version it cannot give.
    context.info = Inspect(display, context.egl);
    // With 4.6 requested and 4.5 delivered, the majors are equal and 5 is below 6, so the context
    // is destroyed and the call fails. A higher version than requested is accepted.
    if (context.info &&
        (context.info->major < major || (context.info->major == major && context.info->minor < minor))) {
      eglDestroyContext(display, context.egl);
      return Fail(ERROR_INVALID_VERSION_ARB), nullptr;
    }
  }
  // The integer's value is not used; the pointer's use count is the number of contexts sharing. A
  // lone context has 1, and wglShareLists tests for more than 1.
  context.shareGroup = share ? share->shareGroup : std::make_shared<int>(0);
  Registry& reg = Reg();
  context.handle = reinterpret_cast<HGLRC>(reg.nextContext);
  reg.nextContext += 0x10;
  HGLRC handle = context.handle;
  reg.contexts.emplace(handle, std::move(context));
  return handle;
}

// Clears the bookkeeping only; EGL must already have released the context. The owner goes back to
// the default id, which lets another thread take or delete the context.
void ForgetCurrent(CurrentPair& current) {
  if (Context* c = FindContext(current.context)) c->owner = std::thread::id();
  if (current.drawable) --current.drawable->currentCount;
  current = CurrentPair();
}

}  // namespace

namespace {
// Plain thread storage, asked on every call through the library's chain: no guard, no
// registration, no look-up of the module's block.
constinit thread_local CurrentPair tCurrent __attribute__((tls_model("initial-exec")));

// A thread that ends with a context current gives it up, so that other threads can use or delete it.
// Made on the thread's first wglMakeCurrent of a context.
struct ThreadCurrent {
  // Runs as the thread ends. Without it the owner would remain a finished thread, and
  // wglMakeCurrent or wglDeleteContext elsewhere would answer ERROR_BUSY from then on.
  ~ThreadCurrent() {
    if (!tCurrent.context) return;
    auto lock = Lock();
    ReleaseCurrent(Display());
  }
};
void ReleaseAtThreadExit() {
  // Constructed the first time each thread passes here, which schedules its destructor for that
  // thread's exit; later passes do nothing.
  thread_local ThreadCurrent releaser;
  (void)releaser;
}
}  // namespace

CurrentPair& Current() { return tCurrent; }

// The pointer stays valid until the context is erased, so it must not be kept beyond the lock.
Context* FindContext(HGLRC handle) {
  auto& contexts = Reg().contexts;
  auto it = contexts.find(handle);
  return it == contexts.end() ? nullptr : &it->second;
}

Drawable* FindDrawable(HDC dc) {
  if (!dc) return nullptr;
  Registry& reg = Reg();
  // Pbuffer handles come first because they are not real device contexts that WindowFromDC could
  // resolve.
  auto pb = reg.pbufferDCs.find(dc);
  if (pb != reg.pbufferDCs.end()) return pb->second;
  HWND window = WindowFromDC(dc);
  if (!window || !IsWindow(window)) return nullptr;
  // Each look-up of a window also clears out the dead ones, which keeps the map from growing as
  // windows come and go.
  SweepDestroyedWindows();
  // The first look-up creates an entry with pixel format 0, meaning not set. The key is the
  // window, so all device contexts of one window share a single drawable.
  Drawable& drawable = reg.windows[window];
  drawable.window = window;
  return &drawable;
}

void RegisterPbufferDC(HDC dc, Drawable* drawable) { Reg().pbufferDCs[dc] = drawable; }

void UnregisterPbufferDC(HDC dc) { Reg().pbufferDCs.erase(dc); }

// Makes or replaces the surface when there is none or the window's size has changed; otherwise it
// leaves things alone. On success the caller must compare the surface with the former one if it is
// current, because a new surface is not bound here.
bool EnsureSurface(Drawable& drawable, EGLint* eglError) {
  int width = drawable.width, height = drawable.height;
  if (drawable.window) {
    RECT client{};
    if (GetClientRect(drawable.window, &client)) {
      // A minimised window can have an empty client area, so each side is at least 1.
      width = std::max<int>(1, client.right - client.left);
      height = std::max<int>(1, client.bottom - client.top);
    }
  }
  if (drawable.surface != EGL_NO_SURFACE) {
    // A surface may be replaced only if no other thread is drawing into it. With a count of 1 that
    // belongs to this thread it may; with 2 the old size stays for now.
    bool onlyHere =
        drawable.currentCount == 0 || (drawable.currentCount == 1 && Current().drawable == &drawable);
    if ((width == drawable.width && height == drawable.height) || !onlyHere) return true;
  }
  const PixelFormat* format = FormatAt(drawable.pixelFormat);
  if (!format) {
    *eglError = EGL_BAD_CONFIG;
    return false;
  }
  const EGLint attribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  // The new surface is made before the old one is destroyed, so a failure leaves the drawable with
  // its old surface and size.
  EGLSurface surface = eglCreatePbufferSurface(Display(), format->config, attribs);
  if (surface == EGL_NO_SURFACE) {
    *eglError = eglGetError();
    return false;
  }
  // A surface still current here is destroyed by EGL once it is released.
  DestroySurface(drawable);
  drawable.surface = surface;
  drawable.width = width;
  drawable.height = height;
  ++Reg().liveSurfaces;
  return true;
}

// Does nothing without a surface, so it can be called twice, and the live count drops once for
// each surface made.
void DestroySurface(Drawable& drawable) {
  if (drawable.surface == EGL_NO_SURFACE) return;
  eglDestroySurface(Display(), drawable.surface);
  drawable.surface = EGL_NO_SURFACE;
  --Reg().liveSurfaces;
}

void ReleaseCurrent(EGLDisplay display) {
  CurrentPair& current = Current();
  if (!current.context) return;
  // EGL lets go first, and then the owner and count are cleared; until that happens the books
  // still show the context as in use.
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  ForgetCurrent(current);
}

int LiveContexts() {
  auto lock = Lock();
  return static_cast<int>(Reg().contexts.size());
}

int LiveSurfaces() {
  auto lock = Lock();
  // Swept first, so that surfaces of windows destroyed in the meantime are not counted.
  SweepDestroyedWindows();
  return Reg().liveSurfaces;
}

// An unknown window gives 0, and so does a destroyed one once no thread has it current.
unsigned PresentedFrames(HWND window) {
  auto lock = Lock();
  SweepDestroyedWindows();
  auto it = Reg().windows.find(window);
  return it == Reg().windows.end() ? 0 : it->second.presents;
}

}  // namespace vxgl

using namespace vxgl;

HGLRC WINAPI wglCreateContext(HDC dc) {
  auto lock = Lock();
  if (InjectedFailure("wglCreateContext")) return nullptr;
  return CreateContext(dc, nullptr, {}, false);
}

// Only the main plane, 0, exists, and for it this is the same as wglCreateContext.
HGLRC WINAPI wglCreateLayerContext(HDC dc, int layerPlane) {
  if (layerPlane != 0) return Fail(ERROR_INVALID_PARAMETER), nullptr;
  return wglCreateContext(dc);
}

HGLRC WINAPI wglCreateContextAttribsARB(HDC dc, HGLRC shareContext, const int* attribList) {
  auto lock = Lock();
  if (InjectedFailure("wglCreateContextAttribsARB")) return nullptr;
  std::vector<EGLint> attribs;
  int major = 1, minor = 0;
  // The list is judged before the device context, so a bad attribute is reported even when dc is
  // invalid too.
  if (!TranslateAttributes(attribList, &attribs, &major, &minor)) return nullptr;
  return CreateContext(dc, shareContext, std::move(attribs), true, major, minor);
}

BOOL WINAPI wglDeleteContext(HGLRC handle) {
  auto lock = Lock();
  EGLDisplay display = Display();
  if (InjectedFailure("wglDeleteContext")) return FALSE;
  Context* context = FindContext(handle);
  if (!context) return Fail(ERROR_INVALID_HANDLE);
  // A context current on another thread cannot be deleted, whereas one current on this thread is
  // released first and then deleted.
  if (context->owner != std::thread::id() && context->owner != std::this_thread::get_id()) {
    return Fail(ERROR_BUSY);
  }
  if (Current().context == handle) ReleaseCurrent(display);
  eglDestroyContext(display, context->egl);
  Reg().contexts.erase(handle);
  return TRUE;
}

// Order matters here: EGL is switched first, and the owner, counts and thread pair are updated
// only after it succeeds. A null handle releases the current context and succeeds whatever dc is.
BOOL WINAPI wglMakeCurrent(HDC dc, HGLRC handle) {
  auto lock = Lock();
  EGLDisplay display = Display();
  if (InjectedFailure("wglMakeCurrent")) return FALSE;
  CurrentPair& current = Current();
  if (!handle) {
    ReleaseCurrent(display);
    return TRUE;
  }
  // Registered before the context becomes current, so that the thread's end finds it however the
  // thread finishes.
  ReleaseAtThreadExit();
  // A bad handle changes nothing; any later failure leaves the thread without a current context.
  Context* context = FindContext(handle);
  if (!context) return Fail(ERROR_INVALID_HANDLE);
  if (context->owner != std::thread::id() && context->owner != std::this_thread::get_id()) {
    return Fail(ERROR_BUSY);
  }
  auto failAndRelease = [&](DWORD error) {
    ReleaseCurrent(display);
    return Fail(error);
  };
  Drawable* drawable = FindDrawable(dc);
  if (!drawable) return failAndRelease(ERROR_INVALID_HANDLE);
  const PixelFormat* format = FormatAt(drawable->pixelFormat);
  // The EGL configs are compared, not the indices, so two formats built on one config can be used
  // with each other's contexts.
  if (!format || format->config != FormatAt(context->pixelFormat)->config) {
    return failAndRelease(ERROR_INVALID_PIXEL_FORMAT);
  }
  EGLint eglError = EGL_SUCCESS;
  if (!EnsureSurface(*drawable, &eglError)) return failAndRelease(ErrorFromEgl(eglError));
  if (!eglMakeCurrent(display, drawable->surface, drawable->surface, context->egl)) {
    return failAndRelease(ErrorFromEgl(eglGetError()));
  }
  // When the same context is bound again, perhaps to another window, its owner must not be
  // cleared.
  if (current.context != handle) {
    if (Context* previous = FindContext(current.context)) previous->owner = std::thread::id();
  }
  // Taking one off the old drawable and adding one to the new nets to zero when they are the same,
  // so repeated calls do not inflate the count.
  if (current.drawable) --current.drawable->currentCount;
  ++drawable->currentCount;
  context->owner = std::this_thread::get_id();
  context->everCurrent = true;
  current = CurrentPair{handle, dc, drawable};
  return TRUE;
}

HGLRC WINAPI wglGetCurrentContext(void) { return Current().context; }

HDC WINAPI wglGetCurrentDC(void) { return Current().dc; }

// The destination is built again with the source as share context, which EGL allows only at creation;
// Windows refuses once the destination holds objects, which it cannot before it was ever current.
BOOL WINAPI wglShareLists(HGLRC sourceHandle, HGLRC destinationHandle) {
  auto lock = Lock();
  EGLDisplay display = Display();
  if (InjectedFailure("wglShareLists")) return FALSE;
  Context* source = FindContext(sourceHandle);
  Context* destination = FindContext(destinationHandle);
  if (!source || !destination) return Fail(ERROR_INVALID_HANDLE);
  if (source == destination) return Fail(ERROR_INVALID_PARAMETER);
  // Even the calling thread may not have the destination current, because its EGL context is about
  // to be replaced.
  if (destination->owner != std::thread::id()) return Fail(ERROR_BUSY);
  // A use count above 1 means the destination already shares with another context. Rebuilding it
  // would take it out of that group.
  if (destination->everCurrent || destination->shareGroup.use_count() > 1)
    return Fail(ERROR_INVALID_OPERATION);
  // Built before the old context is destroyed, so a failure leaves the destination usable. Its
  // handle stays the same; only the EGL context behind it changes.
  EGLContext rebuilt = CreateEglContext(display, *destination, source->egl);
  if (rebuilt == EGL_NO_CONTEXT) return Fail(ErrorFromEgl(eglGetError()));
  eglDestroyContext(display, destination->egl);
  destination->egl = rebuilt;
  destination->shareGroup = source->shareGroup;
  return TRUE;
}

BOOL WINAPI wglCopyContext(HGLRC, HGLRC, UINT) { return Fail(ERROR_NOT_SUPPORTED); }

BOOL WINAPI SwapBuffers(HDC dc) {
  auto lock = Lock();
  EGLDisplay display = Display();
  if (InjectedFailure("SwapBuffers")) return FALSE;
  Drawable* drawable = FindDrawable(dc);
  if (!drawable) return Fail(ERROR_INVALID_HANDLE);
  if (drawable->pixelFormat == 0) return Fail(ERROR_INVALID_PIXEL_FORMAT);
  CurrentPair& current = Current();
  // A drawable that is not current on this thread has nothing to flush here: the call succeeds but
  // does not count as a presented frame.
  if (current.drawable != drawable) return TRUE;
  FlushCurrent();
  ++drawable->presents;
  // A resized window gets a surface of its new client size, as its framebuffer would follow it.
  EGLSurface before = drawable->surface;
  EGLint eglError = EGL_SUCCESS;
  // The new surface must be bound again, or the thread would go on drawing into the old one. If no
  // new surface can be made, the old one stays and the swap still succeeds.
  if (EnsureSurface(*drawable, &eglError) && drawable->surface != before) {
    eglMakeCurrent(display, drawable->surface, drawable->surface, FindContext(current.context)->egl);
  }
  return TRUE;
}

BOOL WINAPI wglSwapLayerBuffers(HDC dc, UINT planes) {
  // Other plane bits are ignored as long as the main plane is among them.
  if (!(planes & WGL_SWAP_MAIN_PLANE)) return Fail(ERROR_INVALID_PARAMETER);
  return SwapBuffers(dc);
}

// Bit i of the result tells whether swap i succeeded: if the first and third of three succeed, the
// result is 5. One failure does not stop the rest.
DWORD WINAPI wglSwapMultipleBuffers(UINT count, const WGLSWAP* swaps) {
  if (!swaps || count > WGL_SWAPMULTIPLE_MAX) return Fail(ERROR_INVALID_PARAMETER), 0;
  DWORD swapped = 0;
  for (UINT i = 0; i < count; ++i) {
    if (wglSwapLayerBuffers(swaps[i].hdc, swaps[i].uiFlags)) swapped |= 1u << i;
  }
  return swapped;
}

// Stored with the drawable, not the context, so the interval stays with the window when another
// context is made current on it. It needs a current drawable and accepts 0 and above.
BOOL WINAPI wglSwapIntervalEXT(int interval) {
  auto lock = Lock();
  Drawable* drawable = Current().drawable;
  if (!drawable) return Fail(ERROR_INVALID_OPERATION);
  if (interval < 0) return Fail(ERROR_INVALID_DATA);
  drawable->swapInterval = interval;
  return TRUE;
}

int WINAPI wglGetSwapIntervalEXT(void) {
  auto lock = Lock();
  Drawable* drawable = Current().drawable;
  // Without a current drawable the answer is 0 and the last error is left alone.
  return drawable ? drawable->swapInterval : 0;
}

// No fonts, overlays or palettes exist here: the calls fail as on a driver without them.
BOOL WINAPI wglUseFontBitmapsA(HDC, DWORD, DWORD, DWORD) { return Fail(ERROR_NOT_SUPPORTED); }
BOOL WINAPI wglUseFontBitmapsW(HDC, DWORD, DWORD, DWORD) { return Fail(ERROR_NOT_SUPPORTED); }
BOOL WINAPI wglUseFontOutlinesA(HDC, DWORD, DWORD, DWORD, FLOAT, FLOAT, int, LPGLYPHMETRICSFLOAT) {
  return Fail(ERROR_NOT_SUPPORTED);
}
BOOL WINAPI wglUseFontOutlinesW(HDC, DWORD, DWORD, DWORD, FLOAT, FLOAT, int, LPGLYPHMETRICSFLOAT) {
  return Fail(ERROR_NOT_SUPPORTED);
}
BOOL WINAPI wglDescribeLayerPlane(HDC, int, int, UINT, LPLAYERPLANEDESCRIPTOR) {
  return Fail(ERROR_NOT_SUPPORTED);
}
// The result is a number of entries, so failure is reported as 0 along with the last error.
int WINAPI wglSetLayerPaletteEntries(HDC, int, int, int, const COLORREF*) {
  return Fail(ERROR_NOT_SUPPORTED), 0;
}
int WINAPI wglGetLayerPaletteEntries(HDC, int, int, int, COLORREF*) { return Fail(ERROR_NOT_SUPPORTED), 0; }
BOOL WINAPI wglRealizeLayerPalette(HDC, int, BOOL) { return Fail(ERROR_NOT_SUPPORTED); }
