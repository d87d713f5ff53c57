// The user-interface half of the Win32 subset: monitors and display modes, keyboard state and
// layouts, menus, pointer input records, window point mapping, the cursor and the system time.
#ifndef WIN32_STANDIN_WINUSER_H
#define WIN32_STANDIN_WINUSER_H

#include <windows.h>

// Painting, layered windows, hit testing, class values and the cursor.
#include <winuser_paint.h>

// ---- monitors and display modes -----------------------------------------------------------------
#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002
#define MONITORINFOF_PRIMARY 0x00000001
#define CCHDEVICENAME 32
#define CCHFORMNAME 32

// The caller sets cbSize before GetMonitorInfoW, which uses it to tell this record from the longer
// one below. Rectangles are in virtual-screen coordinates, so a monitor left of or above the
// primary has negative ones.
typedef struct tagMONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
} MONITORINFO, *LPMONITORINFO;

#ifdef __cplusplus
// Inheriting keeps the common members at the front, so a pointer to this record passes as
// LPMONITORINFO. Set cbSize to the size of this larger type, or szDevice is not filled.
typedef struct tagMONITORINFOEXW : public tagMONITORINFO {
  WCHAR szDevice[CCHDEVICENAME];
} MONITORINFOEXW, *LPMONITORINFOEXW;
#endif

// Returning TRUE continues the enumeration and FALSE ends it; the LPARAM is the caller's own value
// from EnumDisplayMonitors.
typedef BOOL(CALLBACK* MONITORENUMPROC)(HMONITOR, HDC, LPRECT, LPARAM);

typedef struct _DISPLAY_DEVICEW {
  DWORD cb;
  WCHAR DeviceName[32];
  WCHAR DeviceString[128];
  DWORD StateFlags;
  WCHAR DeviceID[128];
  WCHAR DeviceKey[128];
} DISPLAY_DEVICEW, *PDISPLAY_DEVICEW;

// These state bits describe adapters. Bit 0x1 is used again below for monitors, so read StateFlags
// according to which kind was enumerated.
#define DISPLAY_DEVICE_ATTACHED_TO_DESKTOP 0x00000001
#define DISPLAY_DEVICE_PRIMARY_DEVICE 0x00000004
#define DISPLAY_DEVICE_MIRRORING_DRIVER 0x00000008
// Monitor entries.
#define DISPLAY_DEVICE_ACTIVE 0x00000001
#define DISPLAY_DEVICE_ATTACHED 0x00000002
// Makes EnumDisplayDevicesW put the device interface name in DeviceID when monitors are
// enumerated.
#define EDD_GET_DEVICE_INTERFACE_NAME 0x00000001

typedef struct _POINTL {
  LONG x;
  LONG y;
} POINTL;

// The display form of the mode record (the printer form shares its storage).
typedef struct _devicemodeW {
  WCHAR dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  // Set to the size of this structure before EnumDisplaySettingsW; dmDriverExtra counts driver
  // bytes that follow the structure and is 0 when there is no room for them.
  WORD dmSize;
  WORD dmDriverExtra;
  // A mask of the DM_ bits below, telling which of the other members carry a value.
  DWORD dmFields;
  POINTL dmPosition;
  DWORD dmDisplayOrientation;
  DWORD dmDisplayFixedOutput;
  short dmColor;
  short dmDuplex;
  short dmYResolution;
  short dmTTOption;
  short dmCollate;
  WCHAR dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;
  // In hertz, but 0 and 1 both stand for the hardware's default rate, so don't divide by it
  // unchecked.
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
} DEVMODEW, *PDEVMODEW, *LPDEVMODEW;

#define DM_POSITION 0x00000020L
#define DM_DISPLAYORIENTATION 0x00000080L
#define DM_BITSPERPEL 0x00040000L
#define DM_PELSWIDTH 0x00080000L
#define DM_PELSHEIGHT 0x00100000L
#define DM_DISPLAYFREQUENCY 0x00400000L
// The values count quarter turns: DMDO_270 is 3, and 3 * 90 gives the degrees. An odd value means
// width and height are swapped against the unrotated mode.
#define DMDO_DEFAULT 0
#define DMDO_90 1
#define DMDO_180 2
#define DMDO_270 3
// The casts give 0xFFFFFFFF and 0xFFFFFFFE, at the far end from the ordinary mode indexes, which
// count up from 0 until EnumDisplaySettingsW returns FALSE.
#define ENUM_CURRENT_SETTINGS ((DWORD)-1)
#define ENUM_REGISTRY_SETTINGS ((DWORD)-2)

// HORZRES and VERTRES are in pixels, HORZSIZE and VERTSIZE in millimetres: 1920 pixels over 508 mm
// is 1920 * 25.4 / 508 = 96 per inch. LOGPIXELSX and LOGPIXELSY give the logical density, which
// need not match that physical figure.
#define HORZRES 8
#define VERTRES 10
#define HORZSIZE 4
#define VERTSIZE 6
#define LOGPIXELSX 88
#define LOGPIXELSY 90

WINUSERAPI BOOL WINAPI EnumDisplayMonitors(HDC dc, LPCRECT clip, MONITORENUMPROC proc, LPARAM data);
// The MONITOR_DEFAULTTO flags decide the answer when no monitor is hit: null, the primary or the
// nearest. Only the null flag makes a null result an expected case.
WINUSERAPI HMONITOR WINAPI MonitorFromPoint(POINT point, DWORD flags);
WINUSERAPI HMONITOR WINAPI MonitorFromRect(LPCRECT rect, DWORD flags);
WINUSERAPI HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD flags);
WINUSERAPI BOOL WINAPI GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info);
// Used in two levels: a null device lists adapters by index, and an adapter's DeviceName passed
// back lists its monitors. Count the index up from 0 until the call returns FALSE.
WINUSERAPI BOOL WINAPI EnumDisplayDevicesW(LPCWSTR device, DWORD index, PDISPLAY_DEVICEW info, DWORD flags);
WINUSERAPI BOOL WINAPI EnumDisplaySettingsW(LPCWSTR device, DWORD mode, DEVMODEW* info);
WINUSERAPI int WINAPI GetDeviceCaps(HDC dc, int index);

// ---- keyboard -----------------------------------------------------------------------------------
DECLARE_HANDLE(HKL);

// Letter and digit keys have no names here because their codes equal the ASCII characters 'A' to
// 'Z' and '0' to '9'.
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
// The side-neutral modifier codes, which key messages carry in wParam; the left and right codes
// from 0xA0 are for the key-state calls.
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
#define VK_NUMPAD0 0x60
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
// Function keys are contiguous, so key n is VK_F1 + n - 1: F24 is 0x70 + 23 = 0x87.
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_F13 0x7C
#define VK_F14 0x7D
#define VK_F15 0x7E
#define VK_F16 0x7F
#define VK_F17 0x80
#define VK_F18 0x81
#define VK_F19 0x82
#define VK_F20 0x83
#define VK_F21 0x84
#define VK_F22 0x85
#define VK_F23 0x86
#define VK_F24 0x87
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
// The characters on the numbered OEM keys depend on the keyboard layout; ask MapVirtualKeyExW
// instead of assuming the US ones.
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE

#define MAPVK_VK_TO_VSC 0
#define MAPVK_VSC_TO_VK 1
// Yields the unshifted character, with the top bit of the result set for a dead key; mask that bit
// off before using the character. Zero means no translation.
#define MAPVK_VK_TO_CHAR 2

#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

#define WM_MOUSELEAVE 0x02A3
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDBLCLK 0x0209

// The high bit means down, so a pressed key gives a negative SHORT; the low bit is the toggle
// state of keys such as Caps Lock. The state follows the messages the thread has taken from its
// queue, while GetAsyncKeyState reads the key at the time of the call.
WINUSERAPI SHORT WINAPI GetKeyState(int virtualKey);
WINUSERAPI SHORT WINAPI GetAsyncKeyState(int virtualKey);
// The buffer must hold 256 bytes, one for each virtual-key code.
WINUSERAPI BOOL WINAPI GetKeyboardState(BYTE* keys);
WINUSERAPI BOOL WINAPI SetKeyboardState(BYTE* keys);
WINUSERAPI HKL WINAPI GetKeyboardLayout(DWORD threadId);
WINUSERAPI UINT WINAPI MapVirtualKeyExW(UINT code, UINT mapType, HKL layout);
WINUSERAPI UINT WINAPI MapVirtualKeyW(UINT code, UINT mapType);

// Focus, activation and the foreground window.
#include <winuser_system.h>

// ---- menus --------------------------------------------------------------------------------------
#define MF_INSERT 0x00000000L
#define MF_CHANGE 0x00000080L
#define MF_APPEND 0x00000100L
#define MF_DELETE 0x00000200L
#define MF_REMOVE 0x00001000L
// Being zero, this is the default and cannot be found with a bit test; test MF_BYPOSITION instead.
// The same goes for MF_ENABLED, MF_UNCHECKED and MF_STRING.
#define MF_BYCOMMAND 0x00000000L
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L
#define MF_ENABLED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_UNCHECKED 0x00000000L
#define MF_CHECKED 0x00000008L
#define MF_STRING 0x00000000L
#define MF_POPUP 0x00000010L
// Shares its bit with MF_CHANGE, so the meaning depends on whether the value is an item state or a
// change request.
#define MF_HILITE 0x00000080L
#define MFT_STRING MF_STRING
#define MFT_SEPARATOR MF_SEPARATOR
// Equals MF_GRAYED | MF_DISABLED, so an item carrying either bit passes a nonzero test against it.
#define MFS_GRAYED 0x00000003L
#define MFS_DISABLED MFS_GRAYED
#define MFS_CHECKED MF_CHECKED
#define MFS_ENABLED MF_ENABLED
#define MFS_UNCHECKED MF_UNCHECKED
#define MIIM_STATE 0x00000001
#define MIIM_ID 0x00000002
#define MIIM_SUBMENU 0x00000004
#define MIIM_CHECKMARKS 0x00000008
#define MIIM_TYPE 0x00000010
#define MIIM_DATA 0x00000020
#define MIIM_STRING 0x00000040
#define MIIM_BITMAP 0x00000080
#define MIIM_FTYPE 0x00000100

// Set cbSize first; fMask then selects which members a call reads or writes, and the rest are
// ignored.
typedef struct tagMENUITEMINFOW {
  UINT cbSize;
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  HBITMAP hbmpChecked;
  HBITMAP hbmpUnchecked;
  ULONG_PTR dwItemData;
  LPWSTR dwTypeData;
  // To read text, call with dwTypeData null to get the length without terminator, then again with
  // a buffer and cch one larger: "Open" reports 4 and needs 5. cch is overwritten by each read, so
  // set it again before the next.
  UINT cch;
  HBITMAP hbmpItem;
} MENUITEMINFOW, *LPMENUITEMINFOW;
typedef const MENUITEMINFOW* LPCMENUITEMINFOW;

WINUSERAPI HMENU WINAPI CreateMenu(void);
WINUSERAPI HMENU WINAPI CreatePopupMenu(void);
// Also destroys the submenus attached to it, so their handles must not be used or destroyed
// afterwards.
WINUSERAPI BOOL WINAPI DestroyMenu(HMENU menu);
WINUSERAPI BOOL WINAPI IsMenu(HMENU menu);
// With MF_POPUP in flags, idNewItem carries the submenu's handle, which is why it is
// pointer-sized.
WINUSERAPI BOOL WINAPI AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR text);
WINUSERAPI int WINAPI GetMenuItemCount(HMENU menu);
// Returns (UINT)-1 for an item that opens a submenu, as well as for a position that doesn't exist.
WINUSERAPI UINT WINAPI GetMenuItemID(HMENU menu, int position);
WINUSERAPI HMENU WINAPI GetSubMenu(HMENU menu, int position);
// A missing item gives (UINT)-1, which has all bits set; compare with it before testing flags. For
// a submenu the flags are in the low byte and the item count in the next.
WINUSERAPI UINT WINAPI GetMenuState(HMENU menu, UINT item, UINT flags);
WINUSERAPI BOOL WINAPI SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
WINUSERAPI BOOL WINAPI GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info);
WINUSERAPI BOOL WINAPI EnableMenuItem(HMENU menu, UINT item, UINT enable);
WINUSERAPI DWORD WINAPI CheckMenuItem(HMENU menu, UINT item, UINT check);

// ---- pointer input records ------------------------------------------------------------------------
#define WM_NCPOINTERUPDATE 0x0241
#define WM_NCPOINTERDOWN 0x0242
#define WM_NCPOINTERUP 0x0243
#define WM_POINTERUPDATE 0x0245
#define WM_POINTERDOWN 0x0246
#define WM_POINTERUP 0x0247
#define WM_POINTERENTER 0x0249
#define WM_POINTERLEAVE 0x024A
#define WM_POINTERCAPTURECHANGED 0x024C
#define GET_POINTERID_WPARAM(wParam) (LOWORD(wParam))

typedef UINT32 POINTER_FLAGS;
#define POINTER_FLAG_NONE 0x00000000
#define POINTER_FLAG_NEW 0x00000001
// In range without INCONTACT is hovering, as a pen does above the surface.
#define POINTER_FLAG_INRANGE 0x00000002
#define POINTER_FLAG_INCONTACT 0x00000004
#define POINTER_FLAG_PRIMARY 0x00002000
#define POINTER_FLAG_CANCELED 0x00008000
#define POINTER_FLAG_DOWN 0x00010000
#define POINTER_FLAG_UPDATE 0x00020000
#define POINTER_FLAG_UP 0x00040000
typedef UINT32 TOUCH_FLAGS;
typedef UINT32 TOUCH_MASK;
typedef UINT32 PEN_FLAGS;
typedef UINT32 PEN_MASK;

struct tagPOINTER_INFO {
  POINTER_INPUT_TYPE pointerType;
  UINT32 pointerId;
  UINT32 frameId;
  POINTER_FLAGS pointerFlags;
  HANDLE sourceDevice;
  HWND hwndTarget;
  // Screen coordinates, possibly adjusted by prediction; the Raw members hold the unadjusted ones.
  // Himetric units are 0.01 mm.
  POINT ptPixelLocation;
  POINT ptHimetricLocation;
  POINT ptPixelLocationRaw;
  POINT ptHimetricLocationRaw;
  DWORD dwTime;
  UINT32 historyCount;
  INT32 InputData;
  DWORD dwKeyStates;
  UINT64 PerformanceCount;
  int ButtonChangeType;
};

struct tagPOINTER_TOUCH_INFO {
  // Kept first so that a pointer to the touch record also points to the common one; the pen record
  // does the same.
  POINTER_INFO pointerInfo;
  TOUCH_FLAGS touchFlags;
  // Tells which of the optional contact, orientation and pressure members were reported.
  TOUCH_MASK touchMask;
  RECT rcContact;
  RECT rcContactRaw;
  UINT32 orientation;
  UINT32 pressure;
};

struct tagPOINTER_PEN_INFO {
  POINTER_INFO pointerInfo;
  PEN_FLAGS penFlags;
  PEN_MASK penMask;
  UINT32 pressure;
  UINT32 rotation;
  INT32 tiltX;
  INT32 tiltY;
};

// ---- window points, the cursor, system time, debug output ----------------------------------------
#define HWND_DESKTOP ((HWND)0)

// Two halves of a 64-bit count of 100-nanosecond units since 1601 in UTC. Combine them as high <<
// 32 | low after widening; 10,000 units are one millisecond.
typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *LPFILETIME;

// A null window stands for the screen. A RECT can be passed as two points with count 2. Zero is
// returned on failure but also when the windows share an origin, so clear the last error
// beforehand to tell them apart.
WINUSERAPI int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
WINUSERAPI BOOL WINAPI GetCursorPos(LPPOINT point);
WINUSERAPI BOOL WINAPI SetCursorPos(int x, int y);
// Also declared, with its setter, beside the resource functions.
WINUSERAPI BOOL WINAPI GetPhysicalCursorPos(LPPOINT point);
WINUSERAPI BOOL WINAPI SetPhysicalCursorPos(int x, int y);
WINBASEAPI void WINAPI GetSystemTimeAsFileTime(LPFILETIME time);
WINBASEAPI void WINAPI OutputDebugStringA(LPCSTR text);
WINBASEAPI void WINAPI OutputDebugStringW(LPCWSTR text);

#endif  // WIN32_STANDIN_WINUSER_H
