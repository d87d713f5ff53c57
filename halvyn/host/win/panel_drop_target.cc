// The panel window's drop target.
#include "win/panel_drop_target.h"

#include "host_glue.h"

namespace kst::cef {
namespace {

// Forwards OLE drag calls on a panel window to the host's drop target, except where the pointer is
// over panel content. Each drag method fetches the host target through Source() and keeps no
// pointer between calls, so a target that is missing gives E_NOTIMPL for that call alone.
// OnContent makes the choice, and it says false once the panel is forgotten. DragEnter still
// reaches the host over content, so the host knows of the drag when the pointer later moves to a
// transparent spot.
IDropTarget* HostTargetFromSuite() {
  const IBExternalUISuite* suite = ib::gHostExternalUISuite;
  if (!suite || !suite->reserved18) return nullptr;
  // The slot answers the host's drop target through its out argument.
  auto get = reinterpret_cast<IBErr (*)(void**)>(reinterpret_cast<void (*)()>(suite->reserved18));
  void* target = nullptr;
  if (get(&target) != 0) return nullptr;
  return static_cast<IDropTarget*>(target);
}

PanelDropTarget::HostTargetSource& Source() {
  static PanelDropTarget::HostTargetSource source = HostTargetFromSuite;
  return source;
}

}  // namespace

void PanelDropTarget::SetHostTargetSource(HostTargetSource source) {
  // An empty source restores the suite lookup, so Source() never holds an empty function that
  // would throw when called.
  Source() = source ? std::move(source) : HostTargetSource(HostTargetFromSuite);
}

HRESULT WINAPI PanelDropTarget::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  // Refused before the interface is even looked at, so a panel in a widget cannot be obtained as a
  // drop target; *object is already null here.
  if (panel_ && panel_->IsHostedInWidget()) return E_NOTIMPL;
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDropTarget)) {
    AddRef();
    *object = static_cast<IDropTarget*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG WINAPI PanelDropTarget::AddRef() { return ++refs_; }

ULONG WINAPI PanelDropTarget::Release() {
  // The count is kept in a local because the object may be gone by the time it is returned.
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

bool PanelDropTarget::OnContent(POINTL screen) const {
  if (!panel_) return false;
  POINT client{screen.x, screen.y};
  if (!ScreenToClient(panel_->GetDropWindow(), &client)) return false;
  return panel_->HitsContent(client);
}

HRESULT WINAPI PanelDropTarget::DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) {
  if (!effect) return E_INVALIDARG;
  IDropTarget* host = Source()();
  if (!host) return E_NOTIMPL;
  const HRESULT result = host->DragEnter(data, keyState, point, effect);
  // Only the effect is overridden, after the host has seen the enter; a failed enter leaves the
  // effect as the host set it.
  if (SUCCEEDED(result) && OnContent(point)) *effect = DROPEFFECT_NONE;
  return result;
}

HRESULT WINAPI PanelDropTarget::DragOver(DWORD keyState, POINTL point, DWORD* effect) {
  if (!effect) return E_INVALIDARG;
  IDropTarget* host = Source()();
  if (!host) return E_NOTIMPL;
  if (OnContent(point)) {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  return host->DragOver(keyState, point, effect);
}

HRESULT WINAPI PanelDropTarget::DragLeave() {
  IDropTarget* host = Source()();
  if (!host) return E_NOTIMPL;
  return host->DragLeave();
}

HRESULT WINAPI PanelDropTarget::Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) {
  if (!effect) return E_INVALIDARG;
  IDropTarget* host = Source()();
  if (!host) return E_NOTIMPL;
  if (OnContent(point)) {
    // The host was told of the enter but gets no drop here, so it is sent a leave to end its side
    // of the drag.
    DragLeave();
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  return host->Drop(data, keyState, point, effect);
}

}  // namespace kst::cef
