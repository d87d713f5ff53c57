// GDI pixel formats and the WGL binding of the OpenGL stand-in: pixel-format descriptors, the GDI
// pixel-format calls, SwapBuffers and the wgl* functions, with the semantics Windows gives them.
#pragma once

#include <windows.h>

#define WINGDIAPI WIN32_EXTERN_C __attribute__((visibility("default")))

// A placeholder type for any entry point: cast it to the function's real type before the call, or
// the arguments and result will not match.
typedef INT_PTR(WINAPI* PROC)(void);
typedef DWORD COLORREF;

// Its size is 40 bytes: 8 up to dwFlags, 20 single bytes and three DWORD masks, with no padding.
// Callers put that size in nSize and 1 in nVersion.
typedef struct tagPIXELFORMATDESCRIPTOR {
  WORD nSize;
  WORD nVersion;
  DWORD dwFlags;
  BYTE iPixelType;
  BYTE cColorBits;
  BYTE cRedBits;
  // Together with the bit count this locates a channel in a pixel: red is (pixel >> cRedShift) &
  // ((1 << cRedBits) - 1).
  BYTE cRedShift;
  BYTE cGreenBits;
  BYTE cGreenShift;
  BYTE cBlueBits;
  BYTE cBlueShift;
  BYTE cAlphaBits;
  BYTE cAlphaShift;
  BYTE cAccumBits;
  BYTE cAccumRedBits;
  BYTE cAccumGreenBits;
  BYTE cAccumBlueBits;
  BYTE cAccumAlphaBits;
  BYTE cDepthBits;
  BYTE cStencilBits;
  BYTE cAuxBuffers;
  BYTE iLayerType;
  BYTE bReserved;
  DWORD dwLayerMask;
  DWORD dwVisibleMask;
  DWORD dwDamageMask;
} PIXELFORMATDESCRIPTOR, *PPIXELFORMATDESCRIPTOR, *LPPIXELFORMATDESCRIPTOR;

// Matches PIXELFORMATDESCRIPTOR through cAuxBuffers and differs after it, ending at 32 bytes, so
// neither may be passed for the other.
typedef struct tagLAYERPLANEDESCRIPTOR {
  WORD nSize;
  WORD nVersion;
  DWORD dwFlags;
  BYTE iPixelType;
  BYTE cColorBits;
  BYTE cRedBits;
  BYTE cRedShift;
  BYTE cGreenBits;
  BYTE cGreenShift;
  BYTE cBlueBits;
  BYTE cBlueShift;
  BYTE cAlphaBits;
  BYTE cAlphaShift;
  BYTE cAccumBits;
  BYTE cAccumRedBits;
  BYTE cAccumGreenBits;
  BYTE cAccumBlueBits;
  BYTE cAccumAlphaBits;
  BYTE cDepthBits;
  BYTE cStencilBits;
  BYTE cAuxBuffers;
  // BYTE is unsigned, so an underlay plane of -1 reads back as 255.
  BYTE iLayerPlane;
  BYTE bReserved;
  COLORREF crTransparent;
} LAYERPLANEDESCRIPTOR, *PLAYERPLANEDESCRIPTOR, *LPLAYERPLANEDESCRIPTOR;

typedef struct _POINTFLOAT {
  FLOAT x;
  FLOAT y;
} POINTFLOAT, *PPOINTFLOAT;

// Distances are fractions of the font's em square, not pixels. The outline calls fill one entry
// for each glyph, so the array needs count entries.
typedef struct _GLYPHMETRICSFLOAT {
  FLOAT gmfBlackBoxX;
  FLOAT gmfBlackBoxY;
  POINTFLOAT gmfptGlyphOrigin;
  FLOAT gmfCellIncX;
  FLOAT gmfCellIncY;
} GLYPHMETRICSFLOAT, *PGLYPHMETRICSFLOAT, *LPGLYPHMETRICSFLOAT;

typedef struct _WGLSWAP {
  HDC hdc;
  UINT uiFlags;
} WGLSWAP, *PWGLSWAP, *LPWGLSWAP;

// The largest count that one wglSwapMultipleBuffers call takes.
#define WGL_SWAPMULTIPLE_MAX 16

// Pixel types and flags of PIXELFORMATDESCRIPTOR.
#define PFD_TYPE_RGBA 0
#define PFD_TYPE_COLORINDEX 1
#define PFD_MAIN_PLANE 0
#define PFD_OVERLAY_PLANE 1
#define PFD_UNDERLAY_PLANE (-1)
// The flags are separate bits to be combined: a double-buffered OpenGL window asks for 0x1 | 0x4 |
// 0x20 = 0x25.
#define PFD_DOUBLEBUFFER 0x00000001
#define PFD_STEREO 0x00000002
#define PFD_DRAW_TO_WINDOW 0x00000004
#define PFD_DRAW_TO_BITMAP 0x00000008
#define PFD_SUPPORT_GDI 0x00000010
#define PFD_SUPPORT_OPENGL 0x00000020
#define PFD_GENERIC_FORMAT 0x00000040
#define PFD_NEED_PALETTE 0x00000080
#define PFD_NEED_SYSTEM_PALETTE 0x00000100
#define PFD_SWAP_EXCHANGE 0x00000200
#define PFD_SWAP_COPY 0x00000400
#define PFD_SWAP_LAYER_BUFFERS 0x00000800
// Read together with PFD_GENERIC_FORMAT: the generic bit without this one marks a software format.
#define PFD_GENERIC_ACCELERATED 0x00001000
#define PFD_SUPPORT_DIRECTDRAW 0x00002000
#define PFD_DIRECT3D_ACCELERATED 0x00004000
#define PFD_SUPPORT_COMPOSITION 0x00008000
// The DONTCARE bits are meant for requests to ChoosePixelFormat and do not describe a format.
#define PFD_DEPTH_DONTCARE 0x20000000
#define PFD_DOUBLEBUFFER_DONTCARE 0x40000000
#define PFD_STEREO_DONTCARE 0x80000000

// A mask bit for wglSwapLayerBuffers, unlike PFD_MAIN_PLANE, whose value 0 would select no plane.
#define WGL_SWAP_MAIN_PLANE 0x00000001

#define WGL_FONT_LINES 0
#define WGL_FONT_POLYGONS 1

// Errors that these functions leave for GetLastError.
#ifndef ERROR_INVALID_HANDLE
#define ERROR_INVALID_HANDLE 6L
#endif
#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13L
#endif
#ifndef ERROR_NOT_SUPPORTED
#define ERROR_NOT_SUPPORTED 50L
#endif
#ifndef ERROR_INVALID_PARAMETER
#define ERROR_INVALID_PARAMETER 87L
#endif
#ifndef ERROR_PROC_NOT_FOUND
#define ERROR_PROC_NOT_FOUND 127L
#endif
#ifndef ERROR_BUSY
#define ERROR_BUSY 170L
#endif
#ifndef ERROR_INVALID_PIXEL_FORMAT
#define ERROR_INVALID_PIXEL_FORMAT 2000L
#endif
#ifndef ERROR_INVALID_OPERATION
#define ERROR_INVALID_OPERATION 4317L
#endif

// GDI pixel formats. A window's pixel format is set once; the formats are numbered from 1.
WINGDIAPI int WINAPI ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor);
// Must come before wglCreateContext on the same DC, with a number that ChoosePixelFormat or an
// enumeration supplied. Since the choice is final, trying another format takes another window.
WINGDIAPI BOOL WINAPI SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* descriptor);
WINGDIAPI int WINAPI GetPixelFormat(HDC dc);
// Returns the highest format number rather than a BOOL, and 0 on failure. A first call with a null
// descriptor gives the upper bound for a loop from 1.
WINGDIAPI int WINAPI DescribePixelFormat(HDC dc, int format, UINT bytes, LPPIXELFORMATDESCRIPTOR descriptor);
WINGDIAPI BOOL WINAPI SwapBuffers(HDC dc);

// WGL. Contexts are current per thread; every failure leaves its reason for GetLastError.
WINGDIAPI HGLRC WINAPI wglCreateContext(HDC dc);
WINGDIAPI HGLRC WINAPI wglCreateLayerContext(HDC dc, int layerPlane);
WINGDIAPI BOOL WINAPI wglDeleteContext(HGLRC context);
WINGDIAPI BOOL WINAPI wglCopyContext(HGLRC source, HGLRC destination, UINT mask);
WINGDIAPI HGLRC WINAPI wglGetCurrentContext(void);
WINGDIAPI HDC WINAPI wglGetCurrentDC(void);
// Ask while a context is current, and check for null before casting.
WINGDIAPI PROC WINAPI wglGetProcAddress(LPCSTR name);
// A null context releases the thread's current one, which is needed before another thread can take
// it.
WINGDIAPI BOOL WINAPI wglMakeCurrent(HDC dc, HGLRC context);
// Call it before the destination context has objects of its own, because sharing can fail
// afterwards.
WINGDIAPI BOOL WINAPI wglShareLists(HGLRC source, HGLRC destination);
// Fills count display lists from listBase on: first 32, count 96 and base 1000 give lists 1000 to
// 1095, with character c in list 1000 + c - 32.
WINGDIAPI BOOL WINAPI wglUseFontBitmapsA(HDC dc, DWORD first, DWORD count, DWORD listBase);
WINGDIAPI BOOL WINAPI wglUseFontBitmapsW(HDC dc, DWORD first, DWORD count, DWORD listBase);
WINGDIAPI BOOL WINAPI wglUseFontOutlinesA(HDC dc, DWORD first, DWORD count, DWORD listBase, FLOAT deviation,
                                          FLOAT extrusion, int format, LPGLYPHMETRICSFLOAT metrics);
WINGDIAPI BOOL WINAPI wglUseFontOutlinesW(HDC dc, DWORD first, DWORD count, DWORD listBase, FLOAT deviation,
                                          FLOAT extrusion, int format, LPGLYPHMETRICSFLOAT metrics);
WINGDIAPI BOOL WINAPI wglDescribeLayerPlane(HDC dc, int format, int layerPlane, UINT bytes,
                                            LPLAYERPLANEDESCRIPTOR descriptor);
WINGDIAPI int WINAPI wglSetLayerPaletteEntries(HDC dc, int layerPlane, int start, int entries,
                                               const COLORREF* colors);
WINGDIAPI int WINAPI wglGetLayerPaletteEntries(HDC dc, int layerPlane, int start, int entries,
                                               COLORREF* colors);
WINGDIAPI BOOL WINAPI wglRealizeLayerPalette(HDC dc, int layerPlane, BOOL realize);
WINGDIAPI BOOL WINAPI wglSwapLayerBuffers(HDC dc, UINT planes);
WINGDIAPI DWORD WINAPI wglSwapMultipleBuffers(UINT count, const WGLSWAP* swaps);

#ifdef UNICODE
// Follows UNICODE so that the variant fits the character type the rest of the program uses.
#define wglUseFontBitmaps wglUseFontBitmapsW
#define wglUseFontOutlines wglUseFontOutlinesW
#else
#define wglUseFontBitmaps wglUseFontBitmapsA
#define wglUseFontOutlines wglUseFontOutlinesA
#endif
