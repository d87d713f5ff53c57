// The EGL display on Mesa's surfaceless platform and the pixel formats listed from its configs.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "state.h"
#include "vxgl_testing.h"

namespace vxgl {
namespace {

struct DisplayState;
DisplayState& State();

EGLint ConfigAttrib(EGLDisplay display, EGLConfig config, EGLint attribute) {
  EGLint value = 0;
  eglGetConfigAttrib(display, config, attribute, &value);
  return value;
}

int ColorRank(const PixelFormat& f) {
  // Formats 1 and up start with the common 8-bit layouts, as display drivers list them.
  if (f.red == 8 && f.alpha == 8) return 0;
  if (f.red == 8) return 1;
  if (f.red == 10 && f.alpha) return 2;
  if (f.red == 10) return 3;
  if (f.red == 5) return 4;
  return 5 + f.red * 2 + (f.alpha ? 0 : 1);
}

int DepthRank(const PixelFormat& f) {
  if (f.depth == 24 && f.stencil == 8) return 0;
  if (f.depth == 24) return 1;
  if (f.depth == 32) return 2;
  if (f.depth == 16) return 3;
  return 4 + f.depth;
}

std::vector<PixelFormat> ListFormats(EGLDisplay display) {
  std::vector<PixelFormat> formats;
  if (display == EGL_NO_DISPLAY) return formats;
  EGLint count = 0;
  eglGetConfigs(display, nullptr, 0, &count);
  std::vector<EGLConfig> configs(static_cast<size_t>(count));
  eglGetConfigs(display, configs.data(), count, &count);
  for (EGLConfig config : configs) {
    bool usable = (ConfigAttrib(display, config, EGL_RENDERABLE_TYPE) & EGL_OPENGL_BIT) &&
                  (ConfigAttrib(display, config, EGL_SURFACE_TYPE) & EGL_PBUFFER_BIT) &&
                  ConfigAttrib(display, config, EGL_COLOR_BUFFER_TYPE) == EGL_RGB_BUFFER;
    if (!usable) continue;
    PixelFormat f;
    f.config = config;
    f.configId = ConfigAttrib(display, config, EGL_CONFIG_ID);
    f.isFloat =
        ConfigAttrib(display, config, EGL_COLOR_COMPONENT_TYPE_EXT) == EGL_COLOR_COMPONENT_TYPE_FLOAT_EXT;
    f.red = ConfigAttrib(display, config, EGL_RED_SIZE);
    f.green = ConfigAttrib(display, config, EGL_GREEN_SIZE);
    f.blue = ConfigAttrib(display, config, EGL_BLUE_SIZE);
    f.alpha = ConfigAttrib(display, config, EGL_ALPHA_SIZE);
    f.depth = ConfigAttrib(display, config, EGL_DEPTH_SIZE);
    f.stencil = ConfigAttrib(display, config, EGL_STENCIL_SIZE);
    f.samples =
        ConfigAttrib(display, config, EGL_SAMPLE_BUFFERS) ? ConfigAttrib(display, config, EGL_SAMPLES) : 0;
    for (bool doubleBuffer : {true, false}) {
      f.doubleBuffer = doubleBuffer;
      formats.push_back(f);
    }
    f.window = false;
    formats.push_back(f);
  }
  auto key = [](const PixelFormat& f) {
    return std::make_tuple(!f.window, f.isFloat, f.samples, ColorRank(f), DepthRank(f), !f.doubleBuffer,
                           f.configId);
  };
  std::stable_sort(formats.begin(), formats.end(),
                   [&](const PixelFormat& a, const PixelFormat& b) { return key(a) < key(b); });
  return formats;
}

EGLDisplay OpenDisplay() {
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) return EGL_NO_DISPLAY;
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return EGL_NO_DISPLAY;
  return display;
}

struct DisplayState {
  EGLDisplay display = OpenDisplay();
  std::vector<PixelFormat> formats = ListFormats(display);
};

// Keeps every loaded graphics driver mapped after the display is terminated: the driver keeps a few
// allocations for the life of the process, and the leak checker can only attribute them (and apply the
// system-library suppressions) while the driver's code is still where it was.
int PinDriver(dl_phdr_info* info, size_t, void*) {
  if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/")) {
    dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
  return 0;
}

// Terminating the display at exit ends the rasteriser's worker threads, which would otherwise still be
// running while the leak checker stops the world at exit.
void TerminateAtExit() {
  dl_iterate_phdr(PinDriver, nullptr);
  EGLDisplay display = eglGetCurrentDisplay();
  if (display != EGL_NO_DISPLAY) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglTerminate(State().display);
  eglReleaseThread();
}

std::atomic<bool> gDisplayOpened{false};

DisplayState& State() {
  static DisplayState* state = [] {
    auto* opened = new DisplayState();  // lives until exit: contexts may outlive statics
    if (opened->display != EGL_NO_DISPLAY) {
      std::atexit(TerminateAtExit);
      gDisplayOpened = true;
    }
    return opened;
  }();
  return *state;
}

}  // namespace

void TerminateDisplay() {
  if (gDisplayOpened) TerminateAtExit();
}

EGLDisplay Display() {
  EGLDisplay display = State().display;
  eglBindAPI(EGL_OPENGL_API);  // EGL's API choice is per thread
  return display;
}

const std::vector<PixelFormat>& PixelFormats() { return State().formats; }

const PixelFormat* FormatAt(int index) {
  const auto& formats = PixelFormats();
  if (index < 1 || static_cast<size_t>(index) > formats.size()) return nullptr;
  return &formats[static_cast<size_t>(index) - 1];
}

std::unique_lock<std::recursive_mutex> Lock() {
  static std::recursive_mutex* mutex = new std::recursive_mutex();
  return std::unique_lock<std::recursive_mutex>(*mutex);
}

DWORD ErrorFromEgl(EGLint eglError) {
  switch (eglError) {
    case EGL_SUCCESS:
      return 0;
    case EGL_BAD_ALLOC:
      return 8;  // ERROR_NOT_ENOUGH_MEMORY
    case EGL_BAD_ACCESS:
      return ERROR_BUSY;
    case EGL_BAD_MATCH:
    case EGL_BAD_CONFIG:
      return ERROR_INVALID_PIXEL_FORMAT;
    case EGL_BAD_CONTEXT:
    case EGL_BAD_SURFACE:
      return ERROR_INVALID_HANDLE;
    case EGL_BAD_PARAMETER:
    case EGL_BAD_ATTRIBUTE:
      return ERROR_INVALID_PARAMETER;
    default:
      return ERROR_INVALID_OPERATION;
  }
}

}  // namespace vxgl
