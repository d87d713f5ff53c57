// Drag and drop targets: the COM interfaces a window's drop target implements and its registration.
#ifndef WIN32_STANDIN_OLEIDL_H
#define WIN32_STANDIN_OLEIDL_H

#include <windows.h>

// The same definition as the other COM headers of the stand-ins, under the same guard.
#ifndef __IUnknown_INTERFACE_DEFINED__
#define __IUnknown_INTERFACE_DEFINED__
struct IUnknown {
  virtual HRESULT WINAPI QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG WINAPI AddRef() = 0;
  virtual ULONG WINAPI Release() = 0;

 protected:
  ~IUnknown() = default;
};
#endif

// Dragged data; opaque to drop targets that only pass it on.
struct IDataObject : public IUnknown {};

#define DROPEFFECT_NONE 0
#define DROPEFFECT_COPY 1
#define DROPEFFECT_MOVE 2
#define DROPEFFECT_LINK 4
#define DROPEFFECT_SCROLL 0x80000000

#define DRAGDROP_E_NOTREGISTERED ((HRESULT)0x80040100L)
#define DRAGDROP_E_ALREADYREGISTERED ((HRESULT)0x80040101L)
#define DRAGDROP_E_INVALIDHWND ((HRESULT)0x80040102L)
#ifndef E_OUTOFMEMORY
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#endif

struct IDropTarget : public IUnknown {
  virtual HRESULT WINAPI DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) = 0;
  virtual HRESULT WINAPI DragOver(DWORD keyState, POINTL point, DWORD* effect) = 0;
  virtual HRESULT WINAPI DragLeave() = 0;
  virtual HRESULT WINAPI Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) = 0;

 protected:
  ~IDropTarget() = default;
};

WINUSERAPI const IID IID_IUnknown;
WINUSERAPI const IID IID_IDropTarget;
WINUSERAPI const IID IID_IDataObject;

inline bool IsEqualGUID(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}

// The registration holds a reference to the target until it is revoked.
WINUSERAPI HRESULT WINAPI RegisterDragDrop(HWND hwnd, IDropTarget* target);
WINUSERAPI HRESULT WINAPI RevokeDragDrop(HWND hwnd);

#endif  // WIN32_STANDIN_OLEIDL_H
