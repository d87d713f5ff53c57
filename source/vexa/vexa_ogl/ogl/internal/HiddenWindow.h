// The hidden window that offscreen and bootstrap contexts own, placed at their display device's
// origin. Internal to the library.
#pragma once

#include <string>

#include "core/VexaMemory.h"
#include "vexa_ogl/InternalWindow.h"

namespace Vexa::OGL::internal {

// A cell from the allocation hook holding a window at (x, y); nothing is left behind on failure.
inline InternalWindowCell* NewHiddenWindow(int x, int y, const char* file, int line) {
  InternalWindowCell* cell = Vexa_private::NewObject<InternalWindowCell>(file, line);
  if (cell == nullptr) throw std::bad_alloc();
  try {
    return CreateInternalWindow(cell, static_cast<short>(x), static_cast<short>(y));
  } catch (...) {
    Vexa_private::DeleteObject(cell, file, line);
    throw;
  }
}

inline void DeleteHiddenWindow(InternalWindowCell*& cell, const char* file, int line) noexcept {
  if (cell == nullptr) return;
  DestroyInternalWindow(cell);
  Vexa_private::DeleteObject(cell, file, line);
  cell = nullptr;
}

}  // namespace Vexa::OGL::internal
