// A throw-away rendering context on a hidden window of a display device, from which the device's
// extension manager learns what the driver offers.
#pragma once

#include "vexa_ogl/ogl/Context.h"

namespace Vexa::OGL {
struct InternalWindowCell;
}

namespace Vexa::OGL::internal {

// Neither registered nor grouped nor made current by its constructor; the destructor leaves no
// context current.
class ContextBootstrap : public Context {
 public:
  explicit ContextBootstrap(const DisplayDeviceKey& key = PrimaryDisplayDevice());
  ~ContextBootstrap() override;

 private:
  InternalWindowCell* window_ = nullptr;
};

}  // namespace Vexa::OGL::internal
