// The Win32 subset that this code base runs on: base types with their Windows sizes, windows and
// their message queues, timers, hooks, text conversion, modules, COM start-up and version tests.
#ifndef WIN32_STANDIN_WINDOWS_H
#define WIN32_STANDIN_WINDOWS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
// Gives the declarations below C linkage when a C++ compiler reads them, so their symbol names are
// not mangled and C and C++ callers link to the same function.
#define WIN32_EXTERN_C extern "C"
#else
#define WIN32_EXTERN_C extern
#endif

#define WINAPI
#define CALLBACK
#define APIENTRY
// The visibility attribute keeps these functions exported even from a library built with hidden
// default visibility; without it, modules loaded separately could not bind to them.
#define WINUSERAPI WIN32_EXTERN_C __attribute__((visibility("default")))
#define WINBASEAPI WIN32_EXTERN_C __attribute__((visibility("default")))
#define WINOLEAPI WIN32_EXTERN_C __attribute__((visibility("default")))

// ---- base types --------------------------------------------------------------------------------
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
// Fixed at 32 bits because a Windows long has 32 bits, while long has 64 on many other platforms.
// LONG and ULONG follow the same rule, which keeps structure layouts and wrap-around as on
// Windows.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int INT;
typedef unsigned int UINT;
typedef short SHORT;
typedef unsigned short USHORT;
typedef char CHAR;
// One UTF-16 code unit. wchar_t has 32 bits on many platforms, so wide literals passed to the W
// functions need the u"" prefix and not L"".
typedef char16_t WCHAR;
typedef float FLOAT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORD64;
typedef uint64_t DWORDLONG;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef intptr_t SSIZE_T;
// As wide as a pointer, as are LPARAM and LRESULT, so a message can carry an address. Storing one
// of them in a UINT or LONG would cut off the upper half on a 64-bit build.
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef LONG HRESULT;
typedef WORD ATOM;
typedef BYTE BOOLEAN;
typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BOOL* LPBOOL;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef const char* PCSTR;
typedef WCHAR* LPWSTR;
typedef WCHAR* PWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* PCWSTR;
typedef DWORD LCID;
typedef DWORD LCTYPE;

// Both members share the same eight bytes. On a little-endian machine a QuadPart of 0x100000002
// reads as LowPart 2 and HighPart 1; the sign lies in HighPart, which is why that half is signed.
typedef union _LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER;

// Makes each handle a pointer to its own structure type, so the compiler rejects an HMENU where an
// HWND is expected. The structure is just a tag: handle values are opaque and must not be
// dereferenced.
#define DECLARE_HANDLE(name) \
  struct name##__ {          \
    int unused;              \
  };                         \
  typedef struct name##__* name

// A plain void pointer, so the typed handles convert to it without a cast; in C++ the way back
// needs one.
typedef void* HANDLE;
DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HINSTANCE);
DECLARE_HANDLE(HHOOK);
DECLARE_HANDLE(HDC);
DECLARE_HANDLE(HGLRC);
DECLARE_HANDLE(HMENU);
DECLARE_HANDLE(HICON);
DECLARE_HANDLE(HBRUSH);
DECLARE_HANDLE(HBITMAP);
DECLARE_HANDLE(HFONT);
DECLARE_HANDLE(HPEN);
DECLARE_HANDLE(HRGN);
DECLARE_HANDLE(HPALETTE);
DECLARE_HANDLE(HMONITOR);
DECLARE_HANDLE(HKEY);
// The same type as HICON, not a distinct one, so the compiler cannot tell cursors from icons and
// overloads cannot differ by them.
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;
typedef void* HGDIOBJ;

// A placeholder signature without parameters. Cast the result of GetProcAddress to the function's
// real type before calling it, since a call through a mismatched type is undefined.
typedef INT_PTR(WINAPI* FARPROC)(void);
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define INFINITE 0xFFFFFFFFu
#define MAX_PATH 260
#define CONST const

// The cast through DWORD_PTR lets the macro take pointers as well as integers of any width.
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
// Takes bits 16 to 31, not the top of a 64-bit value: HIWORD(0x123456789) shifts to 0x12345 and
// masks to 0x2345.
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
// The high half is widened to an unsigned DWORD before the shift, so a set top bit does not
// overflow a signed int. MAKELONG(0x1234, 0xFFFF) gives the bits 0xFFFF1234, which is negative as
// a LONG.
#define MAKELONG(a, b) \
  ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
// The step through DWORD stops sign extension: the negative LONG with bits 0xFFFF1234 becomes
// 0x00000000FFFF1234 in a 64-bit WPARAM, not 0xFFFFFFFFFFFF1234.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
// Carries a 16-bit number in a pointer argument. The result is no string and must not be read as
// one; functions that accept it tell the two apart by the value's size.
#define MAKEINTATOM(i) ((LPCWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
// True for values below 0x10000, null included, so a caller that treats null differently must test
// for it first.
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
// The cast to short restores the sign, which plain LOWORD loses. A low word of 0xFFF6 gives -10
// here but 65526 with LOWORD; negative positions occur on monitors left of or above the primary
// one.
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))

// ---- results and errors ------------------------------------------------------------------------
#define S_OK ((HRESULT)0)
// Counts as success because it is not negative. Code that must tell it from S_OK has to compare
// the value, as SUCCEEDED is true for both.
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_ABORT ((HRESULT)0x80004004L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)
#define E_ACCESSDENIED ((HRESULT)0x80070005L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)
// Tests the sign of the 32-bit value. The cast matters: 0x80004005 held in a 64-bit integer is
// positive and would pass as success without it.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
// Zero and values already negative pass through unchanged. A positive code keeps its low 16 bits
// and gains facility 7 and the failure bit: 5 becomes 0x80070005, which is E_ACCESSDENIED, and 87
// becomes E_INVALIDARG. The argument is evaluated more than once, so a call such as GetLastError()
// is better stored first.
#define HRESULT_FROM_WIN32(x) \
  ((HRESULT)(x) <= 0 ? ((HRESULT)(x)) : ((HRESULT)(((x)&0x0000FFFF) | (7 << 16) | 0x80000000)))

#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_ENVVAR_NOT_FOUND 203L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_INVALID_FLAGS 1004L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_INVALID_HOOK_HANDLE 1404L
#define ERROR_TLW_WITH_WSCHILD 1406L
#define ERROR_INVALID_TIMER_ID 1402L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_CLASS_HAS_WINDOWS 1412L
#define ERROR_INVALID_HOOK_FILTER 1426L
#define ERROR_INVALID_FILTER_PROC 1427L
#define ERROR_INVALID_THREAD_ID 1444L
#define ERROR_INVALID_INDEX 1413L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_WINDOW_OF_OTHER_THREAD 1408L
#define ERROR_TIMEOUT 1460L
#define ERROR_NOT_FOUND 1168L

// ---- geometry -----------------------------------------------------------------------------------
typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *PPOINT, *LPPOINT;

typedef struct tagSIZE {
  LONG cx;
  LONG cy;
} SIZE, *PSIZE, *LPSIZE;

// The right and bottom edges lie just outside the rectangle, so the width is right - left without
// adding one: 0 to 1920 is 1920 pixels wide.
typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;

// ---- messages -----------------------------------------------------------------------------------
typedef struct tagMSG {
  // Null for a message posted to a thread and not to a window; DispatchMessageW has no window
  // procedure to call for it, so the loop must handle it itself.
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  // Milliseconds in 32 bits, which wrap after about 49.7 days. Compare two times by unsigned
  // subtraction, not by which is larger.
  DWORD time;
  POINT pt;
} MSG, *PMSG, *LPMSG;

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_NCACTIVATE 0x0086
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY 0x004E
#define WM_STYLECHANGING 0x007C
#define WM_STYLECHANGED 0x007D
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
// Equal to WM_KEYDOWN on purpose: WM_KEYFIRST and WM_KEYLAST are the ends of a filter range for
// GetMessageW and PeekMessageW, not messages. WM_MOUSEFIRST and WM_MOUSELAST work the same way.
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0109
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSEHWHEEL 0x020E
#define WM_MOUSELAST 0x020E
// Numbers from here up to 0x7FFF belong to the window class that defines them, so the same number
// can mean different things to different classes. Those from WM_APP to 0xBFFF belong to the
// application.
#define WM_USER 0x0400
#define WM_APP 0x8000

// Zero, so it cannot be tested with a bitwise and; test for the absence of PM_REMOVE instead.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

#define HC_ACTION 0
#define WH_MSGFILTER (-1)
#define WH_KEYBOARD 2
#define WH_GETMESSAGE 3
#define WH_CALLWNDPROC 4
#define WH_MOUSE 7
#define WH_CALLWNDPROCRET 12
#define WH_KEYBOARD_LL 13
#define WH_MOUSE_LL 14

// Ten milliseconds, the shortest period SetTimer puts in force on Windows; shorter requests are
// raised to it. That is why an asked-for elapse and the one in force can differ.
#define USER_TIMER_MINIMUM 0x0000000A
// The longest period, 2147483647 ms or about 24.8 days.
#define USER_TIMER_MAXIMUM 0x7FFFFFFF

// ---- window classes and windows ----------------------------------------------------------------
typedef struct tagWNDCLASSEXW {
  // Must be set to sizeof(WNDCLASSEXW) before the structure is passed, because registration checks
  // it. WNDCLASSW has neither this field nor the small icon.
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  // Either a string or an atom made with MAKEINTATOM, so check with IS_INTRESOURCE before reading
  // characters.
  LPCWSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXW;

// Differs from WNDCLASSEXW just in the type of its two string pointers, so size and field offsets
// are the same and a mix-up shows in the text, not in cbSize.
typedef struct tagWNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXA;

typedef struct tagWNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
} WNDCLASSW;

typedef struct tagCREATESTRUCTW {
  // The last argument of CreateWindowExW, handed on unchanged. Window procedures commonly take
  // their object pointer from here in WM_NCCREATE and store it under GWLP_USERDATA.
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  // Height comes before width and y before x, the reverse of the CreateWindowExW arguments;
  // positional initialisation in argument order would swap them.
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;

typedef struct tagWINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  // SWP_ bits that say which of the other fields count. With SWP_NOMOVE set, for example, x and y
  // are not a new position.
  UINT flags;
} WINDOWPOS, *LPWINDOWPOS;

typedef struct tagSTYLESTRUCT {
  DWORD styleOld;
  DWORD styleNew;
} STYLESTRUCT;

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_NOCLOSE 0x0200
#define CS_DROPSHADOW 0x00020000

#define WS_OVERLAPPED 0x00000000L
// Where long has 64 bits this constant is positive, but GetWindowLongW returns the same bit as a
// negative LONG. Testing with & still works after sign extension; comparing a whole style for
// equality needs a cast to DWORD first.
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// Two bits, WS_BORDER and WS_DLGFRAME together. A window with just a border makes style &
// WS_CAPTION nonzero, so test that the result equals WS_CAPTION.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
// Shares its bit with WS_GROUP, as WS_MAXIMIZEBOX does with WS_TABSTOP. Which meaning holds
// depends on the window: the box for one with a caption and system menu, the dialog meaning for a
// control.
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_ACCEPTFILES 0x00000010L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_APPWINDOW 0x00040000L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_LAYERED 0x00080000L
#define WS_EX_NOREDIRECTIONBITMAP 0x00200000L
#define WS_EX_NOACTIVATE 0x08000000L

// The smallest int, chosen over zero or -1 because those are valid coordinates.
#define CW_USEDEFAULT ((int)0x80000000)
// Passed as the parent to create a message-only window, which is not shown and gets no broadcasts.
// Like the other HWND_ values here it is a marker for particular arguments, not a window to send
// to.
#define HWND_MESSAGE ((HWND)(LONG_PTR)-3)
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)(LONG_PTR)-1)
#define HWND_NOTOPMOST ((HWND)(LONG_PTR)-2)
#define HWND_BROADCAST ((HWND)0xffff)

// The predefined indexes are negative because zero and above are byte offsets into the cbWndExtra
// bytes of the window. A procedure address needs the Ptr functions on a 64-bit build, as the plain
// ones return 32 bits.
#define GWL_WNDPROC (-4)
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWLP_USERDATA (-21)
#define GWL_ID (-12)
#define GWLP_ID (-12)

#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9

// The flags switch parts off, so zero asks for a new size, position and z-order at once. A call
// that changes one of them must name the others, such as SWP_NOSIZE | SWP_NOZORDER for a pure
// move.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOSENDCHANGING 0x0400
#define SWP_ASYNCWINDOWPOS 0x4000

#define SIZE_RESTORED 0

#define CWP_ALL 0x0000
#define CWP_SKIPINVISIBLE 0x0001
#define CWP_SKIPDISABLED 0x0002
#define CWP_SKIPTRANSPARENT 0x0004

// ---- text ----------------------------------------------------------------------------------------
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001
// Makes malformed input fail with ERROR_NO_UNICODE_TRANSLATION. Without it bad bytes are replaced,
// and the caller cannot tell that text was lost.
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define WC_ERR_INVALID_CHARS 0x00000080
// A null pointer with a meaning of its own, so a null locale name is a valid argument and not a
// missing one.
#define LOCALE_NAME_USER_DEFAULT ((LPCWSTR)0)
#define LOCALE_NAME_INVARIANT ((LPCWSTR)u"")
#define LCMAP_LOWERCASE 0x00000100
#define LCMAP_UPPERCASE 0x00000200

// ---- COM, activation contexts, versions ---------------------------------------------------------
#define COINIT_APARTMENTTHREADED 0x2
// Zero, so the absence of COINIT_APARTMENTTHREADED is what marks this model. A thread already in
// the other model gets RPC_E_CHANGED_MODE.
#define COINIT_MULTITHREADED 0x0
#define COINIT_DISABLE_OLE1DDE 0x4
#define COINIT_SPEED_OVER_MEMORY 0x8

typedef struct tagACTCTXW {
  ULONG cbSize;
  DWORD dwFlags;
  LPCWSTR lpSource;
  USHORT wProcessorArchitecture;
  WORD wLangId;
  LPCWSTR lpAssemblyDirectory;
  LPCWSTR lpResourceName;
  LPCWSTR lpApplicationName;
  HMODULE hModule;
} ACTCTXW;
// All bits set, not null. CreateActCtxW reports failure with this value while CreateEventW reports
// it with null, so each result needs its own test.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

typedef struct _OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
} OSVERSIONINFOEXW, *LPOSVERSIONINFOEXW;

// These are bits that combine into typeMask and select the fields of OSVERSIONINFOEXW to compare;
// fields not selected are ignored.
#define VER_MINORVERSION 0x0000001
#define VER_MAJORVERSION 0x0000002
#define VER_BUILDNUMBER 0x0000004
#define VER_SERVICEPACKMINOR 0x0000010
#define VER_SERVICEPACKMAJOR 0x0000020
// Comparison codes, one for each selected field: 3 is greater (2) or equal (1), and 5 is less (4)
// or equal (1).
#define VER_EQUAL 1
#define VER_GREATER 2
#define VER_GREATER_EQUAL 3
#define VER_LESS 4
#define VER_LESS_EQUAL 5
#define ERROR_OLD_WIN_VERSION 1150L

// ---- modules -------------------------------------------------------------------------------------
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000
#define LOAD_LIBRARY_SEARCH_USER_DIRS 0x00000400
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
typedef void* DLL_DIRECTORY_COOKIE;

// ---- COM identifiers -----------------------------------------------------------------------------
#ifndef GUID_DEFINED
#define GUID_DEFINED
// Sixteen bytes (4 + 2 + 2 + 8) without padding, so two identifiers can be compared bytewise.
typedef struct _GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
} GUID;
#endif
typedef GUID IID;
typedef GUID CLSID;
typedef const IID& REFIID;
typedef const GUID& REFGUID;
typedef const CLSID& REFCLSID;

// ---- pointer, touch and per-monitor DPI types (passed by pointer only) ---------------------------
typedef uint32_t UINT32;
typedef int32_t INT32;
typedef uint64_t UINT64;
typedef ULONG* PULONG;
// A DWORD and not the enumeration, which fixes its width in structures and output parameters; the
// PT_ constants convert to it implicitly.
typedef DWORD POINTER_INPUT_TYPE;
enum tagPOINTER_INPUT_TYPE { PT_POINTER = 1, PT_TOUCH = 2, PT_PEN = 3, PT_MOUSE = 4, PT_TOUCHPAD = 5 };
// Incomplete at this point, as are the structures after it: a pointer can be passed on, but an
// object or a member access needs the full definition first.
typedef struct tagPOINTER_INFO POINTER_INFO;
typedef struct tagPOINTER_TOUCH_INFO POINTER_TOUCH_INFO;
typedef struct tagPOINTER_PEN_INFO POINTER_PEN_INFO;
typedef struct tagPOINTER_DEVICE_INFO POINTER_DEVICE_INFO;
typedef struct tagPOINTER_DEVICE_PROPERTY POINTER_DEVICE_PROPERTY;
typedef struct tagPOINTER_DEVICE_CURSOR_INFO POINTER_DEVICE_CURSOR_INFO;
typedef struct tagTOUCH_HIT_TESTING_INPUT TOUCH_HIT_TESTING_INPUT;
typedef struct tagTOUCH_HIT_TESTING_PROXIMITY_EVALUATION TOUCH_HIT_TESTING_PROXIMITY_EVALUATION;
typedef struct tagINPUT_MESSAGE_SOURCE INPUT_MESSAGE_SOURCE;
typedef struct tagTOUCHINPUT TOUCHINPUT, *PTOUCHINPUT;
DECLARE_HANDLE(HTOUCHINPUT);
typedef enum tagFEEDBACK_TYPE {
  FEEDBACK_TOUCH_CONTACTVISUALIZATION = 1,
  FEEDBACK_PEN_BARRELVISUALIZATION = 2,
  FEEDBACK_PEN_TAP = 3,
  FEEDBACK_PEN_DOUBLETAP = 4,
  FEEDBACK_PEN_PRESSANDHOLD = 5,
  FEEDBACK_PEN_RIGHTTAP = 6,
  FEEDBACK_TOUCH_TAP = 7,
  FEEDBACK_TOUCH_DOUBLETAP = 8,
  FEEDBACK_TOUCH_PRESSANDHOLD = 9,
  FEEDBACK_TOUCH_RIGHTTAP = 10,
  FEEDBACK_GESTURE_PRESSANDTAP = 11
} FEEDBACK_TYPE;
typedef enum PROCESS_DPI_AWARENESS {
  PROCESS_DPI_UNAWARE = 0,
  PROCESS_SYSTEM_DPI_AWARE = 1,
  PROCESS_PER_MONITOR_DPI_AWARE = 2
} PROCESS_DPI_AWARENESS;
typedef enum MONITOR_DPI_TYPE {
  MDT_EFFECTIVE_DPI = 0,
  MDT_ANGULAR_DPI = 1,
  MDT_RAW_DPI = 2,
  MDT_DEFAULT = MDT_EFFECTIVE_DPI
} MONITOR_DPI_TYPE;

// ---- functions: errors, threads, time ------------------------------------------------------------
WINBASEAPI DWORD WINAPI GetLastError(void);
WINBASEAPI void WINAPI SetLastError(DWORD code);
WINBASEAPI DWORD WINAPI GetCurrentThreadId(void);
WINBASEAPI DWORD WINAPI GetCurrentProcessId(void);
// A pseudo handle that means whichever thread uses it. Handed to another thread it names that
// other thread, and it need not be closed.
WINBASEAPI HANDLE WINAPI GetCurrentThread(void);
WINBASEAPI HANDLE WINAPI GetCurrentProcess(void);
// The process's environment, which outlives any module that set a variable in it.
WINBASEAPI DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
// A null value removes the variable.
WINBASEAPI BOOL WINAPI SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
// Under a manual clock that stands at 1000000, Sleep(50) returns without waiting and leaves the
// clock at 1000050.
WINBASEAPI void WINAPI Sleep(DWORD milliseconds);

// ---- kernel event objects and waits --------------------------------------------------------------
typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;
// For a wait on several handles, subtract this from the result to get the index: a result of 2
// means handles[2]. With at most 64 handles the indexes end at 63, clear of WAIT_ABANDONED_0 and
// WAIT_TIMEOUT.
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64
// With manualReset false, a satisfied wait resets the event and so releases one waiter; with true,
// it stays set until ResetEvent. Close the handle with CloseHandle.
WINBASEAPI HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                                      LPCWSTR name);
WINBASEAPI BOOL WINAPI SetEvent(HANDLE event);
WINBASEAPI BOOL WINAPI ResetEvent(HANDLE event);
WINBASEAPI DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
WINBASEAPI DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                               DWORD milliseconds);
WINBASEAPI BOOL WINAPI CloseHandle(HANDLE handle);
// Wraps at 32 bits, so measure by unsigned difference: from 0xFFFFFFF0 to 0x10 is 0x20, or 32 ms.
// GetTickCount64 avoids the wrap.
WINBASEAPI DWORD WINAPI GetTickCount(void);
WINBASEAPI ULONGLONG WINAPI GetTickCount64(void);
// The count is in ticks; divide by QueryPerformanceFrequency to get seconds. For milliseconds
// multiply the difference, not the raw count, by 1000 before dividing, which keeps precision and
// limits overflow.
WINBASEAPI BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);
WINBASEAPI BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);
WINBASEAPI HRESULT WINAPI SetThreadDescription(HANDLE thread, PCWSTR description);

// ---- functions: text -----------------------------------------------------------------------------
WINBASEAPI int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceBytes,
                                          LPWSTR target, int targetUnits);
// A target size of zero returns the size needed, so callers usually call twice. A source length of
// -1 includes the terminator in the result: one e with acute accent becomes 3 bytes in UTF-8 that
// way. With CP_UTF8 the last two arguments must be null.
WINBASEAPI int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceUnits,
                                          LPSTR target, int targetBytes, LPCSTR defaultChar,
                                          LPBOOL usedDefaultChar);
WINBASEAPI int WINAPI LCMapStringEx(LPCWSTR localeName, DWORD mapFlags, LPCWSTR source, int sourceUnits,
                                    LPWSTR target, int targetUnits, void* versionInfo, LPVOID reserved,
                                    LPARAM sortHandle);
WINBASEAPI UINT WINAPI GetACP(void);

// ---- functions: modules --------------------------------------------------------------------------
WINBASEAPI HMODULE WINAPI LoadLibraryW(LPCWSTR fileName);
WINBASEAPI HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
WINBASEAPI HMODULE WINAPI LoadLibraryExW(LPCWSTR fileName, HANDLE reserved, DWORD flags);
// Undoes one successful load. Modules are counted, so each load needs its own call, and addresses
// from GetProcAddress must not be used once the module is gone.
WINBASEAPI BOOL WINAPI FreeLibrary(HMODULE module);
WINBASEAPI FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
// Adds no reference, unlike LoadLibraryW, so do not pair it with FreeLibrary.
WINBASEAPI HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName);
// The result equals size when the path did not fit, so a caller must treat that as truncation and
// retry with a larger buffer.
WINBASEAPI DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
WINBASEAPI UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT size);

// ---- functions: COM, activation contexts, versions ----------------------------------------------
WINOLEAPI HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit);
// Balances each CoInitializeEx that succeeded, S_FALSE included. After RPC_E_CHANGED_MODE it must
// not be called, or it would undo someone else's start-up.
WINOLEAPI void WINAPI CoUninitialize(void);
WINBASEAPI HANDLE WINAPI CreateActCtxW(const ACTCTXW* context);
WINBASEAPI void WINAPI ReleaseActCtx(HANDLE context);
// Adds a reference to the context it returns; give it back with ReleaseActCtx.
WINBASEAPI BOOL WINAPI GetCurrentActCtx(HANDLE* context);
// The cookie identifies this activation. Deactivate in reverse order on the same thread, or the
// activation stack no longer matches.
WINBASEAPI BOOL WINAPI ActivateActCtx(HANDLE context, ULONG_PTR* cookie);
WINBASEAPI BOOL WINAPI DeactivateActCtx(DWORD flags, ULONG_PTR cookie);
// Returns the extended mask, so calls are chained: pass each result into the next, one call for
// every field, then hand the last to VerifyVersionInfoW with the matching typeMask.
WINBASEAPI ULONGLONG WINAPI VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition);
WINBASEAPI BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD typeMask, DWORDLONG conditionMask);

// ---- functions: atoms, classes, windows ----------------------------------------------------------
WINUSERAPI UINT WINAPI RegisterWindowMessageW(LPCWSTR name);
WINUSERAPI UINT WINAPI RegisterWindowMessageA(LPCSTR name);
WINUSERAPI ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* wc);
WINUSERAPI ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc);
WINUSERAPI ATOM WINAPI RegisterClassW(const WNDCLASSW* wc);
// Fails while windows of the class exist, so destroy them first. A module must do this before it
// unloads, or the class keeps a procedure address that no longer holds code.
WINUSERAPI BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE instance);
WINUSERAPI BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE instance);
WINUSERAPI BOOL WINAPI GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* wc);
WINUSERAPI int WINAPI GetClassNameW(HWND hwnd, LPWSTR className, int maxCount);
WINUSERAPI int WINAPI GetClassNameA(HWND hwnd, LPSTR className, int maxCount);
// Messages such as WM_NCCREATE and WM_CREATE reach the window procedure before this returns, so
// the caller's own handle variable is not set yet while they run. For a WS_CHILD window, menu is
// the child's id cast to a handle.
WINUSERAPI HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                                       int x, int y, int width, int height, HWND parent, HMENU menu,
                                       HINSTANCE instance, LPVOID param);
WINUSERAPI HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                                       int y, int width, int height, HWND parent, HMENU menu,
                                       HINSTANCE instance, LPVOID param);
WINUSERAPI BOOL WINAPI DestroyWindow(HWND hwnd);
WINUSERAPI BOOL WINAPI IsWindow(HWND hwnd);
WINUSERAPI LRESULT WINAPI DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
WINUSERAPI LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Use this for a procedure obtained from a window when subclassing; the value may be a special
// handle and not a callable address.
WINUSERAPI LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam,
                                          LPARAM lParam);
WINUSERAPI LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam,
                                          LPARAM lParam);
WINUSERAPI LONG_PTR WINAPI GetWindowLongPtrW(HWND hwnd, int index);
// Returns the previous value, which may be zero in a successful call. To detect failure, call
// SetLastError(0) first and check GetLastError when the result is zero.
WINUSERAPI LONG_PTR WINAPI SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
WINUSERAPI LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index);
WINUSERAPI LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
WINUSERAPI LONG WINAPI GetWindowLongW(HWND hwnd, int index);
WINUSERAPI LONG WINAPI SetWindowLongW(HWND hwnd, int index, LONG value);
WINUSERAPI DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);
// For a top-level popup this gives the owner, not a parent; GetAncestor with GA_PARENT leaves
// owners out.
WINUSERAPI HWND WINAPI GetParent(HWND hwnd);
WINUSERAPI HWND WINAPI SetParent(HWND child, HWND newParent);
WINUSERAPI HWND WINAPI GetAncestor(HWND hwnd, UINT flags);
WINUSERAPI HWND WINAPI GetWindow(HWND hwnd, UINT command);
WINUSERAPI BOOL WINAPI IsChild(HWND parent, HWND hwnd);
WINUSERAPI HWND WINAPI GetDesktopWindow(void);
WINUSERAPI BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
// Returns whether the window was visible before, not whether the call succeeded.
WINUSERAPI BOOL WINAPI ShowWindow(HWND hwnd, int command);
WINUSERAPI BOOL WINAPI IsWindowVisible(HWND hwnd);
WINUSERAPI BOOL WINAPI IsWindowEnabled(HWND hwnd);
WINUSERAPI BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable);
WINUSERAPI BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
WINUSERAPI BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
WINUSERAPI BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect);
WINUSERAPI BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect);
// Turns a wanted client rectangle into the window rectangle around it, so left and top can become
// negative; take the size from the differences of the edges.
WINUSERAPI BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
WINUSERAPI BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT point);
WINUSERAPI BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT point);
WINUSERAPI HWND WINAPI ChildWindowFromPointEx(HWND parent, POINT point, UINT flags);
WINUSERAPI BOOL WINAPI SetWindowTextW(HWND hwnd, LPCWSTR text);
WINUSERAPI int WINAPI GetWindowTextW(HWND hwnd, LPWSTR text, int maxCount);
WINUSERAPI int WINAPI GetWindowTextLengthW(HWND hwnd);
WINUSERAPI BOOL WINAPI SetPropW(HWND hwnd, LPCWSTR name, HANDLE data);
WINUSERAPI BOOL WINAPI SetPropA(HWND hwnd, LPCSTR name, HANDLE data);
WINUSERAPI HANDLE WINAPI GetPropW(HWND hwnd, LPCWSTR name);
WINUSERAPI HANDLE WINAPI GetPropA(HWND hwnd, LPCSTR name);
WINUSERAPI HANDLE WINAPI RemovePropW(HWND hwnd, LPCWSTR name);
WINUSERAPI HANDLE WINAPI RemovePropA(HWND hwnd, LPCSTR name);
WINUSERAPI HDC WINAPI GetDC(HWND hwnd);
// Pairs with GetDC, on the same thread that obtained the context.
WINUSERAPI int WINAPI ReleaseDC(HWND hwnd, HDC dc);
WINUSERAPI HWND WINAPI WindowFromDC(HDC dc);

// The system cursors only (a null instance with an IDC_ value); there is no screen to show them.
#define IDC_ARROW MAKEINTRESOURCEW(32512)
WINUSERAPI HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR name);

// ---- functions: message queues, timers, hooks ----------------------------------------------------
WINUSERAPI BOOL WINAPI PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
WINUSERAPI BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
WINUSERAPI BOOL WINAPI PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// Waits for the window procedure's result, so two threads sending to each other can block.
// PostMessageW queues the message and returns at once.
WINUSERAPI LRESULT WINAPI SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
WINUSERAPI LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
WINUSERAPI BOOL WINAPI SendNotifyMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// BOOL in name but with three outcomes: 0 for WM_QUIT, -1 for an error and nonzero otherwise. A
// loop that tests just for nonzero keeps going on an error with no valid message.
WINUSERAPI BOOL WINAPI GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
WINUSERAPI BOOL WINAPI PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);
WINUSERAPI LRESULT WINAPI DispatchMessageW(const MSG* msg);
WINUSERAPI BOOL WINAPI TranslateMessage(const MSG* msg);
WINUSERAPI void WINAPI PostQuitMessage(int exitCode);
WINUSERAPI BOOL WINAPI WaitMessage(void);
WINUSERAPI BOOL WINAPI InSendMessage(void);
WINUSERAPI LPARAM WINAPI GetMessageExtraInfo(void);
WINUSERAPI LPARAM WINAPI SetMessageExtraInfo(LPARAM extraInfo);
WINUSERAPI LONG WINAPI GetMessageTime(void);
// With a null window a new timer gets an id of the system's choosing, so keep the result for
// KillTimer. With a window, reusing an id replaces that timer instead of adding one.
WINUSERAPI UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR idEvent, UINT elapse, TIMERPROC proc);
// Does not take back a WM_TIMER already in the queue, so the handler must cope with one late
// message.
WINUSERAPI BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR idEvent);
WINUSERAPI HHOOK WINAPI SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
WINUSERAPI BOOL WINAPI UnhookWindowsHookEx(HHOOK hook);
// A hook procedure should end here and return the result; otherwise hooks installed earlier do not
// see the event.
WINUSERAPI LRESULT WINAPI CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// The user-interface functions and the registry, as windows.h brings them on Windows.
#include <winreg.h>
#include <winuser.h>
#include <winuser_input.h>

// Companion headers that other stand-ins own, seen through windows.h as on Windows.
#if __has_include(<wingdi.h>)
#include <wingdi.h>
#endif
#if __has_include(<shellapi.h>)
#include <shellapi.h>
#endif
#if __has_include(<ole2.h>)
#include <ole2.h>
#endif

#endif  // WIN32_STANDIN_WINDOWS_H
