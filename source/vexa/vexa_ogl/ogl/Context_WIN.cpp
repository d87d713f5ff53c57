// Contexts on WGL: pixel formats, rendering-context creation and deletion, making current, and
// the display devices found through DXGI.
#include <d3d11.h>
#include <dxgi.h>
#include <wglext.h>
#include <wrl/client.h>

#include <mutex>
#include <string>

#include "core/InternalCheck.h"
#include "core/InternalException.h"
#include "core/VexaMemory.h"
#include "vexa_ogl/InternalWindow.h"
#include "vexa_ogl/extensionator/DriverBindings.h"
#include "vexa_ogl/extensionator/WGLInterceptor.h"
#include "vexa_ogl/ogl/Context.h"
#include "vexa_ogl/ogl/ScopedContextWrapper.h"

// Called directly, beside the chain, as glGetString is.
extern "C" unsigned int glGetError(void);

using Microsoft::WRL::ComPtr;

namespace Vexa::OGL {

namespace {

// Lines of the checks and calls, kept stable for the messages.
enum Line : int {
  // The values count up from 100 here and from 200 at kFactoryLine. An entry inserted in the
  // middle renumbers those after it, such as kSetFormatIndexLine, now 108; add new ones at the end
  // of a run.
  kInvalidDCLine = 100,
  kReleaseCleanupLine,
  kDestroyCleanupLine,
  kChooseDCLine,
  kChooseFailedLine,
  kChooseArbMissingLine,
  kMultisampleLine,
  kChooseArbFailedLine,
  kSetFormatIndexLine,
  kSetFormatFailedLine,
  kCreateDCLine,
  kCreateShareLine,
  kCreateFailedLine,
  kMakeCurrentLine,
  kShareListsLine,
  kDestroyReleaseLine,
  kDestroyDeleteLine,
  kDestroyRestoreLine,
  kChainLine,
  kTempWindowLine,
  kFactoryLine = 200,
  kEnumAdapterLine,
  kAdapterDescLine,
  kOutputDescLine,
  kWindowRectLine,
  kSwapChainLine,
  kContainingOutputLine,
  kContainingDescLine,
  kNoAttachedOutputLine,
  kNoWindowDeviceLine,
  kNoPrimaryLine,
  kAdapterNotFoundLine,
  kDefaultToZeroLine,
};

// Never returns, which lets callers such as DisplayDevice end a path with it and need no return
// statement.
[[noreturn]] void Fail(int line, const std::string& message) {
  Vexa_private::ThrowInternalException(VEXA_SOURCE_FILE, line, message.c_str());
}

WGLInterceptor* Wgl() { return WGLInterceptor::Instance(); }

// Call it straight after the Windows function that failed: another call in between may overwrite
// the thread's error code.
std::string LastError() { return std::to_string(static_cast<unsigned long>(GetLastError())); }

// Each 16-bit unit is taken as one code point, as the display names have always been converted.
std::string Utf8(const WCHAR* text) {
  std::string out;
  for (; *text != 0; ++text) {
    const unsigned int c = static_cast<unsigned int>(*text);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two bytes: the top five bits, then the low six. 0xE9 gives 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Three bytes carrying four, six and six bits. 0x20AC gives 0xE2 0x82 0xAC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Takes the names from the output and the adapter and writes both ids as decimal text, so a device
// id of 0x10 becomes "16". Every key found through DXGI here is built this way, which keeps keys
// for one output comparable.
DisplayDeviceKey KeyOf(const DXGI_OUTPUT_DESC& output, const DXGI_ADAPTER_DESC& adapter) {
  return DisplayDeviceKey(Utf8(output.DeviceName), Utf8(adapter.Description),
                          std::to_string(adapter.DeviceId), std::to_string(adapter.VendorId));
}

ComPtr<IDXGIFactory> Factory() {
  ComPtr<IDXGIFactory> dxgiFactory;
  if (FAILED(CreateDXGIFactory(IID_PPV_ARGS(dxgiFactory.ReleaseAndGetAddressOf())))) {
    Fail(kFactoryLine, "CreateDXGIFactory(IID_PPV_ARGS(dxgiFactory.ReleaseAndGetAddressOf()))");
  }
  return dxgiFactory;
}

DXGI_ADAPTER_DESC AdapterDesc(IDXGIAdapter* adapter) {
  DXGI_ADAPTER_DESC adapterDescription{};
  if (FAILED(adapter->GetDesc(&adapterDescription)))
    Fail(kAdapterDescLine, "adapter->GetDesc(&adapterDescription)");
  return adapterDescription;
}

DXGI_OUTPUT_DESC OutputDesc(IDXGIOutput* display) {
  DXGI_OUTPUT_DESC displayDescription{};
  if (FAILED(display->GetDesc(&displayDescription)))
    Fail(kOutputDescLine, "display->GetDesc(&displayDescription)");
  return displayDescription;
}

// Calls visit(adapter, output) for every output of every adapter until it answers true.
template <class Visit>
bool ForEachOutput(IDXGIFactory* factory, Visit visit) {
  // ReleaseAndGetAddressOf drops the previous interface before the next is stored, so one pointer
  // serves the whole loop. The visitor gets borrowed pointers, valid only during its call. Any
  // failed enumeration call counts as the end of the list, not as an error.
  ComPtr<IDXGIAdapter> adapter;
  for (UINT a = 0; SUCCEEDED(factory->EnumAdapters(a, adapter.ReleaseAndGetAddressOf())); ++a) {
    ComPtr<IDXGIOutput> output;
    for (UINT o = 0; SUCCEEDED(adapter->EnumOutputs(o, output.ReleaseAndGetAddressOf())); ++o) {
      if (visit(adapter.Get(), output.Get())) return true;
    }
  }
  return false;
}

// Finds the output a window lies on by creating a temporary Direct3D device and swap chain for it
// and asking DXGI for the containing output. Both are released on return. This is costly, and it
// throws when any of the steps fails.
std::string WindowOutputName(HWND theWindow) {
  ComPtr<IDXGIFactory> dxgiFactory = Factory();
  RECT windowRect{};
  if (!GetWindowRect(theWindow, &windowRect)) Fail(kWindowRectLine, "GetWindowRect(theWindow, &windowRect)");
  DXGI_SWAP_CHAIN_DESC swapChainDesc{};
  // The right edge of the rectangle is exclusive, so this is one more than the width: edges 100
  // and 108 ask for 9. An empty window asks for 1 instead of 0, which DXGI would read as "take the
  // size from the window".
  swapChainDesc.BufferDesc.Width = static_cast<UINT>(windowRect.right - windowRect.left + 1);
  swapChainDesc.BufferDesc.Height = static_cast<UINT>(windowRect.bottom - windowRect.top + 1);
  swapChainDesc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  swapChainDesc.SampleDesc.Count = 1;
  swapChainDesc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  swapChainDesc.BufferCount = 2;
  swapChainDesc.OutputWindow = theWindow;
  swapChainDesc.Windowed = TRUE;
  swapChainDesc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  ComPtr<IDXGISwapChain> swapChain;
  ComPtr<ID3D11Device> d3dDevice;
  // The null adapter selects the default one. The trailing nulls decline the feature level and the
  // immediate context, as only the swap chain is used afterwards.
  if (FAILED(D3D11CreateDeviceAndSwapChain(
          nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0x0, nullptr, 0, D3D11_SDK_VERSION, &swapChainDesc,
          swapChain.ReleaseAndGetAddressOf(), d3dDevice.ReleaseAndGetAddressOf(), nullptr, nullptr))) {
    Fail(kSwapChainLine,
         "D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0x0, nullptr, 0, "
         "D3D11_SDK_VERSION, &swapChainDesc, swapChain.ReleaseAndGetAddressOf(), "
         "d3dDevice.ReleaseAndGetAddressOf(), nullptr, nullptr)");
  }
  // Whatever the variable's name suggests, this is the output holding most of the window, which
  // need not be the primary display.
  ComPtr<IDXGIOutput> primaryOutput;
  if (FAILED(swapChain->GetContainingOutput(primaryOutput.ReleaseAndGetAddressOf()))) {
    Fail(kContainingOutputLine, "swapChain->GetContainingOutput(&primaryOutput)");
  }
  DXGI_OUTPUT_DESC outputDesc{};
  if (FAILED(primaryOutput->GetDesc(&outputDesc)))
    Fail(kContainingDescLine, "primaryOutput->GetDesc(&outputDesc)");
  return Utf8(outputDesc.DeviceName);
}

// The flag and the key it guards are kept together; the key may be read only after call_once on
// the flag has returned.
struct PrimaryCache {
  std::once_flag once;
  DisplayDeviceKey key;
};
// A local static is built on first use, so the cache is ready even for a call made while other
// statics are still being initialised.
PrimaryCache& Primary() {
  static PrimaryCache cache;
  return cache;
}

}  // namespace

// ---- construction and the simple members ------------------------------------------------------

Context::Context(HGLRC context)
    : initOptions_(ExtensionManager::CurrentInitOptions()), renderContext_(context) {}

// Both handles stay null until initialize fills them. Until then releaseQuietly finds nothing to
// do, so a derived constructor may call it after an early failure.
Context::Context(const DisplayDeviceKey& key)
    : displayDeviceKey_(key), initOptions_(ExtensionManager::CurrentInitOptions()) {}

// Doesn't delete the rendering context. Derived classes that own one call releaseQuietly in their
// own destructors, while the window and its device context still exist.
Context::~Context() = default;

HGLRC Context::CurrentContext() { return Wgl()->wcgmGetCurrentContext(VEXA_SOURCE_FILE, kChainLine); }

void Context::makeCurrent() const {
  if (!Wgl()->wcgmMakeCurrent(VEXA_SOURCE_FILE, kChainLine, deviceContext_, renderContext_)) {
    // The code is fetched before the message is put together, so that nothing done in between can
    // replace it.
    const std::string error = LastError();
    Fail(kMakeCurrentLine, "Context::can't make this context current" + error);
  }
}

void Context::shareLists(HGLRC other) {
  // The other context is the source and this one joins it. WGL expects the joining context to have
  // no display lists of its own yet, so share right after creation.
  if (!Wgl()->wcgmShareLists(VEXA_SOURCE_FILE, kChainLine, other, renderContext_)) {
    Fail(kShareListsLine, "Context::shareLists cannot share lists.");
  }
}

// Asks the device context for its actual format instead of relying on pixelFormat_, which a
// wrapped context never sets. The result can differ from what was requested, since format
// selection looks for a near match. All six pointers are written without a check and must not be
// null.
void Context::getBitDepths(int* red, int* green, int* blue, int* alpha, int* stencil, int* depth) const {
  PIXELFORMATDESCRIPTOR pfd{};
  ::DescribePixelFormat(deviceContext_, ::GetPixelFormat(deviceContext_), sizeof(pfd), &pfd);
  *red = pfd.cRedBits;
  *green = pfd.cGreenBits;
  *blue = pfd.cBlueBits;
  *alpha = pfd.cAlphaBits;
  *stencil = pfd.cStencilBits;
  *depth = pfd.cDepthBits;
}

bool Context::SupportsVerticalRetraceControl() {
  return ExtensionManager::Instance(CurrentContext())->isSupported(WGL_EXT_SWAP_CONTROL);
}

void Context::registerWithExtensionMgr() {
  if (renderContext_ != nullptr) ExtensionManager::RegisterContext(*this);
}

void Context::unregisterWithExtensionMgr() {
  if (renderContext_ != nullptr) ExtensionManager::UnRegisterContext(*this);
}

void Context::releaseQuietly(bool registered) noexcept {
  try {
    // Group and manager are left while the handle is still set, because destroyContext nulls it
    // and both steps depend on it. A null handle makes the whole function do nothing, so a second
    // call is harmless.
    if (renderContext_ != nullptr) UnregisterShareContext(this);
    if (registered && renderContext_ != nullptr) ExtensionManager::UnRegisterContext(*this);
    destroyContext();
  } catch (...) {
  }
}

void Context::registerSharedContext(const Context* sibling) { addShareContext(sibling); }

void Context::unregisterSharedContext() {
  if (renderContext_ != nullptr) UnregisterShareContext(this);
}

std::string GetGLString(unsigned int name) {
  const unsigned char* text = internal::Driver().getString(name);
  if (text != nullptr) return std::string(reinterpret_cast<const char*>(text));
  // A refused name leaves an error behind, which the next chained call would report as its own.
  glGetError();
  return std::string();
}

// ---- initialisation ---------------------------------------------------------------------------

void Context::initialize(HDC dc, const BufferFormat& format, Buffering buffering, Multisampling multisampling,
                         const Context* share) {
  // Creation takes one of two routes. Plain formats go through the classic Windows selection; the
  // rest need the ARB function and so a current context, borrowed from a temporary window if
  // necessary. Either way the new context ends up current once, which proves it usable. This guard
  // is declared first so that it is destroyed last, after all the switching below, also on a
  // throw.
  ScopedContextWrapper restore;
  deviceContext_ = dc;
  // Thrown outside the try block, as nothing has been created yet that would need cleaning up.
  if (dc == nullptr) Fail(kInvalidDCLine, "ContextWindowed::ctor invalid DC on window");

  InternalWindowCell* tempWindow = nullptr;
  HGLRC tempContext = nullptr;
  // Deletes the context before the window whose device context it was made on. Both pointers are
  // nulled, so the handler may call this again after the normal path already has.
  const auto dropTemporary = [&] {
    if (tempContext != nullptr) Wgl()->wcgmDeleteContext(VEXA_SOURCE_FILE, kChainLine, tempContext);
    tempContext = nullptr;
    if (tempWindow != nullptr) {
      DestroyInternalWindow(tempWindow);
      Vexa_private::DeleteObject(tempWindow, VEXA_SOURCE_FILE, kTempWindowLine);
    }
    tempWindow = nullptr;
  };
  try {
    // Colour of 8, 8, 8 and no alpha without multisampling is simple. Floating-point colour, a
    // 10-bit channel or 4 samples is not, because the classic descriptor can't ask for those
    // reliably. Depth and stencil bits play no part in the choice.
    const bool simple = !format.floatingPointColor() && multisampling == MULTISAMPLING_NONE &&
                        format.redBits() <= 8 && format.greenBits() <= 8 && format.blueBits() <= 8 &&
                        format.alphaBits() <= 8;
    HGLRC created;
    if (simple) {
      created = setupRenderingContext(dc, format, buffering == BUFFERING_DOUBLE, share);
    } else {
      // wglChoosePixelFormatARB is only reachable while some context is current.
      if (CurrentContext() == nullptr) {
        // A window of its own is needed because Windows lets the pixel format of a window be set
        // only once: a trial format on dc would block the real one.
        tempWindow = Vexa_private::NewObject<InternalWindowCell>(VEXA_SOURCE_FILE, kTempWindowLine);
        if (tempWindow == nullptr) throw std::bad_alloc();
        try {
          CreateInternalWindow(tempWindow, 0, 0);
        } catch (...) {
          // Creation failed, so there is no window to destroy, only the cell to free. The pointer
          // must be null before the rethrow, or dropTemporary would try to destroy the window and
          // free the cell a second time.
          Vexa_private::DeleteObject(tempWindow, VEXA_SOURCE_FILE, kTempWindowLine);
          tempWindow = nullptr;
          throw;
        }
        const HDC tempDC = GetDC(tempWindow->hwnd);
        // Any format that supports OpenGL will do here; this context only has to be current while
        // the ARB function is looked up and called. pixelFormat_ holds the temporary index until
        // setPixelFormat stores the chosen one.
        const int tempFormat = ChoosePixelFormat(tempDC, BufferFormat(8, 8, 8, 0, 0, 0, false), false);
        pixelFormat_ = tempFormat;
        setPixelFormat(tempDC, tempFormat);
        tempContext = createRenderingContext(tempDC, nullptr);
        Wgl()->wcgmMakeCurrent(VEXA_SOURCE_FILE, kChainLine, tempDC, tempContext);
      }
      // The format is chosen for the device context it will be set on.
      const int chosen = ChoosePixelFormat(dc, format, buffering, multisampling, WINDOWING_WINDOW);
      // Runs only if the temporary context was made here; a context the caller had current is left
      // alone. The chosen index is a plain number tied to dc, so it outlives the context that
      // helped to find it.
      if (tempContext != nullptr) {
        Wgl()->wcgmMakeCurrent(VEXA_SOURCE_FILE, kChainLine, nullptr, nullptr);
        dropTemporary();
      }
      setPixelFormat(dc, chosen);
      created = createRenderingContext(dc, share);
    }
    // Stored before makeCurrent, so that the handler below finds and deletes the new context if
    // making it current throws.
    renderContext_ = created;
    makeCurrent();
  } catch (const LogicalException& e) {
    // Cleanup failures are secondary: the caller needs the failure that stopped the creation.
    const LogicalException original(e);
    // Either the temporary context or the new one may be current at this point. It is released
    // first so that neither is deleted while in use.
    if (CurrentContext() != nullptr || Wgl()->wcgmGetCurrentDC(VEXA_SOURCE_FILE, kChainLine) != nullptr) {
      Wgl()->wcgmMakeCurrent(VEXA_SOURCE_FILE, kReleaseCleanupLine, nullptr, nullptr);
    }
    dropTemporary();
    if (renderContext_ != nullptr) {
      Wgl()->wcgmDeleteContext(VEXA_SOURCE_FILE, kDestroyCleanupLine, renderContext_);
      // With the handle null, the releaseQuietly call in the derived constructor's handler has
      // nothing left to delete.
      renderContext_ = nullptr;
    }
    throw original;
  }
}

HGLRC Context::setupRenderingContext(HDC dc, const BufferFormat& format, bool doubleBuffered,
                                     const Context* share) {
  // The order is fixed by WGL: a rendering context takes the pixel format its device context has
  // at creation, so the format must be chosen and set first.
  const int index = ChoosePixelFormat(dc, format, doubleBuffered);
  pixelFormat_ = index;
  setPixelFormat(dc, index);
  return createRenderingContext(dc, share);
}

int Context::ChoosePixelFormat(HDC dc, const BufferFormat& format, bool doubleBuffered) {
  if (dc == nullptr) Fail(kChooseDCLine, "Context:choosePixelFormat invalid device context");
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof(pfd);
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (doubleBuffered ? PFD_DOUBLEBUFFER : 0);
  pfd.iPixelType = PFD_TYPE_RGBA;
  // The sum includes alpha: 8, 8, 8 and 0 give 24, and an alpha of 8 gives 32. The descriptor
  // stores bytes, so the total has to stay below 256.
  pfd.cColorBits =
      static_cast<BYTE>(format.redBits() + format.greenBits() + format.blueBits() + format.alphaBits());
  pfd.cAlphaBits = static_cast<BYTE>(format.alphaBits());
  pfd.cDepthBits = static_cast<BYTE>(format.depthBits());
  pfd.cStencilBits = static_cast<BYTE>(format.stencilBits());
  // The leading colons select the Windows function; without them the name would find this class's
  // own overloads. It returns the closest format, not necessarily an exact one, and 0 on failure.
  const int index = ::ChoosePixelFormat(dc, &pfd);
  if (index == 0) {
    Fail(kChooseFailedLine,
         "Cannot create OpenGL Context. Can't find suitable format. Windows error " + LastError());
  }
  return index;
}

int Context::ChoosePixelFormat(HDC dc, const BufferFormat& format, Buffering buffering,
                               Multisampling multisampling, Windowing windowing) {
  // The lookup works only while a rendering context is current, which initialize arranges. Without
  // one the address is null and the error says the extension is unsupported.
  const PROC address = Wgl()->wcgmGetProcAddress(VEXA_SOURCE_FILE, kChainLine, "wglChoosePixelFormatARB");
  if (address == nullptr) Fail(kChooseArbMissingLine, "wglChoosePixelFormatARB extension not supported");
  if (dc == nullptr) Fail(kChooseDCLine, "Context:choosePixelFormat invalid device context");
  const auto choose = reinterpret_cast<PFNWGLCHOOSEPIXELFORMATARBPROC>(reinterpret_cast<void (*)()>(address));

  const int samples = static_cast<int>(multisampling);
  // Asking for 4 samples with BUFFERING_SINGLE throws here, before the driver is consulted.
  if (samples > 1 && buffering != BUFFERING_DOUBLE)
    Fail(kMultisampleLine, "Double buffering required with multisampling.");
  const auto bits = [](unsigned int b) { return static_cast<int>(b); };
  // Holds key and value pairs plus a closing zero. The fullest case is 11 fixed pairs, 2 for a
  // pbuffer and 2 for samples: 30 entries and the zero, 31 of 40. Check this sum when adding
  // attributes, as add doesn't test the bound.
  int attributes[40];
  int n = 0;
  const auto add = [&](int key, int value) {
    attributes[n++] = key;
    attributes[n++] = value;
  };
  add(WGL_SUPPORT_OPENGL_ARB, TRUE);
  add(WGL_ACCELERATION_ARB, WGL_FULL_ACCELERATION_ARB);
  add(WGL_PIXEL_TYPE_ARB, format.floatingPointColor() ? WGL_TYPE_RGBA_FLOAT_ARB : WGL_TYPE_RGBA_ARB);
  add(WGL_COLOR_BITS_ARB,
      bits(format.redBits() + format.greenBits() + format.blueBits() + format.alphaBits()));
  add(WGL_RED_BITS_ARB, bits(format.redBits()));
  add(WGL_GREEN_BITS_ARB, bits(format.greenBits()));
  add(WGL_BLUE_BITS_ARB, bits(format.blueBits()));
  add(WGL_ALPHA_BITS_ARB, bits(format.alphaBits()));
  add(WGL_DEPTH_BITS_ARB, bits(format.depthBits()));
  add(WGL_STENCIL_BITS_ARB, bits(format.stencilBits()));
  add(WGL_DOUBLE_BUFFER_ARB, buffering == BUFFERING_DOUBLE ? TRUE : FALSE);
  if (windowing == WINDOWING_PBUFFER) {
    add(WGL_DRAW_TO_PBUFFER_ARB, TRUE);
    add(WGL_DRAW_TO_WINDOW_ARB, FALSE);
  } else {
    add(WGL_DRAW_TO_WINDOW_ARB, TRUE);
  }
  // The sample attributes are left out altogether for a single sample, so the driver isn't
  // restricted in that case.
  if (samples > 1) {
    add(WGL_SAMPLE_BUFFERS_ARB, 1);
    add(WGL_SAMPLES_ARB, samples);
  }
  // The zero key ends the list; without it the driver would read on into uninitialised entries.
  // The float list below is empty and consists of its terminator alone.
  attributes[n] = 0;
  const float floatAttributes[] = {0.0f, 0.0f};
  int index = 0;
  UINT count = 0;
  // The call can succeed and still match nothing, leaving the index at 0, so the count is tested
  // as well. Only one format is asked for: the first the driver offers.
  if (!choose(dc, attributes, floatAttributes, 1, &index, &count) || count == 0) {
    Fail(kChooseArbFailedLine, "Can't find suitable pixel format.");
  }
  return index;
}

void Context::setPixelFormat(HDC dc, int format) {
  // Pixel format indexes start at 1, so this also catches the 0 of a failed selection.
  if (format <= 0)
    Fail(kSetFormatIndexLine, "Context::setPixelFormat invalid pixel format " + std::to_string(format));
  pixelFormat_ = format;
  // The index alone decides the format. Windows uses the descriptor only for metafile records, so
  // it needs no more than its size.
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof(pfd);
  if (!::SetPixelFormat(dc, format, &pfd)) {
    Fail(kSetFormatFailedLine, "Context::setPixelFormat Unable to set pixel format " +
                                   std::to_string(format) +
                                   " on device context. Window Error: " + LastError());
  }
}

// Needs a pixel format already set on dc. It first tries the attribute-based creation function of
// the device's extension manager and falls back to the classic one when there is no manager, no
// such function or a null result. The caller owns the returned context.
HGLRC Context::createRenderingContext(HDC dc, const Context* share) {
  if (dc == nullptr) Fail(kCreateDCLine, "Context::createRenderingContext invalid device context");
  ExtensionManager* manager = ExtensionManager::Find(displayDeviceKey_);
  if (manager == nullptr) manager = ExtensionManager::Create(displayDeviceKey_);

  // Used on both creation routes, always on a context just made, so it has no lists of its own
  // that would stand in the way of sharing. A null share means a context that shares with nobody.
  const auto shareWith = [&](HGLRC created) {
    if (share == nullptr) return;
    if (!Wgl()->wcgmShareLists(VEXA_SOURCE_FILE, kChainLine, share->renderContext(), created)) {
      // The new context is nobody's yet: it must not outlive the failure.
      Wgl()->wcgmDeleteContext(VEXA_SOURCE_FILE, kChainLine, created);
      Fail(kCreateShareLine, "Context::createRenderingContext cannot share lists.");
    }
  };

  if (manager != nullptr && manager->getWglCreateContextAttribsPtr() != nullptr) {
    // Asks for version 3.0; the last zero ends the list. The null passed to the call below is the
    // share handle: sharing is left to shareWith, so both routes report its failure alike.
    const int attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 0, 0};
    const HGLRC created = manager->getWglCreateContextAttribsPtr()(dc, nullptr, attributes);
    if (created != nullptr) {
      shareWith(created);
      return created;
    }
  }
  const HGLRC created = Wgl()->wcgmCreateContext(VEXA_SOURCE_FILE, kChainLine, dc);
  // Sharing with a context that does not exist would only hide why creation failed.
  if (created == nullptr) {
    Fail(kCreateFailedLine, "Context::createRenderingContext Can't create rendering context");
  }
  shareWith(created);
  return created;
}

void Context::destroyContext() {
  if (renderContext_ == nullptr) return;
  // Whatever is current is remembered, released and put back afterwards. If A is current while B
  // is destroyed, A is current again at the end; if B itself was current, the thread is left with
  // no context.
  const HDC rememberedDC = Wgl()->wcgmGetCurrentDC(VEXA_SOURCE_FILE, kChainLine);
  const HGLRC rememberedRC = CurrentContext();
  if (rememberedRC != nullptr && !Wgl()->wcgmMakeCurrent(VEXA_SOURCE_FILE, kChainLine, nullptr, nullptr)) {
    Fail(kDestroyReleaseLine, "Context::destroyContext() failed to release context");
  }
  if (!Wgl()->wcgmDeleteContext(VEXA_SOURCE_FILE, kChainLine, renderContext_)) {
    Fail(kDestroyDeleteLine, "Context::destroyContext() failed to delete rendering context");
  }
  // A second call must not delete whatever context later receives the same handle.
  const HGLRC deleted = renderContext_;
  renderContext_ = nullptr;
  // The comparison uses the saved handle because the member is already null. Restoring the deleted
  // context would fail and report an error for a deletion that worked.
  if (rememberedRC != nullptr && rememberedRC != deleted &&
      !Wgl()->wcgmMakeCurrent(VEXA_SOURCE_FILE, kChainLine, rememberedDC, rememberedRC)) {
    Fail(kDestroyRestoreLine, "!\"ContextOffscreen::destroyContext() failed to restore context\"");
  }
}

// ---- display devices --------------------------------------------------------------------------

std::size_t Context::NumDisplayDevice() {
  try {
    ComPtr<IDXGIFactory> factory = Factory();
    std::size_t count = 0;
    ComPtr<IDXGIAdapter> adapter;
    for (UINT a = 0; SUCCEEDED(factory->EnumAdapters(a, adapter.ReleaseAndGetAddressOf())); ++a) {
      ComPtr<IDXGIOutput> output;
      for (UINT o = 0; SUCCEEDED(adapter->EnumOutputs(o, output.ReleaseAndGetAddressOf())); ++o) {
        if (OutputDesc(output.Get()).AttachedToDesktop) {
          ++count;
          // One attached output is enough to count the adapter. A card with two monitors and a
          // second card with none give 1.
          break;
        }
      }
    }
    return count;
  } catch (...) {
    return 0;
  }
}

bool Context::DisplayDevice(std::size_t adapterIndex, DisplayDeviceKey& key) {
  // Every failure inside, including an index past the last adapter, is thrown and turned into
  // false by the handler. The key is assigned only once a match is complete, so a failed call
  // leaves it as it was.
  try {
    ComPtr<IDXGIFactory> dxgiFactory = Factory();
    ComPtr<IDXGIAdapter> adapter;
    if (FAILED(
            dxgiFactory->EnumAdapters(static_cast<UINT>(adapterIndex), adapter.ReleaseAndGetAddressOf()))) {
      Fail(kEnumAdapterLine, "dxgiFactory->EnumAdapters(adapterIndex, adapter.ReleaseAndGetAddressOf())");
    }
    const DXGI_ADAPTER_DESC adapterDescription = AdapterDesc(adapter.Get());
    ComPtr<IDXGIOutput> output;
    for (UINT o = 0; SUCCEEDED(adapter->EnumOutputs(o, output.ReleaseAndGetAddressOf())); ++o) {
      const DXGI_OUTPUT_DESC displayDescription = OutputDesc(output.Get());
      if (displayDescription.AttachedToDesktop) {
        key = KeyOf(displayDescription, adapterDescription);
        return true;
      }
    }
    Fail(kNoAttachedOutputLine, "Wasn't able to find the specified card attached to the desktop");
  } catch (...) {
    return false;
  }
}

DisplayDeviceKey Context::DisplayDeviceFromWindow(const HWND& window) {
  // The containing output is known only by name at first, so all outputs are listed again to find
  // the adapter it belongs to. Both names pass through the same conversion, which makes the
  // comparison exact.
  const std::string name = WindowOutputName(window);
  ComPtr<IDXGIFactory> factory = Factory();
  DisplayDeviceKey key;
  const bool found = ForEachOutput(factory.Get(), [&](IDXGIAdapter* adapter, IDXGIOutput* output) {
    const DXGI_OUTPUT_DESC displayDescription = OutputDesc(output);
    if (Utf8(displayDescription.DeviceName) != name) return false;
    key = KeyOf(displayDescription, AdapterDesc(adapter));
    return true;
  });
  if (!found) Fail(kNoWindowDeviceLine, "Unable to determine device for specified window");
  return key;
}

const DisplayDeviceKey& Context::PrimaryDisplayDevice() {
  PrimaryCache& cache = Primary();
  // A failed search throws out of call_once, which leaves the cache to be filled by a later call.
  std::call_once(cache.once, [&] {
    ComPtr<IDXGIFactory> factory = Factory();
    DisplayDeviceKey key;
    const bool found = ForEachOutput(factory.Get(), [&](IDXGIAdapter* adapter, IDXGIOutput* output) {
      const DXGI_OUTPUT_DESC displayDescription = OutputDesc(output);
      // Windows places the primary monitor's top left corner at the desktop origin. A monitor
      // beside it, starting for example at 1920, 0, is passed over.
      if (displayDescription.DesktopCoordinates.left != 0 || displayDescription.DesktopCoordinates.top != 0) {
        return false;
      }
      key = KeyOf(displayDescription, AdapterDesc(adapter));
      return true;
    });
    if (!found) Fail(kNoPrimaryLine, "Unable to determine primary display");
    // Copied only after the search succeeded, so a failed attempt leaves nothing half filled in
    // the cache. Later calls return this same key, even when the display arrangement has changed
    // since.
    cache.key = key;
  });
  return cache.key;
}

Vexa::int2 Context::DisplayOrigin(const std::string& adapterDescription, bool defaultToZeroOnFailure) {
  // Remembers success across both loops: the break leaves only the inner one. An adapter that
  // matches by description but has no attached output doesn't end the search, so of two identical
  // cards the one driving the desktop is found.
  bool found = false;
  Vexa::int2 origin(0, 0);
  try {
    ComPtr<IDXGIFactory> factory = Factory();
    ComPtr<IDXGIAdapter> adapter;
    for (UINT a = 0; !found && SUCCEEDED(factory->EnumAdapters(a, adapter.ReleaseAndGetAddressOf())); ++a) {
      if (Utf8(AdapterDesc(adapter.Get()).Description) != adapterDescription) continue;
      ComPtr<IDXGIOutput> output;
      for (UINT o = 0; SUCCEEDED(adapter->EnumOutputs(o, output.ReleaseAndGetAddressOf())); ++o) {
        const DXGI_OUTPUT_DESC displayDescription = OutputDesc(output.Get());
        if (displayDescription.AttachedToDesktop) {
          // Desktop coordinates are relative to the primary monitor and can be negative, such as
          // -1920 for one to its left.
          origin = Vexa::int2(displayDescription.DesktopCoordinates.left,
                              displayDescription.DesktopCoordinates.top);
          found = true;
          break;
        }
      }
    }
  } catch (const InternalException&) {
    // The flag covers failed DXGI calls only. When the search runs through without a match, the
    // check after this handler throws whatever the flag says.
    if (defaultToZeroOnFailure) return Vexa::int2(0, 0);
    Fail(kDefaultToZeroLine, "defaultToZeroOnFailure");
  }
  if (!found) Fail(kAdapterNotFoundLine, "Adapter not found");
  return origin;
}

}  // namespace Vexa::OGL
