// The innermost link of the WGL chain: passes each call to the system function and returns its
// result unchanged; despite its name it checks nothing.
#pragma once

#include "vexa_ogl/extensionator/WGLInterceptor.h"

namespace Vexa::OGL {

class VEXA_EXPORT WGLErrorChecker : public WGLInterceptor {
 public:
  // Public, whereas the interface's constructor is protected: this class can be created on its
  // own, the bare interface cannot.
  WGLErrorChecker() = default;

  // In each operation file and line name the calling site. This class ignores them, but they are
  // part of the overridden signature because decorators further out may use them.
  BOOL wcgmCopyContext(const char* file, unsigned int line, HGLRC source, HGLRC destination,
                       UINT mask) override;
  HGLRC wcgmCreateContext(const char* file, unsigned int line, HDC dc) override;
  HGLRC wcgmCreateLayerContext(const char* file, unsigned int line, HDC dc, int layerPlane) override;
  BOOL wcgmDeleteContext(const char* file, unsigned int line, HGLRC context) override;
  HGLRC wcgmGetCurrentContext(const char* file, unsigned int line) override;
  HDC wcgmGetCurrentDC(const char* file, unsigned int line) override;
  PROC wcgmGetProcAddress(const char* file, unsigned int line, LPCSTR name) override;
  BOOL wcgmMakeCurrent(const char* file, unsigned int line, HDC dc, HGLRC context) override;
  BOOL wcgmShareLists(const char* file, unsigned int line, HGLRC source, HGLRC destination) override;
  BOOL wcgmUseFontBitmapsA(const char* file, unsigned int line, HDC dc, DWORD first, DWORD count,
                           DWORD listBase) override;
  BOOL wcgmUseFontBitmapsW(const char* file, unsigned int line, HDC dc, DWORD first, DWORD count,
                           DWORD listBase) override;
  BOOL wcgmSwapBuffers(const char* file, unsigned int line, HDC dc) override;
  BOOL wcgmUseFontOutlinesA(const char* file, unsigned int line, HDC dc, DWORD first, DWORD count,
                            DWORD listBase, FLOAT deviation, FLOAT extrusion, int format,
                            LPGLYPHMETRICSFLOAT metrics) override;
  BOOL wcgmUseFontOutlinesW(const char* file, unsigned int line, HDC dc, DWORD first, DWORD count,
                            DWORD listBase, FLOAT deviation, FLOAT extrusion, int format,
                            LPGLYPHMETRICSFLOAT metrics) override;
  BOOL wcgmDescribeLayerPlane(const char* file, unsigned int line, HDC dc, int pixelFormat, int layerPlane,
                              UINT bytes, LPLAYERPLANEDESCRIPTOR descriptor) override;
  int wcgmSetLayerPaletteEntries(const char* file, unsigned int line, HDC dc, int layerPlane, int start,
                                 int entries, const COLORREF* colors) override;
  // The caller supplies room for `entries` colours; the result is the number actually read, zero
  // on failure.
  int wcgmGetLayerPaletteEntries(const char* file, unsigned int line, HDC dc, int layerPlane, int start,
                                 int entries, COLORREF* colors) override;
  BOOL wcgmRealizeLayerPalette(const char* file, unsigned int line, HDC dc, int layerPlane,
                               BOOL realize) override;
  BOOL wcgmSwapLayerBuffers(const char* file, unsigned int line, HDC dc, UINT planes) override;
  DWORD wcgmSwapMultipleBuffers(const char* file, unsigned int line, UINT count,
                                const WGLSWAP* swaps) override;

  // Virtual is introduced here, since the interface's own destructor is protected and not virtual;
  // for the same reason `override` would not compile. Deleting through a WGLErrorChecker pointer
  // is valid, through a WGLInterceptor pointer it is rejected by the compiler.
  virtual ~WGLErrorChecker();
};

}  // namespace Vexa::OGL
