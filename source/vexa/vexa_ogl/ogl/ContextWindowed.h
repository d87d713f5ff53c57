// A new rendering context on an application window, with the pixel format the host asks for.
#pragma once

#include "vexa_ogl/ogl/Context.h"

namespace Vexa::OGL {

// Registered with its device's extension manager and a member of `share`'s group (a new group
// without one); not current after construction.
class VEXA_EXPORT ContextWindowed : public Context {
 public:
  ContextWindowed(HWND window, const BufferFormat& format, Buffering buffering, Multisampling multisampling,
                  const Context* share);
  ~ContextWindowed() override;

  // SwapBuffers on the window's device context; the result is ignored.
  void swapBuffers();
  // Sets the swap interval of whatever context is current; throws InternalException when its
  // driver offers no control.
  void enableSyncToVerticalRetrace(bool enable);

 private:
  HWND window_;
};

}  // namespace Vexa::OGL
