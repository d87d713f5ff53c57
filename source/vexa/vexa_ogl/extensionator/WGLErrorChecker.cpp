// The WGL chain's innermost link: each operation is the system function, result unchanged.
#include "vexa_ogl/extensionator/WGLErrorChecker.h"

namespace Vexa::OGL {

// Ends the WGL chain: a call that the decorators have forwarded leaves the library here for the
// system. The calling site's file and line stop at this link, so those two parameters are unnamed
// throughout. Nothing is thrown on failure; the caller sees the plain FALSE, null handle or zero
// count. No code runs between the system call and the return, so GetLastError() still belongs to
// that call. The link keeps no state, which leaves ordering and thread rules to WGL itself.
WGLErrorChecker::~WGLErrorChecker() = default;

BOOL WGLErrorChecker::wcgmCopyContext(const char*, unsigned int, HGLRC source, HGLRC destination, UINT mask) {
  return wglCopyContext(source, destination, mask);
}
HGLRC WGLErrorChecker::wcgmCreateContext(const char*, unsigned int, HDC dc) { return wglCreateContext(dc); }
HGLRC WGLErrorChecker::wcgmCreateLayerContext(const char*, unsigned int, HDC dc, int layerPlane) {
  return wglCreateLayerContext(dc, layerPlane);
}
BOOL WGLErrorChecker::wcgmDeleteContext(const char*, unsigned int, HGLRC context) {
  return wglDeleteContext(context);
}
// Null when the calling thread has no current context. That is an ordinary answer, not an error,
// and callers have to handle it.
HGLRC WGLErrorChecker::wcgmGetCurrentContext(const char*, unsigned int) { return wglGetCurrentContext(); }
HDC WGLErrorChecker::wcgmGetCurrentDC(const char*, unsigned int) { return wglGetCurrentDC(); }
// Needs a current context, and gives null for the OpenGL 1.1 functions that opengl32.dll exports
// itself. Some drivers signal failure with small values such as 1, 2, 3 or -1; these pass through
// too, so a null test alone does not prove the address usable.
PROC WGLErrorChecker::wcgmGetProcAddress(const char*, unsigned int, LPCSTR name) {
  return wglGetProcAddress(name);
}
// A null context releases the calling thread's current one, so this operation serves for both
// binding and unbinding.
BOOL WGLErrorChecker::wcgmMakeCurrent(const char*, unsigned int, HDC dc, HGLRC context) {
  return wglMakeCurrent(dc, context);
}
BOOL WGLErrorChecker::wcgmShareLists(const char*, unsigned int, HGLRC source, HGLRC destination) {
  return wglShareLists(source, destination);
}
// The A and W forms are separate operations that name the suffixed function, so the UNICODE
// setting of a build cannot redirect either of them.
BOOL WGLErrorChecker::wcgmUseFontBitmapsA(const char*, unsigned int, HDC dc, DWORD first, DWORD count,
                                          DWORD listBase) {
  return wglUseFontBitmapsA(dc, first, count, listBase);
}
BOOL WGLErrorChecker::wcgmUseFontBitmapsW(const char*, unsigned int, HDC dc, DWORD first, DWORD count,
                                          DWORD listBase) {
  return wglUseFontBitmapsW(dc, first, count, listBase);
}
// The one operation that ends in a GDI function rather than a wgl one; it is in the chain so that
// decorators see frame ends too.
BOOL WGLErrorChecker::wcgmSwapBuffers(const char*, unsigned int, HDC dc) { return SwapBuffers(dc); }
BOOL WGLErrorChecker::wcgmUseFontOutlinesA(const char*, unsigned int, HDC dc, DWORD first, DWORD count,
                                           DWORD listBase, FLOAT deviation, FLOAT extrusion, int format,
                                           LPGLYPHMETRICSFLOAT metrics) {
  return wglUseFontOutlinesA(dc, first, count, listBase, deviation, extrusion, format, metrics);
}
BOOL WGLErrorChecker::wcgmUseFontOutlinesW(const char*, unsigned int, HDC dc, DWORD first, DWORD count,
                                           DWORD listBase, FLOAT deviation, FLOAT extrusion, int format,
                                           LPGLYPHMETRICSFLOAT metrics) {
  return wglUseFontOutlinesW(dc, first, count, listBase, deviation, extrusion, format, metrics);
}
BOOL WGLErrorChecker::wcgmDescribeLayerPlane(const char*, unsigned int, HDC dc, int pixelFormat,
                                             int layerPlane, UINT bytes, LPLAYERPLANEDESCRIPTOR descriptor) {
  return wglDescribeLayerPlane(dc, pixelFormat, layerPlane, bytes, descriptor);
}
// Returns the number of entries set, not a BOOL, so zero is the failure value.
int WGLErrorChecker::wcgmSetLayerPaletteEntries(const char*, unsigned int, HDC dc, int layerPlane, int start,
                                                int entries, const COLORREF* colors) {
  return wglSetLayerPaletteEntries(dc, layerPlane, start, entries, colors);
}
int WGLErrorChecker::wcgmGetLayerPaletteEntries(const char*, unsigned int, HDC dc, int layerPlane, int start,
                                                int entries, COLORREF* colors) {
  return wglGetLayerPaletteEntries(dc, layerPlane, start, entries, colors);
}
BOOL WGLErrorChecker::wcgmRealizeLayerPalette(const char*, unsigned int, HDC dc, int layerPlane,
                                              BOOL realize) {
  return wglRealizeLayerPalette(dc, layerPlane, realize);
}
BOOL WGLErrorChecker::wcgmSwapLayerBuffers(const char*, unsigned int, HDC dc, UINT planes) {
  return wglSwapLayerBuffers(dc, planes);
}
DWORD WGLErrorChecker::wcgmSwapMultipleBuffers(const char*, unsigned int, UINT count, const WGLSWAP* swaps) {
  return wglSwapMultipleBuffers(count, swaps);
}

}  // namespace Vexa::OGL
