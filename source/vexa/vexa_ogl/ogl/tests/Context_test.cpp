// Contexts on Mesa: windowed, offscreen, wrapped and bootstrap kinds, their managers, share
// groups, pixel formats, the hidden window, the current-context scope and the display devices.
#include <gtest/gtest.h>

#include <vxgl_testing.h>
#include <win32_standin.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/InternalException.h"
#include "vexa_ogl/InternalWindow.h"
#include "vexa_ogl/extensionator/ExtensionManager.h"
#include "vexa_ogl/extensionator/tests/GLWindow.h"
#include "vexa_ogl/ogl/BufferFormat.h"
#include "vexa_ogl/ogl/ContextOffscreen.h"
#include "vexa_ogl/ogl/ContextWindowed.h"
#include "vexa_ogl/ogl/ContextWrapped.h"
#include "vexa_ogl/ogl/ScopedContextWrapper.h"

extern "C" {
// Display lists belong to the objects that contexts in one share group have in common, so the
// tests use a list made in one context and looked up in another as proof of real sharing,
// independent of the library's own bookkeeping.
unsigned int glGenLists(int range);
unsigned char glIsList(unsigned int list);
void glDeleteLists(unsigned int list, int range);
}

namespace {

using namespace Vexa::OGL;
using Vexa::OGL::testing::GLWindow;

// Turns the outcome of a call into text that can be compared. A LogicalException gives its message
// and a normal return gives the marker "(no exception)", so success can be expected in the same
// way as a failure; exceptions of other types pass through to the test framework.
std::string Message(const std::function<void()>& call) {
  try {
    call();
  } catch (const Vexa::LogicalException& e) {
    return e.message();
  }
  return "(no exception)";
}

// A plain window of the Win32 stand-in for windowed contexts.
class HostWindow {
 public:
  // The window class is registered once per process through the static local, and later windows
  // reuse it, since registering the same name again would fail. Position and size are parameters
  // because the display tests decide by them which output a window belongs to.
  explicit HostWindow(int x = 10, int y = 10, int width = 64, int height = 64) {
    static const ATOM atom = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = DefWindowProcW;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = u"VexaContextTestWindow";
      return RegisterClassExW(&wc);
    }();
    EXPECT_NE(atom, 0);
    hwnd_ = CreateWindowExW(0, u"VexaContextTestWindow", u"", WS_OVERLAPPEDWINDOW, x, y, width, height,
                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  // The tests declare the window before the context that draws to it, so reverse destruction order
  // removes the context first and the window is still there at that time.
  ~HostWindow() { DestroyWindow(hwnd_); }
  HWND hwnd() const { return hwnd_; }

 private:
  HWND hwnd_;
};

// Exposes the protected members the tests drive directly.
class Windowed : public ContextWindowed {
 public:
  using Context::destroyContext;
  using Context::UnregisterShareContext;
  using ContextWindowed::ContextWindowed;
};

class ContextTest : public ::testing::Test {
 protected:
  // Runs also after a test that stopped at a failed ASSERT, so nothing leaks into the next one.
  // Injected failures are cleared first, because a refused wglMakeCurrent would otherwise keep the
  // last line from releasing the context.
  void TearDown() override {
    vxgl::ClearFailures();
    vxgl::ResetHidden();
    wglMakeCurrent(nullptr, nullptr);
  }
  const BufferFormat rgba8_{BufferFormat::FORMAT_RGBA8_D24S8};
};

TEST_F(ContextTest, EveryKindRegistersWithItsDevicesManagerAndLeavesTheCurrentContext) {
  HostWindow host;
  // Leaving the current context alone has two meanings, keeping none and keeping the caller's, so
  // the whole body runs once for each.
  for (const bool callerHasContext : {false, true}) {
    SCOPED_TRACE(callerHasContext);
    std::unique_ptr<GLWindow> caller;
    if (callerHasContext) caller = std::make_unique<GLWindow>();
    const HGLRC before = wglGetCurrentContext();

    Windowed windowed(host.hwnd(), rgba8_, Context::BUFFERING_DOUBLE, Context::MULTISAMPLING_NONE, nullptr);
    EXPECT_EQ(wglGetCurrentContext(), before);
    ContextOffscreen offscreen(&windowed);
    EXPECT_EQ(wglGetCurrentContext(), before);

    // The same manager has to come back whether it is looked up by rendering context or by context
    // object, and the offscreen context shares it because both are on the same device.
    ExtensionManager* manager = ExtensionManager::Instance(windowed.renderContext());
    EXPECT_FALSE(manager->supportedExtensions().empty());
    EXPECT_EQ(ExtensionManager::Instance(offscreen.renderContext()), manager);
    EXPECT_EQ(ExtensionManager::Instance(&windowed), manager);
    EXPECT_EQ(offscreen.displayDeviceKey().adapterDeviceId, windowed.displayDeviceKey().adapterDeviceId);
    EXPECT_EQ(windowed.displayDeviceKey().displayDeviceName, "\\\\.\\DISPLAY1");

    // Capability queries on a library context answer from the manager built on Mesa.
    windowed.makeCurrent();
    // Without an argument the manager is found through the current context, which is why the
    // windowed one was made current first.
    EXPECT_EQ(ExtensionManager::Instance(), manager);
    EXPECT_TRUE(ExtensionManager::Instance()->supportsClampToEdge());
    EXPECT_GT(ExtensionManager::Instance()->numberOfTextureUnits(), 1u);
    EXPECT_TRUE(Context::SupportsVerticalRetraceControl());
    windowed.enableSyncToVerticalRetrace(true);
    windowed.swapBuffers();
    // The caller's context, or none, is put back before the contexts of this pass are destroyed,
    // so neither of them is current when it goes.
    if (caller)
      caller->makeCurrent();
    else
      wglMakeCurrent(nullptr, nullptr);
  }
  wglMakeCurrent(nullptr, nullptr);
  // The static query also has an answer when no context is current: it reports false and does not
  // throw.
  EXPECT_FALSE(Context::SupportsVerticalRetraceControl());
}

TEST_F(ContextTest, ASharedContextSeesItsGroupsDisplayListsAndJoinsTheGroup) {
  HostWindow host;
  Windowed windowed(host.hwnd(), rgba8_, Context::BUFFERING_DOUBLE, Context::MULTISAMPLING_NONE, nullptr);
  ContextOffscreen shared(&windowed);
  // This context is given nothing to share with and serves as the counterexample: same device and
  // same kind as the shared one, but a group of its own.
  ContextOffscreen alone;

  windowed.makeCurrent();
  // glGenLists creates an empty list right away, so glIsList can find it without any drawing being
  // recorded.
  const unsigned int list = glGenLists(1);
  shared.makeCurrent();
  EXPECT_TRUE(glIsList(list));
  EXPECT_TRUE(windowed.isSharingWithCurrentContext());
  EXPECT_TRUE(shared.isSharingWithCurrentContext());
  // The question is put to each object about whichever context is current, here the shared one, so
  // the two members of its group say yes and the lone one says no.
  EXPECT_FALSE(alone.isSharingWithCurrentContext());
  alone.makeCurrent();
  EXPECT_FALSE(glIsList(list));
  EXPECT_FALSE(windowed.isSharingWithCurrentContext());
  // glDeleteLists acts on the current context, so a member of the group that owns the list has to
  // be current again.
  windowed.makeCurrent();
  glDeleteLists(list, 1);

  // A context that left its group shares with nothing, also not with itself.
  Windowed::UnregisterShareContext(&windowed);
  EXPECT_FALSE(windowed.isSharingWithCurrentContext());
  // With nothing current there is no group to compare with, so a context that is still registered
  // also answers false.
  wglMakeCurrent(nullptr, nullptr);
  EXPECT_FALSE(shared.isSharingWithCurrentContext());
}

TEST_F(ContextTest, WrappedContextsJoinTheGroupTheyShareWithAndStayRegistered) {
  HostWindow host;
  Windowed windowed(host.hwnd(), rgba8_, Context::BUFFERING_DOUBLE, Context::MULTISAMPLING_NONE, nullptr);
  windowed.makeCurrent();
  {
    ContextWrapped wrapped;  // the current context: the windowed one
    EXPECT_EQ(wrapped.displayDeviceKey().adapterDeviceId, windowed.displayDeviceKey().adapterDeviceId);
    EXPECT_TRUE(wrapped.isSharingWithCurrentContext());
  }
  // The wrapper has been destroyed by now, and the context it wrapped is still current because the
  // wrapper does not own it.
  EXPECT_EQ(wglGetCurrentContext(), windowed.renderContext());

  // A host's own context on its own window: registered with the window's device manager, in a
  // group of its own, and left current, alive and registered when the wrapper goes.
  GLWindow foreign;
  HostWindow foreignWindow;
  {
    ContextWrapped wrapped(foreign.dc(), foreign.context(), foreignWindow.hwnd());
    EXPECT_EQ(ExtensionManager::Instance(foreign.context()), ExtensionManager::Instance(&windowed));
    // Creating the foreign GLWindow left its context current, so both questions are about the
    // foreign group: its wrapper belongs to it and the windowed context does not.
    EXPECT_TRUE(wrapped.isSharingWithCurrentContext());
    EXPECT_FALSE(windowed.isSharingWithCurrentContext());
  }
  EXPECT_EQ(wglGetCurrentContext(), foreign.context());
  EXPECT_EQ(ExtensionManager::Instance(foreign.context()), ExtensionManager::Instance(&windowed));

  wglMakeCurrent(nullptr, nullptr);
  // The default constructor takes what is current, and with nothing current the missing device
  // context is reported first. The next call passes a valid device context and a null rendering
  // context to reach the second check.
  EXPECT_EQ(Message([] { ContextWrapped wrapped; }), "ContextWrapped::ctor invalid device");
  EXPECT_EQ(Message([&] { ContextWrapped wrapped(foreign.dc(), nullptr, nullptr); }),
            "ContextWrapped::ctor invalid rendering context");
}

TEST_F(ContextTest, PixelFormatsFollowTheRequest) {
  HostWindow host;
  {
    // Floating point takes the extended path, with nothing current: a temporary window and
    // context exist only during the choice, and the format is chosen for the target window.
    const int windows = win32_standin::CountThreadWindows();
    Windowed windowed(host.hwnd(), BufferFormat(BufferFormat::FORMAT_RGBA16F_D24), Context::BUFFERING_DOUBLE,
                      Context::MULTISAMPLING_NONE, nullptr);
    // The temporary window is gone again: the count taken before construction equals the count
    // after it.
    EXPECT_EQ(win32_standin::CountThreadWindows(), windows);
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    int r, g, b, a, stencil, depth;
    // The depths are read back from the created context, so 16 bits of red show that the floating
    // point format was really set and not replaced by an 8 bit one.
    windowed.getBitDepths(&r, &g, &b, &a, &stencil, &depth);
    EXPECT_EQ(r, 16);
    EXPECT_EQ(a, 16);
    EXPECT_EQ(depth, 24);
  }
  // Windows lets the pixel format of a window be set only once, and host already has one, so this
  // request gets a fresh window.
  HostWindow second;
  // Multisampling together with single buffering is refused with an exception; the buffering mode
  // is not silently changed to suit.
  EXPECT_EQ(Message([&] {
              Windowed w(second.hwnd(), rgba8_, Context::BUFFERING_SINGLE,
                         static_cast<Context::Multisampling>(4), nullptr);
            }),
            "Double buffering required with multisampling.");
}

TEST_F(ContextTest, CreationAsksForA30ContextBeforeALegacyOne) {
  HostWindow host;
  // Building a manager itself needs wglCreateContext, as ABootstrapWithoutAContextSaysSo shows, so
  // it has to happen before that call is refused below.
  ContextOffscreen first;  // the device's manager exists from here on
  const struct {
    const char* refused;
    long error;
  } cases[] = {{"wglCreateContext", ERROR_INVALID_PIXEL_FORMAT},
               {"wglCreateContextAttribsARB", ERROR_INVALID_OPERATION}};
  // Each pass refuses one of the two creation calls and still expects a context, so either call
  // has to be enough without the other.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    HostWindow window;
    vxgl::FailCall(c.refused, c.error, 0, 0);
    EXPECT_EQ(Message([&] {
                Windowed w(window.hwnd(), rgba8_, Context::BUFFERING_DOUBLE, Context::MULTISAMPLING_NONE,
                           nullptr);
                EXPECT_NE(w.renderContext(), nullptr);
              }),
              "(no exception)");
    // Cleared in every pass, otherwise the second one would run with both creation calls refused
    // and could not succeed.
    vxgl::ClearFailures();
  }
}

TEST_F(ContextTest, FailedCreationsReportTheirOwnCause) {
  HostWindow host;
  ContextOffscreen first;  // the device's manager exists from here on
  {
    // No context at all: the failed creation is reported, not a share that never happened.
    HostWindow window;
    // Both ways of creating a context are refused. Passing &first as the context to share with
    // matters, because a sharing step tried with a null context would fail too and could hide the
    // first cause.
    vxgl::FailCall("wglCreateContextAttribsARB", ERROR_INVALID_OPERATION, 0, 0);
    vxgl::FailCall("wglCreateContext", ERROR_INVALID_PIXEL_FORMAT, 0, 0);
    EXPECT_EQ(Message([&] {
                Windowed w(window.hwnd(), rgba8_, Context::BUFFERING_DOUBLE, Context::MULTISAMPLING_NONE,
                           &first);
              }),
              "Context::createRenderingContext Can't create rendering context");
    vxgl::ClearFailures();
  }
  {
    // A context that cannot be made current: the caller learns that, not how the cleanup went.
    GLWindow caller;
    HostWindow window;
    // Injected only after the caller's window exists, since creating that window makes its context
    // current and needs the same call to work.
    vxgl::FailCall("wglMakeCurrent", ERROR_INVALID_OPERATION, 0, 0);
    const std::string message = Message([&] {
      Windowed w(window.hwnd(), rgba8_, Context::BUFFERING_DOUBLE, Context::MULTISAMPLING_NONE, nullptr);
    });
    vxgl::ClearFailures();
    // rfind with position 0 finds the text only at the very start, so this tests the beginning of
    // the message and leaves any detail after it open.
    EXPECT_EQ(message.rfind("Context::can't make this context current", 0), 0u) << message;
    EXPECT_EQ(wglGetCurrentContext(), caller.context());
  }
}

TEST_F(ContextTest, ABootstrapWithoutAContextSaysSo) {
  DisplayDeviceKey key;
  // The key starts as that of a real display and only its vendor is changed, so it is new to the
  // managers while the rest still describes an existing adapter.
  ASSERT_TRUE(Context::DisplayDevice(0, key));
  key.adapterVendorId = "bootstrap";  // a device no manager exists for yet
  const int windows = win32_standin::CountThreadWindows();
  // Refusing this one call is enough here: the attribute based creation function has to be looked
  // up through a current context, and a bootstrap is what supplies the first one.
  vxgl::FailCall("wglCreateContext", ERROR_INVALID_PIXEL_FORMAT, 0, 0);
  const std::string message = Message([&] { ExtensionManager::Instance(key); });
  vxgl::ClearFailures();
  // Error 2000 is ERROR_INVALID_PIXEL_FORMAT, the code injected above, so the message keeps the
  // cause of the failed creation and not a later error from the cleanup.
  EXPECT_EQ(message, "ContextBootstrap::ctor can't create rendering context. Windows error 2000");
  EXPECT_EQ(win32_standin::CountThreadWindows(), windows);
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  // Asking again with the same key succeeds, so the failed attempt left no half built manager
  // behind under it.
  EXPECT_FALSE(ExtensionManager::Instance(key)->supportedExtensions().empty());  // builds once it can
}

TEST_F(ContextTest, DestroyingTwiceDeletesOnce) {
  HostWindow host;
  Windowed windowed(host.hwnd(), rgba8_, Context::BUFFERING_DOUBLE, Context::MULTISAMPLING_NONE, nullptr);
  // The context is taken out of its share group and its manager before it is destroyed, so neither
  // keeps a reference to a rendering context that no longer exists.
  Windowed::UnregisterShareContext(&windowed);
  ExtensionManager::UnRegisterContext(windowed);
  // Counted after the registrations are undone, so the difference of one below comes from
  // destroyContext alone.
  const int live = vxgl::LiveContexts();
  windowed.destroyContext();
  // The handle is null after the first call, and that is how a second call can tell there is
  // nothing to delete.
  EXPECT_EQ(windowed.renderContext(), nullptr);
  EXPECT_EQ(vxgl::LiveContexts(), live - 1);
  windowed.destroyContext();  // nothing left to delete
  EXPECT_EQ(vxgl::LiveContexts(), live - 1);
}

TEST_F(ContextTest, BufferFormatsByNumber) {
  const BufferFormat f(BufferFormat::FORMAT_RGBA8_D24S8);
  EXPECT_EQ(f.redBits(), 8u);
  EXPECT_EQ(f.alphaBits(), 8u);
  EXPECT_EQ(f.stencilBits(), 8u);
  EXPECT_EQ(f.depthBits(), 24u);
  EXPECT_FALSE(f.floatingPointColor());
  const BufferFormat alt(BufferFormat::FORMAT_RGBA16F_ALT_D24);
  const BufferFormat plain(BufferFormat::FORMAT_RGBA16F_D24);
  // The two 16 bit floating point variants are compared with each other, so they have to agree in
  // red and depth bits whatever those numbers are.
  EXPECT_EQ(alt.redBits(), plain.redBits());
  EXPECT_EQ(alt.depthBits(), plain.depthBits());
  EXPECT_TRUE(alt.floatingPointColor());
  const BufferFormat r32(BufferFormat::FORMAT_R32F_D24S8);
  // A single channel format: all 32 colour bits are red and green has none, while depth and
  // stencil are counted separately.
  EXPECT_EQ(r32.redBits(), 32u);
  EXPECT_EQ(r32.greenBits(), 0u);
  EXPECT_EQ(r32.stencilBits(), 8u);
  // One number above the known formats and one below zero, so a check of the upper bound alone
  // would not be enough.
  for (int bad : {24, -1}) {
    EXPECT_EQ(Message([&] { BufferFormat b(static_cast<BufferFormat::PredefinedFormat>(bad)); }),
              "Trying to construct an buffer-format not recognized by this method");
  }
}

TEST_F(ContextTest, HiddenWindowsHaveTheirOwnClassesAndLeaveNoneBehind) {
  // Both cells are alive at once. The class name is built from the address of the cell, so two
  // windows never compete for one class.
  InternalWindowCell a, b;
  CreateInternalWindow(&a, 0, 0);
  CreateInternalWindow(&b, 0, 0);
  RECT client{};
  GetClientRect(a.hwnd, &client);
  // A requested size of 0 by 0 still gives a client area of 8 by 8.
  EXPECT_EQ(client.right, 8);
  EXPECT_EQ(client.bottom, 8);
  DestroyInternalWindow(&a);
  DestroyInternalWindow(&b);
  char name[64];
  // Rebuilds the class name of the first cell, "OpenGL" followed by its address, in order to ask
  // Windows whether that class is still registered.
  std::snprintf(name, sizeof(name), "OpenGL%p", static_cast<void*>(&a));
  const std::u16string wide(name, name + std::char_traits<char>::length(name));
  WNDCLASSEXW info{};
  // GetClassInfoExW needs the structure size filled in; without it the call could fail for that
  // reason and the check below would pass without proving anything.
  info.cbSize = sizeof(info);
  EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), wide.c_str(), &info));

  // A window that cannot be made takes its class with it: the next attempt registers it anew.
  win32_standin::FailWindowCreations(1);
  EXPECT_EQ(Message([&] { CreateInternalWindow(&a, 0, 0); }), "Unable to create window");
  EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), wide.c_str(), &info));
  // The same cell means the same class name, so this registration would fail if the attempt before
  // had left its class behind.
  CreateInternalWindow(&a, 0, 0);
  DestroyInternalWindow(&a);

  win32_standin::FailWindowCreations(1);
  // An offscreen context makes a hidden window of its own, so the same injected failure has to
  // reach its caller with the window count unchanged.
  const int windows = win32_standin::CountThreadWindows();
  EXPECT_EQ(Message([] { ContextOffscreen offscreen; }), "Unable to create window");
  EXPECT_EQ(win32_standin::CountThreadWindows(), windows);
}

TEST_F(ContextTest, ScopedContextWrapperRestoresWhatWasCurrent) {
  GLWindow one;
  // Creating a GLWindow makes its context current, so it is released here to give the scope an
  // empty state to save.
  wglMakeCurrent(nullptr, nullptr);
  {
    ScopedContextWrapper scope;
    one.makeCurrent();
  }
  EXPECT_EQ(wglGetCurrentContext(), nullptr);

  auto doomed = std::make_unique<GLWindow>();
  GLWindow other;
  // The window created last took over as current, so doomed has to be made current again to become
  // the context that the scope saves.
  doomed->makeCurrent();
  {
    ScopedContextWrapper scope;
    other.makeCurrent();
    doomed.reset();  // the saved context is gone: restoring fails quietly
  }
  // Since the saved context could not be restored, the one made current inside the scope simply
  // stays, and no exception leaves the destructor.
  EXPECT_EQ(wglGetCurrentContext(), other.context());
  ReleaseOGLContext();
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  // A second release with nothing current has to be harmless.
  ReleaseOGLContext();
}

// ---- threads --------------------------------------------------------------------------------

TEST(ContextThreads, TwoThreadsAskingForANewDeviceGetOneManager) {
  DisplayDeviceKey key;
  ASSERT_TRUE(Context::DisplayDevice(0, key));
  key.adapterVendorId = "racing";  // a device no manager exists for yet
  // Each thread writes only its own slot, and the slots are read after both joins, so the test
  // needs no lock of its own.
  ExtensionManager* seen[2] = {nullptr, nullptr};
  std::thread a([&] { seen[0] = ExtensionManager::Instance(key); });
  std::thread b([&] { seen[1] = ExtensionManager::Instance(key); });
  a.join();
  b.join();
  // Two null pointers would also be equal, so the first result has to be a real manager before the
  // comparison means anything.
  ASSERT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[0], seen[1]);
}

// ---- display devices (own process: the primary display is looked up once) ------------------

vxgl::FakeAdapter Adapter(const char16_t* description, UINT vendor, UINT device,
                          std::vector<vxgl::FakeOutput> outputs) {
  // Each output is listed as name, left, top, right, bottom and whether it is attached to the
  // desktop; an adapter may carry several.
  vxgl::FakeAdapter adapter;
  adapter.description = description;
  adapter.vendorId = vendor;
  adapter.deviceId = device;
  adapter.outputs = std::move(outputs);
  return adapter;
}

TEST(DisplayDevices, KeysManagersAndWindowsFollowTheAdapters) {
  // The first three outputs lie side by side from x = -1920 to 3840, with the origin in the middle
  // one. The fourth is not attached to the desktop and must not be counted.
  vxgl::SetAdapters({
      Adapter(u"Left Card", 0x10DE, 7000, {{u"\\\\.\\DISPLAY1", -1920, 0, 0, 1080, true}}),
      Adapter(u"Left Card", 0x10DE, 7000, {{u"\\\\.\\DISPLAY2", 0, 0, 1920, 1080, true}}),
      Adapter(u"Spare Card", 0x1002, 7000, {{u"\\\\.\\DISPLAY3", 1920, 0, 3840, 1080, true}}),
      Adapter(u"Headless", 0x8086, 42, {{u"\\\\.\\DISPLAY9", 0, 2000, 100, 2100, false}}),
  });
  EXPECT_EQ(Context::NumDisplayDevice(), 3u);
  DisplayDeviceKey keys[3];
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Context::DisplayDevice(i, keys[i]));
  EXPECT_EQ(keys[0].displayDeviceName, "\\\\.\\DISPLAY1");
  // The numeric device id 7000 appears in the key as decimal text.
  EXPECT_EQ(keys[1].adapterDeviceId, "7000");
  DisplayDeviceKey untouched("a", "b", "c");
  EXPECT_FALSE(Context::DisplayDevice(3, untouched));  // no output on the desktop
  EXPECT_FALSE(Context::DisplayDevice(9, untouched));
  // A failed lookup leaves the caller's key as it was, both for the detached output and for an
  // index past the end.
  EXPECT_EQ(untouched.adapterDescription, "b");

  // One model, one manager; another vendor's adapter with the same device id has its own.
  EXPECT_EQ(ExtensionManager::Instance(keys[0]), ExtensionManager::Instance(keys[1]));
  EXPECT_NE(ExtensionManager::Instance(keys[0]), ExtensionManager::Instance(keys[2]));

  // The primary display is the output at the desktop origin, here the second adapter's.
  {
    ContextOffscreen offscreen;
    EXPECT_EQ(offscreen.displayDeviceKey().displayDeviceName, "\\\\.\\DISPLAY2");
  }

  // A window spanning two outputs belongs to the one showing most of it.
  HostWindow spanning(1800, 100, 400, 300);
  // The window covers x from 1800 to 2200. That puts 120 pixels on DISPLAY2, which ends at 1920,
  // and 280 on DISPLAY3, so the third output wins although the window starts on the second.
  Windowed windowed(spanning.hwnd(), BufferFormat(BufferFormat::FORMAT_RGBA8), Context::BUFFERING_DOUBLE,
                    Context::MULTISAMPLING_NONE, nullptr);
  EXPECT_EQ(windowed.displayDeviceKey().displayDeviceName, "\\\\.\\DISPLAY3");
  EXPECT_EQ(ExtensionManager::Instance(windowed.renderContext()), ExtensionManager::Instance(keys[2]));

  // A device no adapter describes cannot be bootstrapped.
  EXPECT_EQ(Message([] { ContextOffscreen c(DisplayDeviceKey("x", "No Such Card", "1", "1")); }),
            "Adapter not found");
  // These tests have no fixture to tidy up after them, so the adapters are put back by hand.
  vxgl::ResetAdapters();
}

TEST(DisplayDevices, WglEntryPointsBelongToEachManager) {
  // Both adapters share the description and the device id and differ only in the vendor, which is
  // enough to give them separate managers.
  vxgl::SetAdapters({Adapter(u"Card", 0x10DE, 100, {{u"\\\\.\\DISPLAY1", 0, 0, 1920, 1080, true}}),
                     Adapter(u"Card", 0x1002, 100, {{u"\\\\.\\DISPLAY2", 1920, 0, 3840, 1080, true}})});
  DisplayDeviceKey first, second;
  ASSERT_TRUE(Context::DisplayDevice(0, first));
  ASSERT_TRUE(Context::DisplayDevice(1, second));
  // The extension is hidden only while the first manager is built. A manager looks up its
  // extensions and entry points at that time, so the two end up with different answers in one
  // process.
  vxgl::HideWglExtension("WGL_EXT_swap_control");
  ExtensionManager* without = ExtensionManager::Instance(first);
  vxgl::ResetHidden();
  ExtensionManager* with = ExtensionManager::Instance(second);
  EXPECT_FALSE(without->isSupported(WGL_EXT_SWAP_CONTROL));
  EXPECT_EQ(without->wglEntryPoints().swapIntervalEXT, nullptr);
  EXPECT_TRUE(with->isSupported(WGL_EXT_SWAP_CONTROL));
  EXPECT_NE(with->wglEntryPoints().swapIntervalEXT, nullptr);

  // At (100, 100) the window lies on DISPLAY1, so its context belongs to the manager that was
  // built without swap control.
  HostWindow window(100, 100);
  Windowed windowed(window.hwnd(), BufferFormat(BufferFormat::FORMAT_RGBA8), Context::BUFFERING_DOUBLE,
                    Context::MULTISAMPLING_NONE, nullptr);
  windowed.makeCurrent();
  // The extension is visible again by now, yet the call is refused, because the context goes by
  // its own manager and not by what another one found.
  EXPECT_EQ(Message([&] { windowed.enableSyncToVerticalRetrace(true); }),
            "ContextWindowed::enableSyncToVerticalRetrace unsupported feature");
  wglMakeCurrent(nullptr, nullptr);
  vxgl::ResetAdapters();
}

}  // namespace
