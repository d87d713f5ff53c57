// DXGI and Direct3D 11 over the configurable fake adapters: enough COM to enumerate adapters and
// outputs and to learn which output shows a window.
#include <d3d11.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <mutex>

#include "state.h"
#include "vxgl_testing.h"

namespace vxgl {
namespace {

// Serves a replaceable list of fake adapters through COM objects that carry their own copies of
// the data. SetAdapters swaps the list under a mutex; a factory copies it when created, and a swap
// chain gets its copy when its device is created, so later changes reach only newer objects.
// Enumeration runs from factory to adapter to output, while GetContainingOutput picks an output by
// window overlap. Several calls first ask Injected whether they must fail, and each ComObject
// counts itself in gLiveObjects for LiveDxgiObjects to report.
std::atomic<int> gLiveObjects{0};

// The mutex guards adapters. SetAdapters() and Adapters() hold it for the whole copy, so callers
// work on their own vector and need no lock afterwards.
struct AdapterList {
  std::mutex mutex;
  std::vector<FakeAdapter> adapters;
};

std::vector<FakeAdapter> DefaultAdapters() {
  FakeAdapter adapter;
  adapter.description = u"Mesa llvmpipe";
  adapter.vendorId = 0x10005;
  adapter.deviceId = 0x1;
  adapter.dedicatedVideoMemory = 0;
  adapter.outputs.push_back(FakeOutput{u"\\\\.\\DISPLAY1", 0, 0, 1920, 1080, true});
  return {adapter};
}

// Built on first use and never freed, so the list stays usable while other statics are being
// destroyed.
AdapterList& TheAdapters() {
  static AdapterList* list = [] {
    auto* l = new AdapterList();
    l->adapters = DefaultAdapters();
    return l;
  }();
  return *list;
}

// Returns true when the named call has to fail, with the code in *result; otherwise *result is
// left unset. An injected error of 0 becomes E_FAIL, because 0 would read as S_OK.
bool Injected(const char* call, HRESULT* result) {
  long error = 0;
  if (!InjectedFailure(call, &error)) return false;
  *result = static_cast<HRESULT>(error ? error : E_FAIL);
  return true;
}

// Cuts the name to fit and always terminates it: with capacity 32, a name of 40 characters keeps
// 31 plus the zero. The capacity must be at least 1, since 0 - 1 would wrap to a huge size.
void CopyName(WCHAR* out, size_t capacity, const std::u16string& name) {
  size_t n = std::min(capacity - 1, name.size());
  std::copy_n(name.data(), n, out);
  out[n] = 0;
}

// Reference counting and QueryInterface over the interface ids an object answers to.
template <typename Interface>
class ComObject : public Interface {
 public:
  // The ids need not list IUnknown, which QueryInterface answers for every object.
  ComObject(std::initializer_list<GUID> ids) : ids_(ids) { ++gLiveObjects; }
  virtual ~ComObject() { --gLiveObjects; }

  HRESULT WINAPI QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid != __uuidof(IUnknown) && std::find(ids_.begin(), ids_.end(), riid) == ids_.end()) {
      return E_NOINTERFACE;
    }
    // This reference belongs to the caller, who has to Release it.
    AddRef();
    *object = static_cast<Interface*>(this);
    return S_OK;
  }
  ULONG WINAPI AddRef() override { return ++references_; }
  ULONG WINAPI Release() override {
    // The count is kept in a local because the member no longer exists once the object has deleted
    // itself.
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  // Starts at 1 for the creator, so the enumeration methods hand a new object to their caller
  // without another AddRef.
  std::atomic<ULONG> references_{1};
  std::vector<GUID> ids_;
};

class Output : public ComObject<IDXGIOutput> {
 public:
  explicit Output(FakeOutput output)
      : ComObject({__uuidof(IDXGIObject), __uuidof(IDXGIOutput)}), output_(std::move(output)) {}
  HRESULT WINAPI GetParent(REFIID, void** parent) override {
    if (parent) *parent = nullptr;
    return E_NOTIMPL;
  }
  HRESULT WINAPI GetDesc(DXGI_OUTPUT_DESC* desc) override {
    HRESULT injected;
    // Injection comes before the argument checks, so an injected error is returned even for a null
    // desc.
    if (Injected("IDXGIOutput::GetDesc", &injected)) return injected;
    if (!desc) return E_INVALIDARG;
    *desc = DXGI_OUTPUT_DESC{};
    // 32 is the full length of DeviceName, with room for the terminator.
    CopyName(desc->DeviceName, 32, output_.deviceName);
    desc->DesktopCoordinates = RECT{output_.left, output_.top, output_.right, output_.bottom};
    desc->AttachedToDesktop = output_.attachedToDesktop;
    desc->Rotation = DXGI_MODE_ROTATION_IDENTITY;
    return S_OK;
  }

 private:
  FakeOutput output_;
};

class Adapter : public ComObject<IDXGIAdapter> {
 public:
  Adapter(FakeAdapter adapter, UINT index)
      : ComObject({__uuidof(IDXGIObject), __uuidof(IDXGIAdapter)}),
        adapter_(std::move(adapter)),
        index_(index) {}
  HRESULT WINAPI GetParent(REFIID, void** parent) override {
    if (parent) *parent = nullptr;
    return E_NOTIMPL;
  }
  HRESULT WINAPI EnumOutputs(UINT index, IDXGIOutput** result) override {
    HRESULT injected;
    if (Injected("IDXGIAdapter::EnumOutputs", &injected)) return injected;
    if (!result) return E_INVALIDARG;
    *result = nullptr;
    // This code ends a caller's enumeration loop: with one output, index 0 succeeds and index 1
    // stops it.
    if (index >= adapter_.outputs.size()) return DXGI_ERROR_NOT_FOUND;
    *result = new Output(adapter_.outputs[index]);
    return S_OK;
  }
  HRESULT WINAPI GetDesc(DXGI_ADAPTER_DESC* desc) override {
    HRESULT injected;
    if (Injected("IDXGIAdapter::GetDesc", &injected)) return injected;
    if (!desc) return E_INVALIDARG;
    *desc = DXGI_ADAPTER_DESC{};
    CopyName(desc->Description, 128, adapter_.description);
    desc->VendorId = adapter_.vendorId;
    desc->DeviceId = adapter_.deviceId;
    desc->SubSysId = adapter_.subSysId;
    desc->Revision = adapter_.revision;
    desc->DedicatedVideoMemory = adapter_.dedicatedVideoMemory;
    // Built from the enumeration index, so adapters with equal descriptions still differ: index 2
    // gives a low part of 0x1002.
    desc->AdapterLuid = LUID{0x1000 + index_, 0};
    return S_OK;
  }
  // Lets D3D11CreateDeviceAndSwapChain restrict a swap chain to the outputs of this adapter.
  const FakeAdapter& fake() const { return adapter_; }

 private:
  FakeAdapter adapter_;
  UINT index_;
};

class Factory : public ComObject<IDXGIFactory> {
 public:
  Factory() : ComObject({__uuidof(IDXGIObject), __uuidof(IDXGIFactory)}), adapters_(Adapters()) {}
  HRESULT WINAPI GetParent(REFIID, void** parent) override {
    if (parent) *parent = nullptr;
    return E_NOTIMPL;
  }
  HRESULT WINAPI EnumAdapters(UINT index, IDXGIAdapter** result) override {
    HRESULT injected;
    if (Injected("IDXGIFactory::EnumAdapters", &injected)) return injected;
    if (!result) return E_INVALIDARG;
    *result = nullptr;
    if (index >= adapters_.size()) return DXGI_ERROR_NOT_FOUND;
    *result = new Adapter(adapters_[index], index);
    return S_OK;
  }
  HRESULT WINAPI MakeWindowAssociation(HWND, UINT) override { return S_OK; }

 private:
  std::vector<FakeAdapter> adapters_;  // as they were when the factory was made, as with DXGI
};

class DeviceContext : public ComObject<ID3D11DeviceContext> {
 public:
  DeviceContext() : ComObject({__uuidof(ID3D11DeviceContext)}) {}
};

class Device : public ComObject<ID3D11Device> {
 public:
  Device() : ComObject({__uuidof(ID3D11Device)}) {}
  D3D_FEATURE_LEVEL WINAPI GetFeatureLevel() override { return D3D_FEATURE_LEVEL_11_0; }
  void WINAPI GetImmediateContext(ID3D11DeviceContext** context) override {
    if (context) *context = new DeviceContext();
  }
};

// Length shared by two ranges, or 0 when they are apart. For 1800 to 2600 against 0 to 1920 it is
// 1920 - 1800 = 120; for 2000 to 2600 the difference is -80 and becomes 0.
LONG Overlap(LONG a0, LONG a1, LONG b0, LONG b1) {
  return std::max<LONG>(0, std::min(a1, b1) - std::max(a0, b0));
}

class SwapChain : public ComObject<IDXGISwapChain> {
 public:
  SwapChain(const DXGI_SWAP_CHAIN_DESC& desc, std::vector<FakeAdapter> adapters)
      : ComObject({__uuidof(IDXGIObject), __uuidof(IDXGIDeviceSubObject), __uuidof(IDXGISwapChain)}),
        desc_(desc),
        adapters_(std::move(adapters)) {}
  HRESULT WINAPI GetParent(REFIID, void** parent) override {
    if (parent) *parent = nullptr;
    return E_NOTIMPL;
  }
  HRESULT WINAPI GetDevice(REFIID, void** device) override {
    if (device) *device = nullptr;
    return E_NOTIMPL;
  }
  HRESULT WINAPI Present(UINT, UINT) override {
    // Nothing is drawn; the result only tells whether the window still exists.
    return IsWindow(desc_.OutputWindow) ? S_OK : DXGI_ERROR_INVALID_CALL;
  }
  HRESULT WINAPI GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override {
    if (!desc) return E_INVALIDARG;
    *desc = desc_;
    return S_OK;
  }
  HRESULT WINAPI GetContainingOutput(IDXGIOutput** result) override {
    HRESULT injected;
    if (Injected("IDXGISwapChain::GetContainingOutput", &injected)) return injected;
    if (!result) return E_INVALIDARG;
    *result = nullptr;
    // DXGI weighs the window's client area, in desktop coordinates.
    RECT window{};
    POINT origin{0, 0};
    if (!GetClientRect(desc_.OutputWindow, &window) || !ClientToScreen(desc_.OutputWindow, &origin)) {
      return DXGI_ERROR_INVALID_CALL;
    }
    // GetClientRect puts the top left corner at 0,0, so its screen position is added to make the
    // rectangle comparable with the outputs: 800 wide at screen x 1800 becomes 1800 to 2600.
    window.left += origin.x;
    window.right += origin.x;
    window.top += origin.y;
    window.bottom += origin.y;
    // Points into adapters_, which stays unchanged here. The returned Output takes its own copy
    // and can outlive the swap chain.
    const FakeOutput* best = nullptr;
    long long bestArea = 0;
    for (const FakeAdapter& adapter : adapters_) {
      for (const FakeOutput& output : adapter.outputs) {
        if (!output.attachedToDesktop) continue;
        long long area =
            static_cast<long long>(Overlap(window.left, window.right, output.left, output.right)) *
            Overlap(window.top, window.bottom, output.top, output.bottom);
        // Being strictly greater, a tie keeps the output listed first and an output without
        // overlap is never chosen. A window from 1800 to 2600, 600 high, covers 120 * 600 = 72000
        // of an output ending at 1920 and 680 * 600 = 408000 of its right-hand neighbour, which
        // wins.
        if (area > bestArea) {
          bestArea = area;
          best = &output;
        }
      }
    }
    // Reached when the window lies off every attached output or its client area is empty.
    if (!best) return DXGI_ERROR_NOT_FOUND;
    *result = new Output(*best);
    return S_OK;
  }

 private:
  DXGI_SWAP_CHAIN_DESC desc_;
  std::vector<FakeAdapter> adapters_;  // the outputs the device can present to
};

}  // namespace

void SetAdapters(const std::vector<FakeAdapter>& adapters) {
  AdapterList& list = TheAdapters();
  std::lock_guard<std::mutex> lock(list.mutex);
  list.adapters = adapters;
}

void ResetAdapters() { SetAdapters(DefaultAdapters()); }

std::vector<FakeAdapter> Adapters() {
  AdapterList& list = TheAdapters();
  std::lock_guard<std::mutex> lock(list.mutex);
  return list.adapters;
}

int LiveDxgiObjects() { return gLiveObjects.load(); }

}  // namespace vxgl

using namespace vxgl;

HRESULT WINAPI CreateDXGIFactory(REFIID riid, void** factory) {
  HRESULT injected;
  if (Injected("CreateDXGIFactory", &injected)) return injected;
  if (!factory) return E_INVALIDARG;
  *factory = nullptr;
  auto* created = new Factory();
  // QueryInterface adds the caller's reference and Release drops the one from construction. On
  // success the count goes 1, 2, 1; for an unsupported id it goes 1, 0, which deletes the factory
  // and leaves *factory null.
  HRESULT result = created->QueryInterface(riid, factory);
  created->Release();
  return result;
}

HRESULT WINAPI D3D11CreateDeviceAndSwapChain(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType,
                                             HMODULE software, UINT, const D3D_FEATURE_LEVEL* featureLevels,
                                             UINT featureLevelCount, UINT sdkVersion,
                                             const DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain,
                                             ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                                             ID3D11DeviceContext** immediateContext) {
  // Cleared before any check, so a failing return leaves no stale interface pointer for the caller
  // to release.
  for (void** out : {reinterpret_cast<void**>(swapChain), reinterpret_cast<void**>(device),
                     reinterpret_cast<void**>(immediateContext)}) {
    if (out) *out = nullptr;
  }
  HRESULT injected;
  if (Injected("D3D11CreateDeviceAndSwapChain", &injected)) return injected;
  if (sdkVersion != D3D11_SDK_VERSION) return E_INVALIDARG;
  // An explicit adapter goes with the unknown driver type, the default adapter with any other.
  if ((adapter != nullptr) != (driverType == D3D_DRIVER_TYPE_UNKNOWN)) return E_INVALIDARG;
  if (driverType == D3D_DRIVER_TYPE_SOFTWARE && !software) return E_INVALIDARG;
  if (featureLevels && featureLevelCount == 0) return E_INVALIDARG;
  if (featureLevels) {
    bool offered = false;
    // One level at or below 11_0 is enough; a list holding only higher levels is refused.
    for (UINT i = 0; i < featureLevelCount; ++i) offered |= featureLevels[i] <= D3D_FEATURE_LEVEL_11_0;
    if (!offered) return E_INVALIDARG;
  }
  if (swapChain) {
    // The description and window matter only when a swap chain is asked for, and desc may be null
    // otherwise. The dereference of desc further down relies on this check.
    if (!desc || desc->BufferCount == 0 || desc->SampleDesc.Count == 0) return E_INVALIDARG;
    if (!IsWindow(desc->OutputWindow)) return DXGI_ERROR_INVALID_CALL;
  }
  // One EGL display draws every output, so a device on the default adapter presents to all of them.
  std::vector<FakeAdapter> adapters = Adapters();
  if (adapter) {
    // The cast requires an adapter that came from EnumAdapters above, as only the Adapter class
    // has fake().
    adapters = {static_cast<Adapter*>(adapter)->fake()};
  } else if (adapters.empty()) {
    return DXGI_ERROR_UNSUPPORTED;
  }
  // The last check is behind, so no failure path has to release objects. Each output is optional,
  // and each new object's first reference goes to the caller.
  if (featureLevel) *featureLevel = D3D_FEATURE_LEVEL_11_0;
  if (swapChain) *swapChain = new SwapChain(*desc, std::move(adapters));
  if (device) *device = new Device();
  if (immediateContext) *immediateContext = new DeviceContext();
  return S_OK;
}
