// The windowed context: a context on the host's window, with buffer swapping and swap interval.
#include "vexa_ogl/ogl/ContextWindowed.h"

#include "core/InternalCheck.h"
#include "vexa_ogl/extensionator/WGLInterceptor.h"

namespace Vexa::OGL {

namespace {
constexpr int kChainLine = 20;
constexpr int kUnsupportedLine = 30;
}  // namespace

ContextWindowed::ContextWindowed(HWND window, const BufferFormat& format, Buffering buffering,
                                 Multisampling multisampling, const Context* share)
    : Context(DisplayDeviceFromWindow(window)), window_(window) {
  const HDC dc = GetDC(window);
  bool registered = false;
  try {
    initialize(dc, format, buffering, multisampling, share);
    if (renderContext_ != nullptr) {
      ExtensionManager::RegisterContext(*this);
      registered = true;
    }
    addShareContext(share);
  } catch (...) {
    releaseQuietly(registered);
    if (dc != nullptr) ReleaseDC(window, dc);
    throw;
  }
}

ContextWindowed::~ContextWindowed() {
  releaseQuietly(true);
  // The window outlives this context; its device context goes back to it.
  if (deviceContext_ != nullptr) ReleaseDC(window_, deviceContext_);
}

void ContextWindowed::swapBuffers() {
  WGLInterceptor::Instance()->wcgmSwapBuffers(VEXA_SOURCE_FILE, kChainLine, deviceContext_);
}

void ContextWindowed::enableSyncToVerticalRetrace(bool enable) {
  VEXA_CHECK_TEXT(SupportsVerticalRetraceControl(), kUnsupportedLine,
                  "ContextWindowed::enableSyncToVerticalRetrace unsupported feature");
  // The entry point of the current context's own driver.
  const auto swapInterval = ExtensionManager::Instance()->wglEntryPoints().swapIntervalEXT;
  if (swapInterval != nullptr) swapInterval(enable ? 1 : 0);
}

}  // namespace Vexa::OGL
