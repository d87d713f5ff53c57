// The drop target of a panel window: drags over opaque panel content show no effect and never reach
// the host; elsewhere (where the panel is transparent to the pointer) the host's own drop target,
// asked for anew at every call, decides. The panel it serves may go before the target (the system
// holds the target's last reference): the panel forgets itself, after which every call goes to the
// host as over a transparent spot. The host's main thread only; the reference count is atomic.
#pragma once

#include <oleidl.h>

#include <atomic>
#include <functional>

namespace kst::cef {

// What the drop target asks of its panel.
class DropTargetPanel {
 public:
  virtual ~DropTargetPanel() = default;
  virtual HWND GetDropWindow() const = 0;
  // Panels hosted in a host widget take no drops.
  virtual bool IsHostedInWidget() const = 0;
  // A point in the window's client pixels lies on panel content.
  virtual bool HitsContent(POINT client) const = 0;
};

class PanelDropTarget final : public IDropTarget {
 public:
  // Starts with one reference, the caller's.
  explicit PanelDropTarget(DropTargetPanel* panel) : panel_(panel) {}
  PanelDropTarget(const PanelDropTarget&) = delete;
  PanelDropTarget& operator=(const PanelDropTarget&) = delete;

  // The panel is going: the target no longer reaches it.
  void ForgetPanel() { panel_ = nullptr; }

  HRESULT WINAPI QueryInterface(REFIID riid, void** object) override;
  ULONG WINAPI AddRef() override;
  ULONG WINAPI Release() override;
  HRESULT WINAPI DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
  HRESULT WINAPI DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
  HRESULT WINAPI DragLeave() override;
  HRESULT WINAPI Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;

  // The host's drop target (the External UI suite's drop-target slot), or null. Replaceable by tests.
  using HostTargetSource = std::function<IDropTarget*()>;
  static void SetHostTargetSource(HostTargetSource source);

 private:
  ~PanelDropTarget() = default;
  bool OnContent(POINTL screen) const;

  std::atomic<ULONG> refs_{1};
  DropTargetPanel* panel_;
};

}  // namespace kst::cef
