// A rendering context made by someone else, adopted without owning it so that the library's
// objects and share groups know it.
#pragma once

#include "vexa_ogl/ogl/Context.h"

namespace Vexa::OGL {

// Registers the foreign handle with an extension manager (for good: destroying the wrapper only
// leaves the share group) and places it in a share group by probing.
class VEXA_EXPORT ContextWrapped : public Context {
 public:
  // The display device comes from `window`, or without one from the current context's manager.
  ContextWrapped(HDC dc, HGLRC context, HWND window);
  // The calling thread's current context.
  ContextWrapped();
  ~ContextWrapped() override;

  void makeCurrent() const override;

 private:
  void adopt(HDC dc, HGLRC context, HWND window);
};

}  // namespace Vexa::OGL
