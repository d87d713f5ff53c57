// DXGI as far as identifying display devices needs it: the factory, adapters with their descriptions,
// outputs with their desktop rectangles, and the COM basics these interfaces stand on. The adapters
// and outputs are the fake ones vxgl_testing.h configures; all are drawn by the one EGL display.
#pragma once

#include <windows.h>

// Default visibility keeps the symbol exported even when the library is built with hidden
// visibility.
#define DXGIAPI WIN32_EXTERN_C __attribute__((visibility("default")))

// ---- COM basics (under the guards the system headers use, so a later shared definition wins) ----
#ifndef GUID_DEFINED
#define GUID_DEFINED
// The members fill 4 + 2 + 2 + 8 = 16 bytes without padding, the binary layout COM uses.
typedef struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
#endif
// An alias rather than a new type, so the GUID comparison operators serve interface ids as well.
typedef GUID IID;
typedef const IID& REFIID;
typedef const GUID& REFGUID;

inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
// Yields a bool through the operator above, so both arguments must be GUID values, not pointers to
// them.
#define IsEqualIID(a, b) ((a) == (b))

#ifndef _LUID_DEFINED
#define _LUID_DEFINED
// One 64-bit identifier in two halves; two of them are equal when both halves match.
typedef struct _LUID {
  DWORD LowPart;
  LONG HighPart;
} LUID, *PLUID;
#endif

// The interface id of a COM interface type, as __uuidof gives it.
template <typename T>
struct VxInterfaceId;
// Use it at the namespace scope of VxInterfaceId, once for each type and before the first __uuidof
// of that type. The primary template has no definition, so asking for the id of an undeclared
// interface fails to compile. The user supplies the closing semicolon.
#define VX_DECLARE_INTERFACE_ID(type, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
  template <>                                                                     \
  struct VxInterfaceId<type> {                                                    \
    static constexpr GUID value{d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};    \
  }
#ifndef __uuidof
// __typeof__ drops the reference that decltype would keep on an expression such as **pp, so the
// lookup finds the specialisation for the plain interface type. The operand is not evaluated, so a
// null pointer there is harmless.
#define __uuidof(x) (VxInterfaceId<__typeof__(x)>::value)
#endif
// Taking T** makes the compiler reject an argument with the wrong level of indirection, which a
// bare cast to void** would accept.
template <typename T>
void** IID_PPV_ARGS_Helper(T** pp) {
  return reinterpret_cast<void**>(pp);
}
#ifndef IID_PPV_ARGS
// Expands to two arguments. With IDXGIFactory* f, CreateDXGIFactory(IID_PPV_ARGS(&f)) passes the
// id of IDXGIFactory and the address of f, so the id requested cannot differ from the pointer's
// type.
#define IID_PPV_ARGS(ppType) __uuidof(**(ppType)), IID_PPV_ARGS_Helper(ppType)
#endif

#ifndef __IUnknown_INTERFACE_DEFINED__
#define __IUnknown_INTERFACE_DEFINED__
// Derived interfaces add their methods behind these three, so reordering them changes the vtable
// of every interface here. By COM's rules a successful QueryInterface hands out a reference that
// the caller must Release.
struct IUnknown {
  virtual HRESULT WINAPI QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG WINAPI AddRef() = 0;
  virtual ULONG WINAPI Release() = 0;

 protected:
  // Protected and not virtual: delete through an interface pointer does not compile, which leaves
  // Release as the way to give an object up, and the vtable gains no destructor entry.
  ~IUnknown() = default;
};
VX_DECLARE_INTERFACE_ID(IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
#endif

#ifndef E_NOINTERFACE
// The cast matters where long has 64 bits: the literal is positive there, and becomes a negative,
// failing code once it is narrowed to the 32-bit HRESULT.
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#endif
#ifndef E_NOTIMPL
#define E_NOTIMPL ((HRESULT)0x80004001L)
#endif
#ifndef E_POINTER
#define E_POINTER ((HRESULT)0x80004003L)
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG ((HRESULT)0x80070057L)
#endif
#ifndef E_FAIL
#define E_FAIL ((HRESULT)0x80004005L)
#endif

// ---- DXGI --------------------------------------------------------------------------------------
#define DXGI_ERROR_INVALID_CALL ((HRESULT)0x887A0001L)
// The normal end of an enumeration as well as an error, so loops over adapters or outputs should
// tell it apart from other failures.
#define DXGI_ERROR_NOT_FOUND ((HRESULT)0x887A0002L)
#define DXGI_ERROR_MORE_DATA ((HRESULT)0x887A0003L)
#define DXGI_ERROR_UNSUPPORTED ((HRESULT)0x887A0004L)

typedef enum DXGI_FORMAT {
  DXGI_FORMAT_UNKNOWN = 0,
  DXGI_FORMAT_R16G16B16A16_FLOAT = 10,
  DXGI_FORMAT_R10G10B10A2_UNORM = 24,
  DXGI_FORMAT_R8G8B8A8_UNORM = 28,
  DXGI_FORMAT_R8G8B8A8_UNORM_SRGB = 29,
  DXGI_FORMAT_B8G8R8A8_UNORM = 87,
} DXGI_FORMAT;

typedef enum DXGI_MODE_SCANLINE_ORDER {
  DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0,
  DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE = 1,
  DXGI_MODE_SCANLINE_ORDER_UPPER_FIELD_FIRST = 2,
  DXGI_MODE_SCANLINE_ORDER_LOWER_FIELD_FIRST = 3,
} DXGI_MODE_SCANLINE_ORDER;

typedef enum DXGI_MODE_SCALING {
  DXGI_MODE_SCALING_UNSPECIFIED = 0,
  DXGI_MODE_SCALING_CENTERED = 1,
  DXGI_MODE_SCALING_STRETCHED = 2,
} DXGI_MODE_SCALING;

typedef enum DXGI_MODE_ROTATION {
  DXGI_MODE_ROTATION_UNSPECIFIED = 0,
  DXGI_MODE_ROTATION_IDENTITY = 1,
  DXGI_MODE_ROTATION_ROTATE90 = 2,
  DXGI_MODE_ROTATION_ROTATE180 = 3,
  DXGI_MODE_ROTATION_ROTATE270 = 4,
} DXGI_MODE_ROTATION;

// The values skip 2, so they cannot serve as consecutive array indices.
typedef enum DXGI_SWAP_EFFECT {
  DXGI_SWAP_EFFECT_DISCARD = 0,
  DXGI_SWAP_EFFECT_SEQUENTIAL = 1,
  DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3,
  DXGI_SWAP_EFFECT_FLIP_DISCARD = 4,
} DXGI_SWAP_EFFECT;

typedef UINT DXGI_USAGE;
#define DXGI_USAGE_SHADER_INPUT 0x00000010UL
#define DXGI_USAGE_RENDER_TARGET_OUTPUT 0x00000020UL

typedef struct DXGI_RATIONAL {
  UINT Numerator;
  UINT Denominator;
} DXGI_RATIONAL;

typedef struct DXGI_MODE_DESC {
  UINT Width;
  UINT Height;
  DXGI_RATIONAL RefreshRate;
  DXGI_FORMAT Format;
  DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
  DXGI_MODE_SCALING Scaling;
} DXGI_MODE_DESC;

typedef struct DXGI_SAMPLE_DESC {
  UINT Count;
  UINT Quality;
} DXGI_SAMPLE_DESC;

// OutputWindow ties the chain to a window, and that window's position decides what
// GetContainingOutput returns.
typedef struct DXGI_SWAP_CHAIN_DESC {
  DXGI_MODE_DESC BufferDesc;
  DXGI_SAMPLE_DESC SampleDesc;
  DXGI_USAGE BufferUsage;
  UINT BufferCount;
  HWND OutputWindow;
  BOOL Windowed;
  DXGI_SWAP_EFFECT SwapEffect;
  UINT Flags;
} DXGI_SWAP_CHAIN_DESC;

typedef struct DXGI_ADAPTER_DESC {
  // Room for 127 units and a terminator, whereas the description in FakeAdapter is a string
  // without such a bound.
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  LUID AdapterLuid;
} DXGI_ADAPTER_DESC;

typedef struct DXGI_OUTPUT_DESC {
  // Holds at most 31 units and a terminator.
  WCHAR DeviceName[32];
  RECT DesktopCoordinates;
  BOOL AttachedToDesktop;
  DXGI_MODE_ROTATION Rotation;
  HMONITOR Monitor;
} DXGI_OUTPUT_DESC;

struct IDXGIObject : public IUnknown {
  virtual HRESULT WINAPI GetParent(REFIID riid, void** parent) = 0;
};

struct IDXGIOutput : public IDXGIObject {
  virtual HRESULT WINAPI GetDesc(DXGI_OUTPUT_DESC* desc) = 0;
};

// Callers count up from index 0 until the enumeration reports its end, and release each output
// they receive.
struct IDXGIAdapter : public IDXGIObject {
  // DXGI_ERROR_NOT_FOUND past the last output.
  virtual HRESULT WINAPI EnumOutputs(UINT output, IDXGIOutput** result) = 0;
  virtual HRESULT WINAPI GetDesc(DXGI_ADAPTER_DESC* desc) = 0;
};

struct IDXGIFactory : public IDXGIObject {
  // DXGI_ERROR_NOT_FOUND past the last adapter.
  virtual HRESULT WINAPI EnumAdapters(UINT adapter, IDXGIAdapter** result) = 0;
  virtual HRESULT WINAPI MakeWindowAssociation(HWND window, UINT flags) = 0;
};

// Leads from a swap chain back to its device; riid selects the interface wanted.
struct IDXGIDeviceSubObject : public IDXGIObject {
  virtual HRESULT WINAPI GetDevice(REFIID riid, void** device) = 0;
};

struct IDXGISwapChain : public IDXGIDeviceSubObject {
  virtual HRESULT WINAPI Present(UINT syncInterval, UINT flags) = 0;
  // Shares its name with the GetDesc of adapters and outputs but fills a different structure, so
  // the pointer must be a swap chain's.
  virtual HRESULT WINAPI GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
  // The output that shows the largest part of the swap chain's window; DXGI_ERROR_NOT_FOUND when
  // the window lies on no output.
  virtual HRESULT WINAPI GetContainingOutput(IDXGIOutput** output) = 0;
};

// Specialisations are not inherited: without its own line a derived interface would have no id,
// even though its base has one.
VX_DECLARE_INTERFACE_ID(IDXGIObject, 0xaec22fb8, 0x76f3, 0x4639, 0x9b, 0xe0, 0x28, 0xeb, 0x43, 0xa6, 0x7a,
                        0x2e);
VX_DECLARE_INTERFACE_ID(IDXGIDeviceSubObject, 0x3d3e0379, 0xf9de, 0x4d58, 0xbb, 0x6c, 0x18, 0xd6, 0x29, 0x92,
                        0xf1, 0xa6);
VX_DECLARE_INTERFACE_ID(IDXGIOutput, 0xae02eedb, 0xc735, 0x4690, 0x8d, 0x52, 0x5a, 0x8d, 0xc2, 0x02, 0x13,
                        0xaa);
VX_DECLARE_INTERFACE_ID(IDXGIAdapter, 0x2411e7e1, 0x12ac, 0x4ccf, 0xbd, 0x14, 0x97, 0x98, 0xe8, 0x53, 0x4d,
                        0xc0);
VX_DECLARE_INTERFACE_ID(IDXGIFactory, 0x7b7166ec, 0x21c7, 0x44ae, 0xb2, 0x1a, 0xc9, 0xae, 0x32, 0x1a, 0xe3,
                        0x69);
VX_DECLARE_INTERFACE_ID(IDXGISwapChain, 0x310d36a0, 0xd2e7, 0x4c0a, 0xaa, 0x04, 0x6a, 0x9d, 0x23, 0xb8, 0x88,
                        0x6a);

// riid must name IDXGIFactory (or IUnknown).
DXGIAPI HRESULT WINAPI CreateDXGIFactory(REFIID riid, void** factory);
