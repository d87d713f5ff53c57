// Controls of the Win32 stand-in's input state for tests: the menu mode a thread is in, as a menu
// loop of the host would set it.
#ifndef WIN32_STANDIN_INPUT_H
#define WIN32_STANDIN_INPUT_H

#include <windows.h>

#include "win32_standin.h"

namespace win32_standin {

// GUI_INMENUMODE, GUI_SYSTEMMENUMODE and GUI_POPUPMENUMODE bits of the calling thread, with the
// window owning the menu; 0 leaves the menu mode.
WIN32_STANDIN_API void SetThreadMenuMode(DWORD flags, HWND menuOwner = nullptr);

}  // namespace win32_standin

#endif  // WIN32_STANDIN_INPUT_H
