// The WGL call interface: one link of the process-wide chain that the library's WGL and GDI
// calls pass, with the calling site's file and line before the function's own arguments.
#pragma once

#include <windows.h>
#include <wingdi.h>

#include "core/VexaExport.h"

namespace Vexa::OGL {

class WGLInterceptorDecorator;

// Callers fetch the head with Instance() right before each call and never keep it. Pushing,
// popping and destroying are serialised with each other and with the first Instance().
class VEXA_EXPORT WGLInterceptor {
 public:
  // The head of the chain; on an empty chain it first creates the checker (null when the
  // allocation hook gives no memory).
  static WGLInterceptor* Instance() {
    WGLInterceptor* head = __atomic_load_n(&sInterceptor_, __ATOMIC_ACQUIRE);
    return head != nullptr ? head : CreateInstance();
  }
  // Frees the checker and empties the chain; throws InternalException while a decorator is
  // still pushed. Nothing happens on an empty chain.
  static void Destroy();

  // These act on the chain, not on the object they are called on.
  // Pushes `decorator` as the new head, creating the checker first on an empty chain. Throws
  // InternalException for null or for a decorator that is already in the chain.
  void addInterceptor(WGLInterceptorDecorator* decorator);
  // Unlinks and returns the head when it is a decorator (the caller owns it again), else null.
  WGLInterceptorDecorator* popInterceptor();

  virtual BOOL wcgmCopyContext(const char* file, unsigned int line, HGLRC source, HGLRC destination,
                               UINT mask) = 0;
  virtual HGLRC wcgmCreateContext(const char* file, unsigned int line, HDC dc) = 0;
  virtual HGLRC wcgmCreateLayerContext(const char* file, unsigned int line, HDC dc, int layerPlane) = 0;
  virtual BOOL wcgmDeleteContext(const char* file, unsigned int line, HGLRC context) = 0;
  virtual HGLRC wcgmGetCurrentContext(const char* file, unsigned int line) = 0;
  virtual HDC wcgmGetCurrentDC(const char* file, unsigned int line) = 0;
  virtual PROC wcgmGetProcAddress(const char* file, unsigned int line, LPCSTR name) = 0;
  virtual BOOL wcgmMakeCurrent(const char* file, unsigned int line, HDC dc, HGLRC context) = 0;
  virtual BOOL wcgmShareLists(const char* file, unsigned int line, HGLRC source, HGLRC destination) = 0;
  virtual BOOL wcgmUseFontBitmapsA(const char* file, unsigned int line, HDC dc, DWORD first, DWORD count,
                                   DWORD listBase) = 0;
  virtual BOOL wcgmUseFontBitmapsW(const char* file, unsigned int line, HDC dc, DWORD first, DWORD count,
                                   DWORD listBase) = 0;
  virtual BOOL wcgmSwapBuffers(const char* file, unsigned int line, HDC dc) = 0;
  virtual BOOL wcgmUseFontOutlinesA(const char* file, unsigned int line, HDC dc, DWORD first, DWORD count,
                                    DWORD listBase, FLOAT deviation, FLOAT extrusion, int format,
                                    LPGLYPHMETRICSFLOAT metrics) = 0;
  virtual BOOL wcgmUseFontOutlinesW(const char* file, unsigned int line, HDC dc, DWORD first, DWORD count,
                                    DWORD listBase, FLOAT deviation, FLOAT extrusion, int format,
                                    LPGLYPHMETRICSFLOAT metrics) = 0;
  virtual BOOL wcgmDescribeLayerPlane(const char* file, unsigned int line, HDC dc, int pixelFormat,
                                      int layerPlane, UINT bytes, LPLAYERPLANEDESCRIPTOR descriptor) = 0;
  virtual int wcgmSetLayerPaletteEntries(const char* file, unsigned int line, HDC dc, int layerPlane,
                                         int start, int entries, const COLORREF* colors) = 0;
  virtual int wcgmGetLayerPaletteEntries(const char* file, unsigned int line, HDC dc, int layerPlane,
                                         int start, int entries, COLORREF* colors) = 0;
  virtual BOOL wcgmRealizeLayerPalette(const char* file, unsigned int line, HDC dc, int layerPlane,
                                       BOOL realize) = 0;
  virtual BOOL wcgmSwapLayerBuffers(const char* file, unsigned int line, HDC dc, UINT planes) = 0;
  virtual DWORD wcgmSwapMultipleBuffers(const char* file, unsigned int line, UINT count,
                                        const WGLSWAP* swaps) = 0;

 protected:
  WGLInterceptor() = default;
  WGLInterceptor(const WGLInterceptor&) = default;
  WGLInterceptor& operator=(const WGLInterceptor&) = default;
  // Links are deleted through their own classes, never through this interface.
  ~WGLInterceptor() = default;

 private:
  static WGLInterceptor* sInterceptor_;
  // Instance() on an empty chain.
  static WGLInterceptor* CreateInstance();
};

}  // namespace Vexa::OGL
