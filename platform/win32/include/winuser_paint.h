// Window painting, layered windows, hit testing from a screen point, class values and the cursor.
#ifndef WIN32_STANDIN_WINUSER_PAINT_H
#define WIN32_STANDIN_WINUSER_PAINT_H

typedef DWORD COLORREF;

// ---- layered windows ------------------------------------------------------------------------------
#define LWA_COLORKEY 0x00000001
#define LWA_ALPHA 0x00000002

WINUSERAPI BOOL WINAPI SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);
WINUSERAPI BOOL WINAPI GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags);

// ---- hit testing ------------------------------------------------------------------------------------
#define HTERROR (-2)
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2

// The window under a screen point in the z-order: visible, not transparent to the pointer (layered and
// transparent), the deepest enabled child; a window of the calling thread that answers WM_NCHITTEST
// with HTTRANSPARENT passes the point on to the windows below it. Where no window is, the desktop
// window answers; off every monitor, null.
WINUSERAPI HWND WINAPI WindowFromPoint(POINT point);

// Top-level windows, top of the z-order first, until the procedure answers FALSE.
WINUSERAPI BOOL WINAPI EnumWindows(WNDENUMPROC proc, LPARAM lParam);

// ---- painting ---------------------------------------------------------------------------------------
typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_NOINTERNALPAINT 0x0010
#define RDW_NOERASE 0x0020
#define RDW_NOCHILDREN 0x0040
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200

// A window's update region is a set of rectangles of its client area, kept only while the window is
// visible; invalidating reaches the children unless the parent clips them (WS_CLIPCHILDREN).
// GetUpdateRect answers the region's bounding rectangle.
WINUSERAPI BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
WINUSERAPI BOOL WINAPI ValidateRect(HWND hwnd, const RECT* rect);
WINUSERAPI BOOL WINAPI GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
// Rectangles only: a region handle is refused.
WINUSERAPI BOOL WINAPI RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags);
// Sends WM_PAINT at once when the window is visible and has an update region.
WINUSERAPI BOOL WINAPI UpdateWindow(HWND hwnd);
WINUSERAPI HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT paint);
WINUSERAPI BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

// ---- class values -----------------------------------------------------------------------------------
#define GCL_CBWNDEXTRA (-18)
#define GCL_CBCLSEXTRA (-20)
#define GCL_STYLE (-26)
#define GCLP_MENUNAME (-8)
#define GCLP_HBRBACKGROUND (-10)
#define GCLP_HCURSOR (-12)
#define GCLP_HICON (-14)
#define GCLP_HMODULE (-16)
#define GCLP_WNDPROC (-24)
#define GCLP_HICONSM (-34)

WINUSERAPI ULONG_PTR WINAPI GetClassLongPtrW(HWND hwnd, int index);
WINUSERAPI ULONG_PTR WINAPI SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value);

// ---- the cursor ---------------------------------------------------------------------------------------
#ifndef IDC_HAND
#define IDC_HAND MAKEINTRESOURCEW(32649)
#endif
// The calling thread's cursor; returns the previous one.
WINUSERAPI HCURSOR WINAPI SetCursor(HCURSOR cursor);
WINUSERAPI HCURSOR WINAPI GetCursor(void);

#endif  // WIN32_STANDIN_WINUSER_PAINT_H
