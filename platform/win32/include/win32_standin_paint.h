// Controls of the Win32 stand-in for painting, layering, DWM and drag and drop that Windows has no
// equivalent for: what the desktop window manager was asked and each window's drop target, for tests.
#ifndef WIN32_STANDIN_PAINT_CONTROL_H
#define WIN32_STANDIN_PAINT_CONTROL_H

#include <dwmapi.h>
#include <oleidl.h>
#include <windows.h>

#include <vector>

#include "win32_standin.h"

namespace win32_standin {

struct DwmFrameCall {
  HWND hwnd;
  MARGINS margins;
};
// Every DwmExtendFrameIntoClientArea call since the last clear, in order.
WIN32_STANDIN_API std::vector<DwmFrameCall> DwmFrameCalls();
WIN32_STANDIN_API void ClearDwmFrameCalls();

// The drop target registered for a window (no reference is added), or null: what the system would
// call while something is dragged over the window.
WIN32_STANDIN_API IDropTarget* DropTargetOf(HWND hwnd);

}  // namespace win32_standin

#endif  // WIN32_STANDIN_PAINT_CONTROL_H
