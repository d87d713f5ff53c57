// The wrapped context: a foreign rendering context adopted without ownership.
#include "vexa_ogl/ogl/ContextWrapped.h"

#include "core/InternalCheck.h"
#include "core/InternalException.h"
#include "vexa_ogl/extensionator/DriverBindings.h"

namespace Vexa::OGL {

namespace {
constexpr int kDeviceLine = 20;
constexpr int kContextLine = 21;
constexpr int kLeakedLine = 30;
}  // namespace

ContextWrapped::ContextWrapped(HDC dc, HGLRC context, HWND window) : Context(static_cast<HGLRC>(nullptr)) {
  adopt(dc, context, window);
}

ContextWrapped::ContextWrapped() : Context(static_cast<HGLRC>(nullptr)) {
  const internal::DriverBindings& driver = internal::Driver();
  // Context and device context are asked from the driver directly. With nothing current both are
  // null, and adopt rejects them.
  const HGLRC context = driver.getCurrentContext();
  adopt(driver.getCurrentDC(), context, nullptr);
}

// The order matters: the handles and the device key are filled in before registration, and the
// share group comes last because its probe makes this context current through those handles.
void ContextWrapped::adopt(HDC dc, HGLRC context, HWND window) {
  VEXA_CHECK_TEXT(dc != nullptr, kDeviceLine, "ContextWrapped::ctor invalid device");
  VEXA_CHECK_TEXT(context != nullptr, kContextLine, "ContextWrapped::ctor invalid rendering context");
  deviceContext_ = dc;
  renderContext_ = context;
  displayDeviceKey_ = window != nullptr ? DisplayDeviceFromWindow(window)
                                        : ExtensionManager::Instance(CurrentContext())->displayDeviceKey();
  ExtensionManager::RegisterContext(*this);
  RegisterContextWrapped(this);
}

// Leaves only the share group. The rendering context belongs to whoever made it and isn't deleted
// here.
ContextWrapped::~ContextWrapped() {
  try {
    UnregisterShareContext(this);
  } catch (...) {
  }
}

// The foreign owner may have deleted the context meanwhile, so a failure is reported with a
// message of its own in place of the base class's.
void ContextWrapped::makeCurrent() const {
  try {
    Context::makeCurrent();
  } catch (const InternalException&) {
    Vexa_private::ThrowInternalException(VEXA_SOURCE_FILE, kLeakedLine, "ContextWrapped Object leaked");
  }
}

}  // namespace Vexa::OGL
