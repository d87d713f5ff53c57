// The system services of the Win32 subset: keyboard focus, activation and the foreground window,
// synthesised input, system metrics, the clipboard and global memory.
#ifndef WIN32_STANDIN_WINUSER_SYSTEM_H
#define WIN32_STANDIN_WINUSER_SYSTEM_H

#include <windows.h>

// ---- focus, activation, foreground --------------------------------------------------------------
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

// ---- synthesised input --------------------------------------------------------------------------
#define INPUT_MOUSE 0
#define INPUT_KEYBOARD 1
#define INPUT_HARDWARE 2
#define KEYEVENTF_EXTENDEDKEY 0x0001
#define KEYEVENTF_KEYUP 0x0002
#define KEYEVENTF_UNICODE 0x0004
#define KEYEVENTF_SCANCODE 0x0008
#define MOUSEEVENTF_MOVE 0x0001
#define MOUSEEVENTF_LEFTDOWN 0x0002
#define MOUSEEVENTF_LEFTUP 0x0004
#define MOUSEEVENTF_RIGHTDOWN 0x0008
#define MOUSEEVENTF_RIGHTUP 0x0010
#define MOUSEEVENTF_MIDDLEDOWN 0x0020
#define MOUSEEVENTF_MIDDLEUP 0x0040
#define MOUSEEVENTF_ABSOLUTE 0x8000

typedef struct tagMOUSEINPUT {
  LONG dx;
  LONG dy;
  DWORD mouseData;
  DWORD dwFlags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
} MOUSEINPUT;

typedef struct tagKEYBDINPUT {
  WORD wVk;
  WORD wScan;
  DWORD dwFlags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
} KEYBDINPUT;

typedef struct tagHARDWAREINPUT {
  DWORD uMsg;
  WORD wParamL;
  WORD wParamH;
} HARDWAREINPUT;

typedef struct tagINPUT {
  DWORD type;
  union {
    MOUSEINPUT mi;
    KEYBDINPUT ki;
    HARDWAREINPUT hi;
  };
} INPUT, *LPINPUT;

// Answers how many records were inserted; a size other than sizeof(INPUT) inserts none.
WINUSERAPI UINT WINAPI SendInput(UINT count, LPINPUT inputs, int size);

// ---- system metrics -----------------------------------------------------------------------------
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CMONITORS 80
#define SM_CONVERTIBLESLATEMODE 0x2003

WINUSERAPI int WINAPI GetSystemMetrics(int index);

// ---- clipboard ----------------------------------------------------------------------------------
#define CF_TEXT 1
#define CF_UNICODETEXT 13
#define ERROR_CLIPBOARD_NOT_OPEN 1418L

// The clipboard is the system's: one thread at a time has it open. Data handed over belongs to the
// clipboard from then on; GetClipboardData's handle stays the clipboard's.
WINUSERAPI BOOL WINAPI OpenClipboard(HWND owner);
WINUSERAPI BOOL WINAPI CloseClipboard(void);
WINUSERAPI BOOL WINAPI EmptyClipboard(void);
WINUSERAPI HANDLE WINAPI SetClipboardData(UINT format, HANDLE data);
WINUSERAPI HANDLE WINAPI GetClipboardData(UINT format);
WINUSERAPI BOOL WINAPI IsClipboardFormatAvailable(UINT format);
WINUSERAPI HWND WINAPI GetClipboardOwner(void);
WINUSERAPI HWND WINAPI GetOpenClipboardWindow(void);
// The formats on the open clipboard in the order they were placed: 0 gives the first, a format the
// next one; 0 at the end (last error ERROR_SUCCESS) or when the caller has not opened the clipboard.
WINUSERAPI UINT WINAPI EnumClipboardFormats(UINT format);
// Names compare without case; custom formats are numbered from 0xC000.
WINUSERAPI UINT WINAPI RegisterClipboardFormatW(LPCWSTR name);
// A registered format's name as first registered, cut to maxChars - 1 characters and terminated;
// returns the characters copied, 0 for a format that has no name.
WINUSERAPI int WINAPI GetClipboardFormatNameW(UINT format, LPWSTR name, int maxChars);

// ---- global memory ------------------------------------------------------------------------------
typedef HANDLE HGLOBAL;
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define ERROR_NOT_LOCKED 158L

WINBASEAPI HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
WINBASEAPI LPVOID WINAPI GlobalLock(HGLOBAL memory);
// TRUE while the block stays locked; FALSE with error 0 when the last lock went, ERROR_NOT_LOCKED
// when it was not locked.
WINBASEAPI BOOL WINAPI GlobalUnlock(HGLOBAL memory);
WINBASEAPI SIZE_T WINAPI GlobalSize(HGLOBAL memory);
// Null on success, the handle when it was not a live block.
WINBASEAPI HGLOBAL WINAPI GlobalFree(HGLOBAL memory);

#endif  // WIN32_STANDIN_WINUSER_SYSTEM_H
