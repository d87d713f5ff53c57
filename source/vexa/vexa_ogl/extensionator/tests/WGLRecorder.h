// A WGL decorator for tests: records each call's operation, file, line and entry-point name,
// then passes it on.
#pragma once

#include <string>
#include <vector>

#include "vexa_ogl/extensionator/WGLInterceptorDecorator.h"

namespace Vexa::OGL::testing {

// Each override appends an entry to a shared list and then hands the same arguments to the next
// link, returning its result untouched. A test puts the recorder into the WGL chain, runs the code
// under test and reads the list to check which calls were made, in what order and from where.
// Because the entry is added before forwarding, a call that fails or throws further down is still
// listed. Arguments other than the requested entry-point name, and all results, are left out.
class WGLRecorder : public WGLInterceptorDecorator {
 public:
  // The texts are held as strings, so an entry stays valid after the caller's pointers are gone.
  struct Call {
    std::string operation;
    std::string file;
    unsigned int line;
    std::string name;
  };
  // Grows in call order and is not cleared here; a test that wants only later calls has to empty
  // it itself.
  std::vector<Call> calls;

  BOOL wcgmCopyContext(const char* f, unsigned int l, HGLRC s, HGLRC d, UINT m) override {
    record("CopyContext", f, l);
    return interceptor()->wcgmCopyContext(f, l, s, d, m);
  }
  HGLRC wcgmCreateContext(const char* f, unsigned int l, HDC dc) override {
    record("CreateContext", f, l);
    return interceptor()->wcgmCreateContext(f, l, dc);
  }
  HGLRC wcgmCreateLayerContext(const char* f, unsigned int l, HDC dc, int p) override {
    record("CreateLayerContext", f, l);
    return interceptor()->wcgmCreateLayerContext(f, l, dc, p);
  }
  BOOL wcgmDeleteContext(const char* f, unsigned int l, HGLRC c) override {
    record("DeleteContext", f, l);
    return interceptor()->wcgmDeleteContext(f, l, c);
  }
  // Queries are listed like any other call, so a comparison of the whole list must allow for them.
  HGLRC wcgmGetCurrentContext(const char* f, unsigned int l) override {
    record("GetCurrentContext", f, l);
    return interceptor()->wcgmGetCurrentContext(f, l);
  }
  HDC wcgmGetCurrentDC(const char* f, unsigned int l) override {
    record("GetCurrentDC", f, l);
    return interceptor()->wcgmGetCurrentDC(f, l);
  }
  // The one override that fills in the name, which lets a test see which entry points were looked
  // up. The name must not be null, since a string is built from it.
  PROC wcgmGetProcAddress(const char* f, unsigned int l, LPCSTR name) override {
    record("GetProcAddress", f, l, name);
    return interceptor()->wcgmGetProcAddress(f, l, name);
  }
  BOOL wcgmMakeCurrent(const char* f, unsigned int l, HDC dc, HGLRC c) override {
    record("MakeCurrent", f, l);
    return interceptor()->wcgmMakeCurrent(f, l, dc, c);
  }
  BOOL wcgmShareLists(const char* f, unsigned int l, HGLRC s, HGLRC d) override {
    record("ShareLists", f, l);
    return interceptor()->wcgmShareLists(f, l, s, d);
  }
  BOOL wcgmUseFontBitmapsA(const char* f, unsigned int l, HDC dc, DWORD a, DWORD b, DWORD c) override {
    record("UseFontBitmapsA", f, l);
    return interceptor()->wcgmUseFontBitmapsA(f, l, dc, a, b, c);
  }
  // The A and W variants are recorded under separate operation names, so a test can tell which one
  // was called.
  BOOL wcgmUseFontBitmapsW(const char* f, unsigned int l, HDC dc, DWORD a, DWORD b, DWORD c) override {
    record("UseFontBitmapsW", f, l);
    return interceptor()->wcgmUseFontBitmapsW(f, l, dc, a, b, c);
  }
  BOOL wcgmSwapBuffers(const char* f, unsigned int l, HDC dc) override {
    record("SwapBuffers", f, l);
    return interceptor()->wcgmSwapBuffers(f, l, dc);
  }
  BOOL wcgmUseFontOutlinesA(const char* f, unsigned int l, HDC dc, DWORD a, DWORD b, DWORD c, FLOAT d,
                            FLOAT e, int g, LPGLYPHMETRICSFLOAT m) override {
    record("UseFontOutlinesA", f, l);
    return interceptor()->wcgmUseFontOutlinesA(f, l, dc, a, b, c, d, e, g, m);
  }
  BOOL wcgmUseFontOutlinesW(const char* f, unsigned int l, HDC dc, DWORD a, DWORD b, DWORD c, FLOAT d,
                            FLOAT e, int g, LPGLYPHMETRICSFLOAT m) override {
    record("UseFontOutlinesW", f, l);
    return interceptor()->wcgmUseFontOutlinesW(f, l, dc, a, b, c, d, e, g, m);
  }
  BOOL wcgmDescribeLayerPlane(const char* f, unsigned int l, HDC dc, int a, int b, UINT c,
                              LPLAYERPLANEDESCRIPTOR d) override {
    record("DescribeLayerPlane", f, l);
    return interceptor()->wcgmDescribeLayerPlane(f, l, dc, a, b, c, d);
  }
  int wcgmSetLayerPaletteEntries(const char* f, unsigned int l, HDC dc, int a, int b, int c,
                                 const COLORREF* d) override {
    record("SetLayerPaletteEntries", f, l);
    return interceptor()->wcgmSetLayerPaletteEntries(f, l, dc, a, b, c, d);
  }
  // The colours are filled in by the links below after the entry is made, so the list says nothing
  // of them.
  int wcgmGetLayerPaletteEntries(const char* f, unsigned int l, HDC dc, int a, int b, int c,
                                 COLORREF* d) override {
    record("GetLayerPaletteEntries", f, l);
    return interceptor()->wcgmGetLayerPaletteEntries(f, l, dc, a, b, c, d);
  }
  BOOL wcgmRealizeLayerPalette(const char* f, unsigned int l, HDC dc, int a, BOOL b) override {
    record("RealizeLayerPalette", f, l);
    return interceptor()->wcgmRealizeLayerPalette(f, l, dc, a, b);
  }
  // Kept apart from SwapBuffers: a test that counts presented frames has to look for both
  // operations.
  BOOL wcgmSwapLayerBuffers(const char* f, unsigned int l, HDC dc, UINT p) override {
    record("SwapLayerBuffers", f, l);
    return interceptor()->wcgmSwapLayerBuffers(f, l, dc, p);
  }
  // Adds one entry per call, however many buffers n asks to swap.
  DWORD wcgmSwapMultipleBuffers(const char* f, unsigned int l, UINT n, const WGLSWAP* s) override {
    record("SwapMultipleBuffers", f, l);
    return interceptor()->wcgmSwapMultipleBuffers(f, l, n, s);
  }

 private:
  // Copies the texts into a new entry, so the file must not be null; overrides other than
  // GetProcAddress leave the name at its default.
  void record(const char* operation, const char* file, unsigned int line, const char* name = "") {
    calls.push_back({operation, file, line, name});
  }
};

}  // namespace Vexa::OGL::testing
