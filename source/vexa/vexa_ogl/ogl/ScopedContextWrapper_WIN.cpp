// The current-context scope; it calls WGL directly, through the driver bindings.
#include "vexa_ogl/ogl/ScopedContextWrapper.h"

#include <string>

#include "core/InternalCheck.h"
#include "core/InternalException.h"
#include "vexa_ogl/extensionator/DriverBindings.h"

namespace Vexa::OGL {

namespace {
// A fixed number passed as the source line of the failure; it does not follow the position of the
// call.
constexpr int kRestoreLine = 30;
}

ScopedContextWrapper::ScopedContextWrapper(bool flag)
    : savedDC_(internal::Driver().getCurrentDC()),
      savedRC_(internal::Driver().getCurrentContext()),
      flag_(flag) {}

// Both handles are compared, so the same context current on another device context is also
// restored. If nothing was current at construction, both saved handles are null and the call
// releases whatever became current since.
ScopedContextWrapper::~ScopedContextWrapper() {
  const internal::DriverBindings& driver = internal::Driver();
  if (driver.getCurrentContext() == savedRC_ && driver.getCurrentDC() == savedDC_) return;
  try {
    if (!driver.makeCurrent(savedDC_, savedRC_)) {
      const std::string message = "Context::can't make this context current" + std::to_string(GetLastError());
      Vexa_private::ThrowInternalException(VEXA_SOURCE_FILE, kRestoreLine, message.c_str());
    }
  } catch (const InternalException&) {
  }
}

// A thread without a context makes no WGL call, and the result of the release is not reported.
void ReleaseOGLContext() {
  if (internal::Driver().getCurrentContext() != nullptr) internal::Driver().makeCurrent(nullptr, nullptr);
}

}  // namespace Vexa::OGL
