// The user-interface half's system services: keyboard focus, activation and the foreground window.
#ifndef WIN32_STANDIN_WINUSER_SYSTEM_H
#define WIN32_STANDIN_WINUSER_SYSTEM_H

#include <windows.h>

#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// Focus and the active window belong to the calling thread's input queue; a thread can give focus
// only to its own windows. The foreground window is one for the whole system.
WINUSERAPI HWND WINAPI GetFocus(void);
WINUSERAPI HWND WINAPI SetFocus(HWND hwnd);
WINUSERAPI HWND WINAPI GetActiveWindow(void);
WINUSERAPI HWND WINAPI SetActiveWindow(HWND hwnd);
WINUSERAPI HWND WINAPI GetForegroundWindow(void);
WINUSERAPI BOOL WINAPI SetForegroundWindow(HWND hwnd);

#endif  // WIN32_STANDIN_WINUSER_SYSTEM_H
