// The desktop window manager: composition is always on, frame extensions are recorded.
#include <dwmapi.h>

#include <mutex>

#include "internal.h"
#include "win32_standin_paint.h"

namespace {

// Records successful frame extensions in call order for later inspection; this mutex guards every
// access to the list, which grows until cleared.
std::mutex gDwmLock;
std::vector<win32_standin::DwmFrameCall>& FrameCalls() {
  static auto* calls = new std::vector<win32_standin::DwmFrameCall>;
  return *calls;
}

}  // namespace

HRESULT WINAPI DwmExtendFrameIntoClientArea(HWND hwnd, const MARGINS* margins) {
  if (!margins) return E_INVALIDARG;
  if (!IsWindow(hwnd)) return E_HANDLE;
  std::lock_guard lock(gDwmLock);
  // A repeat call for the same window appends a second entry instead of replacing the first.
  FrameCalls().push_back({hwnd, *margins});
  return S_OK;
}

HRESULT WINAPI DwmIsCompositionEnabled(BOOL* enabled) {
  if (!enabled) return E_INVALIDARG;
  *enabled = TRUE;
  return S_OK;
}

HRESULT WINAPI DwmFlush(void) { return S_OK; }

namespace win32_standin {

std::vector<DwmFrameCall> DwmFrameCalls() {
  std::lock_guard lock(gDwmLock);
  // The copy is made before the lock is released, so later recording or clearing leaves the
  // caller's snapshot unchanged.
  return FrameCalls();
}

void ClearDwmFrameCalls() {
  std::lock_guard lock(gDwmLock);
  FrameCalls().clear();
}

}  // namespace win32_standin
