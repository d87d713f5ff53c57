// The hidden window that gives the offscreen and bootstrap contexts, and the pixel-format choice,
// a device context of their own.
#pragma once

#include <windows.h>

#include "core/VexaExport.h"

namespace Vexa::OGL {

// Allocated by the owner (through the allocation hook); its address names the window's class,
// so every hidden window has a class of its own.
struct InternalWindowCell {
  HWND hwnd = nullptr;
};

// Registers the class and creates the never-shown window with an 8 by 8 client area at (x, y).
// Throws InternalException when the class or the window cannot be made; nothing is left
// registered then.
VEXA_EXPORT InternalWindowCell* CreateInternalWindow(InternalWindowCell* cell, int x, int y);
// Destroys the window and unregisters its class; never throws.
VEXA_EXPORT void DestroyInternalWindow(InternalWindowCell* cell) noexcept;

}  // namespace Vexa::OGL
