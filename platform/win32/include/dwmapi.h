// The desktop window manager calls the panels make. Composition is always on here, so the calls
// succeed without effect; the stand-in records them for tests (win32_standin_paint.h).
#ifndef WIN32_STANDIN_DWMAPI_H
#define WIN32_STANDIN_DWMAPI_H

#include <windows.h>

#ifndef E_HANDLE
#define E_HANDLE ((HRESULT)0x80070006L)
#endif

typedef struct _MARGINS {
  int cxLeftWidth;
  int cxRightWidth;
  int cyTopHeight;
  int cyBottomHeight;
} MARGINS, *PMARGINS;

WINUSERAPI HRESULT WINAPI DwmExtendFrameIntoClientArea(HWND hwnd, const MARGINS* margins);
WINUSERAPI HRESULT WINAPI DwmIsCompositionEnabled(BOOL* enabled);
WINUSERAPI HRESULT WINAPI DwmFlush(void);

#endif  // WIN32_STANDIN_DWMAPI_H
