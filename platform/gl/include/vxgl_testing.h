// Controls of the OpenGL stand-in that Windows has no equivalent for, for tests: failing chosen
// calls, hiding entry points and WGL extensions, the fake display adapters behind DXGI, counters.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#define VXGL_API __attribute__((visibility("default")))

namespace vxgl {

// Makes a call fail as the system would: after `skip` successful calls, the next `times` calls
// (0: every call until cleared) fail with `error` as last error (WGL and GDI) or as HRESULT (DXGI and
// Direct3D). Calls are named as Windows names them; DXGI methods as "Interface::Method":
// "ChoosePixelFormat", "SetPixelFormat", "DescribePixelFormat", "SwapBuffers", "wglCreateContext",
// "wglCreateContextAttribsARB", "wglMakeCurrent", "wglShareLists", "wglDeleteContext",
// "wglChoosePixelFormatARB", "wglCreatePbufferARB", "wglGetPbufferDCARB", "CreateDXGIFactory",
// "IDXGIFactory::EnumAdapters", "IDXGIAdapter::GetDesc", "IDXGIAdapter::EnumOutputs",
// "IDXGIOutput::GetDesc", "D3D11CreateDeviceAndSwapChain", "IDXGISwapChain::GetContainingOutput".
VXGL_API void FailCall(const std::string& call, long error, unsigned skip = 0, unsigned times = 1);
VXGL_API void ClearFailures();

// wglGetProcAddress answers null for the name, as a driver without that function would.
VXGL_API void HideProcAddress(const std::string& name);
// The WGL extension leaves wglGetExtensionsStringARB and its functions leave wglGetProcAddress.
VXGL_API void HideWglExtension(const std::string& name);
VXGL_API void ResetHidden();

// The display outputs and adapters that DXGI reports. All are drawn by the one EGL display.
struct FakeOutput {
  std::u16string deviceName;                      // "\\\\.\\DISPLAY1"
  LONG left = 0, top = 0, right = 0, bottom = 0;  // desktop coordinates
  bool attachedToDesktop = true;
};
struct FakeAdapter {
  std::u16string description;
  UINT vendorId = 0;
  UINT deviceId = 0;
  UINT subSysId = 0;
  UINT revision = 0;
  SIZE_T dedicatedVideoMemory = 0;
  std::vector<FakeOutput> outputs;
};
VXGL_API void SetAdapters(const std::vector<FakeAdapter>& adapters);
// Back to the default: one adapter with one 1920 by 1080 output at the desktop origin.
VXGL_API void ResetAdapters();
VXGL_API std::vector<FakeAdapter> Adapters();

// Live objects, for leak checks.
VXGL_API int LiveContexts();
VXGL_API int LiveSurfaces();
VXGL_API int LiveDxgiObjects();

// Terminates the EGL display now, as the process's exit does, so that the driver's rasteriser threads
// end; for a process about to end, which makes no GL call after it. Nothing when no display was opened.
VXGL_API void TerminateDisplay();

// How many times SwapBuffers presented the window's surface: until then what it holds is undefined,
// as a window's framebuffer is before its first present.
VXGL_API unsigned PresentedFrames(HWND window);

}  // namespace vxgl
