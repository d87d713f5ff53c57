// Keeps the calling thread's current rendering context across a scope, and leaves a thread with
// no current context.
#pragma once

#include <windows.h>
#include <wingdi.h>

#include "core/VexaExport.h"

namespace Vexa::OGL {

// Remembers the current pair when made; the destructor makes it current again when it no
// longer is, swallowing a failure (the thread then keeps what is current).
class VEXA_EXPORT ScopedContextWrapper {
 public:
  explicit ScopedContextWrapper(bool flag = true);
  virtual ~ScopedContextWrapper();
  ScopedContextWrapper(const ScopedContextWrapper&) = delete;
  ScopedContextWrapper& operator=(const ScopedContextWrapper&) = delete;

 private:
  HDC savedDC_;
  HGLRC savedRC_;
  bool flag_;
};

// Makes no context current when one is.
VEXA_EXPORT void ReleaseOGLContext();

}  // namespace Vexa::OGL
