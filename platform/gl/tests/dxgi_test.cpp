// DXGI and Direct3D 11 over the fake adapters: enumeration, descriptions and the output of a window.
#include "gl_test_window.h"

#include <d3d11.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <string>

#include "vxgl_testing.h"

using Microsoft::WRL::ComPtr;

namespace {

// Copies up to the terminating null, so the text must not be a null pointer. The result compares
// directly with u"" literals.
std::u16string Name(const WCHAR* text) { return std::u16string(text); }

// Counts live DXGI objects before and after each test, so a leaked reference fails the test that
// caused it. The ComPtr locals of a test body are gone before TearDown runs and do not count.
// Adapters and injected failures outlive a test, so both are reset here.
class DxgiTest : public ::testing::Test {
 protected:
  void SetUp() override { liveBefore_ = vxgl::LiveDxgiObjects(); }
  void TearDown() override {
    vxgl::ResetAdapters();
    vxgl::ClearFailures();
    EXPECT_EQ(vxgl::LiveDxgiObjects(), liveBefore_);  // every interface released
  }

  // The device name of the output that DXGI finds for a window, or the failing HRESULT as text.
  std::u16string containingOutput(HWND window) {
    // The added 1 keeps width and height above zero even for an empty rectangle. A window 100
    // pixels wide asks for 101.
    RECT rect{};
    GetWindowRect(window, &rect);
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc.Width = static_cast<UINT>(rect.right - rect.left + 1);
    desc.BufferDesc.Height = static_cast<UINT>(rect.bottom - rect.top + 1);
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.OutputWindow = window;
    desc.Windowed = TRUE;
    ComPtr<IDXGISwapChain> swapChain;
    ComPtr<ID3D11Device> device;
    // The null adapter means the default one, yet the output found later may belong to another
    // adapter, as the DISPLAY3 case expects.
    HRESULT hr = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                               D3D11_SDK_VERSION, &desc, swapChain.ReleaseAndGetAddressOf(),
                                               device.ReleaseAndGetAddressOf(), nullptr, nullptr);
    // Failures come back as text and do not end the test, because some callers expect them. "not
    // found" is the right answer for a window outside every output.
    if (FAILED(hr)) return u"create failed";
    ComPtr<IDXGIOutput> output;
    hr = swapChain->GetContainingOutput(&output);
    if (hr == DXGI_ERROR_NOT_FOUND) return u"not found";
    if (FAILED(hr)) return u"failed";
    DXGI_OUTPUT_DESC outputDesc{};
    EXPECT_EQ(output->GetDesc(&outputDesc), S_OK);
    return Name(outputDesc.DeviceName);
  }

  int liveBefore_ = 0;
};

TEST_F(DxgiTest, DefaultIsOneAdapterWithOnePrimaryOutput) {
  ComPtr<IDXGIFactory> factory;
  ASSERT_EQ(CreateDXGIFactory(IID_PPV_ARGS(factory.ReleaseAndGetAddressOf())), S_OK);
  ComPtr<IDXGIAdapter> adapter;
  ASSERT_EQ(factory->EnumAdapters(0, adapter.ReleaseAndGetAddressOf()), S_OK);
  // ReleaseAndGetAddressOf lets go of the adapter held so far. An index past the end then leaves
  // the pointer null, so adapter 0 has to be fetched again below.
  EXPECT_EQ(factory->EnumAdapters(1, adapter.ReleaseAndGetAddressOf()), DXGI_ERROR_NOT_FOUND);
  EXPECT_EQ(adapter.Get(), nullptr);
  ASSERT_EQ(factory->EnumAdapters(0, adapter.ReleaseAndGetAddressOf()), S_OK);
  DXGI_ADAPTER_DESC desc{};
  ASSERT_EQ(adapter->GetDesc(&desc), S_OK);
  EXPECT_FALSE(Name(desc.Description).empty());
  EXPECT_NE(desc.DeviceId, 0u);
  ComPtr<IDXGIOutput> output;
  ASSERT_EQ(adapter->EnumOutputs(0, &output), S_OK);
  DXGI_OUTPUT_DESC outputDesc{};
  ASSERT_EQ(output->GetDesc(&outputDesc), S_OK);
  EXPECT_EQ(Name(outputDesc.DeviceName), u"\\\\.\\DISPLAY1");
  EXPECT_EQ(outputDesc.DesktopCoordinates.left, 0);
  EXPECT_EQ(outputDesc.DesktopCoordinates.top, 0);
  EXPECT_TRUE(outputDesc.AttachedToDesktop);
  EXPECT_EQ(adapter->EnumOutputs(1, output.ReleaseAndGetAddressOf()), DXGI_ERROR_NOT_FOUND);

  ComPtr<IDXGIAdapter> wrongKind;
  void* raw = nullptr;
  // A factory is not an adapter, so the query is refused and the out pointer is null.
  EXPECT_EQ(factory->QueryInterface(__uuidof(IDXGIAdapter), &raw), E_NOINTERFACE);
  EXPECT_EQ(raw, nullptr);
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(factory.As(&unknown), S_OK);
  // The creation function refuses an interface that is not a factory's.
  EXPECT_EQ(CreateDXGIFactory(__uuidof(IDXGIOutput), &raw), E_NOINTERFACE);
}

TEST_F(DxgiTest, ConfiguredAdaptersAndTheOutputOfAWindow) {
  // The third value is what GetDesc reports as DeviceId. Each output row holds a name, then left,
  // top, right and bottom, then whether it is attached. These are edges and not sizes: DISPLAY2
  // runs from 1000 to 2000.
  vxgl::FakeAdapter first{u"Vendor Model 7", 0x10de, 0x1b80, 0, 0, 0, {}};
  first.outputs = {{u"\\\\.\\DISPLAY1", 0, 0, 1000, 800, true},
                   {u"\\\\.\\DISPLAY2", 1000, 0, 2000, 800, true}};
  vxgl::FakeAdapter second = first;  // the same model again, on its own display
  second.outputs = {{u"\\\\.\\DISPLAY3", -800, 0, 0, 600, true}};
  // Its only output is detached and has an empty rectangle, so no window can lie on it.
  vxgl::FakeAdapter detached{u"Headless", 0x8086, 0x3e92, 0, 0, 0, {{u"\\\\.\\DISPLAY4", 0, 0, 0, 0, false}}};
  vxgl::SetAdapters({first, second, detached});

  ComPtr<IDXGIFactory> factory;
  ASSERT_EQ(CreateDXGIFactory(IID_PPV_ARGS(&factory)), S_OK);
  UINT ids[3] = {};
  for (UINT i = 0; i < 3; ++i) {
    ComPtr<IDXGIAdapter> adapter;
    ASSERT_EQ(factory->EnumAdapters(i, &adapter), S_OK);
    DXGI_ADAPTER_DESC desc{};
    adapter->GetDesc(&desc);
    ids[i] = desc.DeviceId;
  }
  // Two cards of one model report the same id, so DeviceId cannot tell adapters apart.
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(ids[2], 0x3e92u);

  struct Case {
    int x, y, width, height;
    std::u16string output;
  } cases[] = {
      {10, 10, 100, 100, u"\\\\.\\DISPLAY1"},    {1200, 100, 100, 100, u"\\\\.\\DISPLAY2"},
      {900, 100, 300, 100, u"\\\\.\\DISPLAY2"},   // spans two outputs, mostly the second
      {-500, 100, 100, 100, u"\\\\.\\DISPLAY3"},  // an output of the second adapter
      {5000, 5000, 100, 100, u"not found"},
  };
  // The window at x 900 with width 300 covers 900 to 1200: 100 pixels on DISPLAY1 and 200 on
  // DISPLAY2, so the second wins. The one at -500 lies within the -800 to 0 of DISPLAY3.
  for (const Case& c : cases) {
    TestWindow window(c.width, c.height);
    // The constructor is given only a size, so the window has to be moved into place before its
    // output is looked up.
    ASSERT_TRUE(MoveWindow(window.hwnd(), c.x, c.y, c.width, c.height, FALSE));
    EXPECT_EQ(containingOutput(window.hwnd()), c.output) << c.x << "," << c.y;
  }
}

TEST_F(DxgiTest, DeviceCreationChecksItsArguments) {
  TestWindow window;
  // BufferDesc stays zeroed throughout. The last call succeeds with it, so the two refusals come
  // only from the SDK version and the window handle.
  DXGI_SWAP_CHAIN_DESC desc{};
  desc.SampleDesc.Count = 1;
  desc.BufferCount = 2;
  desc.OutputWindow = window.hwnd();
  desc.Windowed = TRUE;
  ComPtr<IDXGISwapChain> swapChain;
  ComPtr<ID3D11Device> device;
  D3D_FEATURE_LEVEL level{};
  EXPECT_EQ(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, 6, &desc,
                                          &swapChain, &device, nullptr, nullptr),
            E_INVALIDARG);
  // Stands for a handle that names no window. The valid one is put back before the call that must
  // succeed.
  desc.OutputWindow = reinterpret_cast<HWND>(0x4242);
  EXPECT_EQ(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                          D3D11_SDK_VERSION, &desc, &swapChain, &device, nullptr, nullptr),
            DXGI_ERROR_INVALID_CALL);
  desc.OutputWindow = window.hwnd();
  // No list of feature levels is passed, so the default order applies, which starts at 11_0. The
  // out parameter and the device must report the same level.
  ASSERT_EQ(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                          D3D11_SDK_VERSION, &desc, &swapChain, &device, &level, nullptr),
            S_OK);
  EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);
  EXPECT_EQ(device->GetFeatureLevel(), D3D_FEATURE_LEVEL_11_0);
}

TEST_F(DxgiTest, InjectedFailuresReachTheCaller) {
  TestWindow window;
  // Each name selects the call to fail, and a skip of 0 fails the first use of it.
  struct Case {
    const char* call;
    unsigned skip;
  } cases[] = {
      {"CreateDXGIFactory", 0},
      {"IDXGIFactory::EnumAdapters", 0},
      {"IDXGIAdapter::GetDesc", 0},
      {"IDXGIAdapter::EnumOutputs", 0},
      {"IDXGIOutput::GetDesc", 0},
      {"D3D11CreateDeviceAndSwapChain", 0},
      {"IDXGISwapChain::GetContainingOutput", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    vxgl::FailCall(c.call, static_cast<long>(E_ACCESSDENIED), c.skip);
    HRESULT failed = S_OK;
    // Keeps the first failing code and returns whether the call succeeded, so the && chain below
    // stops there and never uses an interface pointer that was not filled in.
    auto check = [&](HRESULT hr) {
      if (FAILED(hr) && failed == S_OK) failed = hr;
      return SUCCEEDED(hr);
    };
    ComPtr<IDXGIFactory> factory;
    ComPtr<IDXGIAdapter> adapter;
    ComPtr<IDXGIOutput> output;
    DXGI_ADAPTER_DESC adapterDesc{};
    DXGI_OUTPUT_DESC outputDesc{};
    if (check(CreateDXGIFactory(IID_PPV_ARGS(&factory))) && check(factory->EnumAdapters(0, &adapter)) &&
        check(adapter->GetDesc(&adapterDesc)) && check(adapter->EnumOutputs(0, &output)) &&
        check(output->GetDesc(&outputDesc))) {
      // Reached only when the whole chain succeeded, as it does for the last two names. This call
      // uses up their failure, and its result is ignored.
      containingOutput(window.hwnd());
    }
    // Picks the two calls made only inside containingOutput. Their errors never pass through
    // check, so failed stays S_OK and the returned text has to be tested instead.
    if (std::string(c.call).find("D3D11") == 0 ||
        std::string(c.call).find("SwapChain") != std::string::npos) {
      // Arms the failure again, since the call above has consumed it. The text is then "create
      // failed" or "failed", never the display name.
      vxgl::FailCall(c.call, static_cast<long>(E_ACCESSDENIED), c.skip);
      EXPECT_NE(containingOutput(window.hwnd()), u"\\\\.\\DISPLAY1");
    } else {
      EXPECT_EQ(failed, E_ACCESSDENIED);
    }
    // Removes whatever is still armed, so that one case cannot affect the next.
    vxgl::ClearFailures();
  }
}

}  // namespace
