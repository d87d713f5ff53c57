// The bootstrap context: an OpenGL 4.2 context where the driver makes one, else a legacy one on
// pixel format 1.
#include "vexa_ogl/ogl/internal/ContextBootstrap.h"

#include <wglext.h>

#include <string>

#include "core/InternalCheck.h"
#include "vexa_ogl/extensionator/WGLInterceptor.h"
#include "vexa_ogl/ogl/internal/HiddenWindow.h"

namespace Vexa::OGL::internal {

namespace {
// Makes a hidden window, takes its device context and creates a rendering context on it, trying
// the attribute-based entry point first and the legacy call second. The window is owned here and
// has to outlive both contexts, which fixes the order of the destructor. The line constants are
// passed with the file name to the window helpers, the interceptor and the exception.
constexpr int kWindowLine = 20;
constexpr int kChainLine = 30;
constexpr int kNoContextLine = 40;
}  // namespace

ContextBootstrap::ContextBootstrap(const DisplayDeviceKey& key) : Context(key) {
  const Vexa::int2 origin = DisplayOrigin(key.adapterDescription, true);
  window_ = NewHiddenWindow(origin.x, origin.y, VEXA_SOURCE_FILE, kWindowLine);
  try {
    deviceContext_ = GetDC(window_->hwnd);
    WGLInterceptor* wgl = WGLInterceptor::Instance();
    const PROC address = wgl->wcgmGetProcAddress(VEXA_SOURCE_FILE, kChainLine, "wglCreateContextAttribsARB");
    if (address != nullptr) {
      const auto create =
          reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(reinterpret_cast<void (*)()>(address));
      // Name and value pairs ended by a single 0: major version 4, minor version 2.
      const int attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 4, WGL_CONTEXT_MINOR_VERSION_ARB, 2, 0};
      renderContext_ = create(deviceContext_, nullptr, attributes);
    }
    // Reached both when the entry point is absent and when it returned no context.
    if (renderContext_ == nullptr) {
      pixelFormat_ = 1;
      // The legacy creation call needs a device context whose pixel format is already set.
      setPixelFormat(deviceContext_, 1);
      renderContext_ = wgl->wcgmCreateContext(VEXA_SOURCE_FILE, kChainLine, deviceContext_);
      // Said here, rather than later as a context that cannot be made current.
      if (renderContext_ == nullptr) {
        const std::string message = "ContextBootstrap::ctor can't create rendering context. Windows error " +
                                    std::to_string(static_cast<unsigned long>(GetLastError()));
        Vexa_private::ThrowInternalException(VEXA_SOURCE_FILE, kNoContextLine, message.c_str());
      }
    }
  } catch (...) {
    // A constructor that throws never gets its own destructor run, so the window has to be deleted
    // here.
    DeleteHiddenWindow(window_, VEXA_SOURCE_FILE, kWindowLine);
    throw;
  }
}

ContextBootstrap::~ContextBootstrap() {
  try {
    // Unbinds whatever context is current on this thread before this one is destroyed.
    WGLInterceptor::Instance()->wcgmMakeCurrent(VEXA_SOURCE_FILE, kChainLine, nullptr, nullptr);
    destroyContext();
  } catch (...) {
  }
  // Outside the try, so the window goes even when releasing the context failed.
  DeleteHiddenWindow(window_, VEXA_SOURCE_FILE, kWindowLine);
}

}  // namespace Vexa::OGL::internal
