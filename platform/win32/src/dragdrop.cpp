// Drop target registrations: one per window, holding a reference until revoked.
#include <oleidl.h>

#include <map>

#include "internal.h"
#include "win32_standin_paint.h"

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IDropTarget = {0x00000122, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IDataObject = {0x0000010E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

// Guarded by the user lock. A window destroyed without revoking keeps its target's reference, as on
// Windows; the entry is no longer found.
std::map<HWND, IDropTarget*>& Targets() {
  static auto* targets = new std::map<HWND, IDropTarget*>;
  return *targets;
}

}  // namespace

HRESULT WINAPI RegisterDragDrop(HWND hwnd, IDropTarget* target) {
  if (!target) return E_INVALIDARG;
  {
    std::lock_guard lock(w32::UserLock());
    if (!w32::FindWindowLocked(hwnd)) return DRAGDROP_E_INVALIDHWND;
    auto [it, added] = Targets().emplace(hwnd, target);
    if (!added) return DRAGDROP_E_ALREADYREGISTERED;
  }
  target->AddRef();
  return S_OK;
}

HRESULT WINAPI RevokeDragDrop(HWND hwnd) {
  IDropTarget* target = nullptr;
  {
    std::lock_guard lock(w32::UserLock());
    if (!w32::FindWindowLocked(hwnd)) return DRAGDROP_E_INVALIDHWND;
    auto it = Targets().find(hwnd);
    if (it == Targets().end()) return DRAGDROP_E_NOTREGISTERED;
    target = it->second;
    Targets().erase(it);
  }
  target->Release();
  return S_OK;
}

namespace win32_standin {

IDropTarget* DropTargetOf(HWND hwnd) {
  std::lock_guard lock(w32::UserLock());
  if (!w32::FindWindowLocked(hwnd)) return nullptr;
  auto it = Targets().find(hwnd);
  return it == Targets().end() ? nullptr : it->second;
}

}  // namespace win32_standin
