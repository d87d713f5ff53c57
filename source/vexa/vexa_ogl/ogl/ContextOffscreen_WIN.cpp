// The offscreen context: a single-buffered 8-bit RGB context on its own hidden window.
#include "vexa_ogl/ogl/ContextOffscreen.h"

#include "core/InternalCheck.h"
#include "vexa_ogl/ogl/internal/HiddenWindow.h"

namespace Vexa::OGL {

namespace {
constexpr int kShareLine = 20;
constexpr int kWindowLine = 30;

// The base constructor needs the key before the body of the constructor runs, so the null check
// has to happen here, ahead of the first use of the pointer.
const DisplayDeviceKey& KeyOfShare(const Context* pContext) {
  VEXA_CHECK_TEXT(pContext != nullptr, kShareLine, "pContext != NULL");
  return pContext->displayDeviceKey();
}
}  // namespace

ContextOffscreen::ContextOffscreen(const Context* share) : Context(KeyOfShare(share)) { build(share); }

ContextOffscreen::ContextOffscreen(const DisplayDeviceKey& key) : Context(key) { build(nullptr); }

void ContextOffscreen::build(const Context* share) {
  const Vexa::int2 origin = DisplayOrigin(displayDeviceKey_.adapterDescription, true);
  // The window comes first because its device context carries the rendering context. Cleanup runs
  // the other way: rendering context, then window.
  window_ = internal::NewHiddenWindow(origin.x, origin.y, VEXA_SOURCE_FILE, kWindowLine);
  bool registered = false;
  try {
    initialize(GetDC(window_->hwnd), BufferFormat(8, 8, 8, 0, 0, 0, false), BUFFERING_SINGLE,
               MULTISAMPLING_NONE, share);
    ExtensionManager::RegisterContext(*this);
    // Tells the handler whether the extension manager knows this context yet, so that a failure
    // inside initialize doesn't unregister something never registered.
    registered = true;
    addShareContext(share);
  } catch (...) {
    releaseQuietly(registered);
    internal::DeleteHiddenWindow(window_, VEXA_SOURCE_FILE, kWindowLine);
    throw;
  }
}

ContextOffscreen::~ContextOffscreen() {
  releaseQuietly(true);
  internal::DeleteHiddenWindow(window_, VEXA_SOURCE_FILE, kWindowLine);
}

}  // namespace Vexa::OGL
