// The panel drop target against a host drop target, and deletions handed to the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "test_browser_view.h"
#include "win/main_thread_release.h"
#include "win/panel_drop_target.h"
#include "win/win32_browser_view.h"

namespace win_test {
namespace {

using kst::cef::PanelDropTarget;

// Puts the panel's drop target between a real window and a host target that counts its calls, so a
// test sees both the effect handed back and whether the host was asked. The host target is reached
// through a source function that the fixture installs and takes away again. The counters are not
// reset within a test, so later expectations include earlier calls. The last two tests stand
// apart: one follows a deletion from another thread into this thread's message loop, the other
// checks that showing and hiding an off-screen view reaches its browser.
class HostTarget : public IDropTarget {
 public:
  HRESULT WINAPI QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The counts are fixed because the object is a member of the fixture: no release may delete it.
  ULONG WINAPI AddRef() override { return 2; }
  ULONG WINAPI Release() override { return 1; }
  HRESULT WINAPI DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    ++enters;
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT WINAPI DragOver(DWORD, POINTL, DWORD* effect) override {
    ++overs;
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT WINAPI DragLeave() override {
    ++leaves;
    return S_OK;
  }
  HRESULT WINAPI Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    ++drops;
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  int enters = 0, overs = 0, leaves = 0, drops = 0;
};

// Content on the left half of a 100 by 100 window at (200, 200).
class Panel : public kst::cef::DropTargetPanel {
 public:
  Panel() {
    window = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 200, 200, 100, 100, nullptr, nullptr,
                             nullptr, nullptr);
  }
  ~Panel() override { DestroyWindow(window); }
  HWND GetDropWindow() const override { return window; }
  bool IsHostedInWidget() const override { return hostedInWidget; }
  bool HitsContent(POINT client) const override { return client.x < 50; }
  HWND window;
  bool hostedInWidget = false;
};

class DropTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // hostPresent is read when the source is called, so a test can take the host away midway by
    // clearing it.
    PanelDropTarget::SetHostTargetSource([this] { return hostPresent ? &host : nullptr; });
  }
  // The source captures the fixture, so it must be replaced before the fixture is destroyed.
  void TearDown() override { PanelDropTarget::SetHostTargetSource(nullptr); }
  HostTarget host;
  bool hostPresent = true;
};

// Screen points. Less the window's left edge of 200 they are client x 10, inside the content's 50,
// and client x 80, outside it.
constexpr POINTL kOnContent{210, 250}, kOnTransparent{280, 250};

TEST_F(DropTargetTest, OpaqueContentShowsNoEffectAndNeverReachesTheHost) {
  Panel panel;
  auto* target = new PanelDropTarget(&panel);
  // Starts as a copy, so the "none" expected below can only have been written by the target.
  DWORD effect = DROPEFFECT_COPY;
  EXPECT_EQ(target->DragOver(0, kOnContent, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(host.overs, 0);
  EXPECT_EQ(target->DragOver(0, kOnTransparent, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(host.overs, 1);

  EXPECT_EQ(target->DragEnter(nullptr, 0, kOnContent, &effect), S_OK);  // the host hears the enter
  EXPECT_EQ(host.enters, 1);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));

  EXPECT_EQ(target->Drop(nullptr, 0, kOnContent, &effect), S_OK);  // a drop on content is a leave
  EXPECT_EQ(host.drops, 0);
  // This leave closes the enter the host counted above; without it the host would still believe a
  // drag is over it.
  EXPECT_EQ(host.leaves, 1);
  EXPECT_EQ(target->Drop(nullptr, 0, kOnTransparent, &effect), S_OK);
  EXPECT_EQ(host.drops, 1);
  target->Release();
}

TEST_F(DropTargetTest, MissingEffectOrHostTargetAndInterfaceQueries) {
  Panel panel;
  auto* target = new PanelDropTarget(&panel);
  // The host target is still present here, so the null effect alone causes the refusals.
  EXPECT_EQ(target->DragEnter(nullptr, 0, kOnContent, nullptr), E_INVALIDARG);
  EXPECT_EQ(target->DragOver(0, kOnContent, nullptr), E_INVALIDARG);
  EXPECT_EQ(target->Drop(nullptr, 0, kOnContent, nullptr), E_INVALIDARG);
  hostPresent = false;
  DWORD effect = 0;
  // The point is on content, which gives S_OK while there is a host target; without one, E_NOTIMPL
  // is the answer even there.
  EXPECT_EQ(target->DragOver(0, kOnContent, &effect), E_NOTIMPL);
  EXPECT_EQ(target->DragLeave(), E_NOTIMPL);

  // Not null beforehand, so the null checked below was written by the refused query.
  void* out = &effect;
  EXPECT_EQ(target->QueryInterface(IID_IDataObject, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(target->QueryInterface(IID_IDropTarget, nullptr), E_INVALIDARG);
  ASSERT_EQ(target->QueryInterface(IID_IDropTarget, &out), S_OK);
  EXPECT_EQ(out, static_cast<IDropTarget*>(target));
  // The target starts with one reference and the successful query added a second, so one is left.
  EXPECT_EQ(target->Release(), 1u);
  panel.hostedInWidget = true;
  // This refusal adds no reference, which is why the next release reaches 0.
  EXPECT_EQ(target->QueryInterface(IID_IUnknown, &out), E_NOTIMPL);
  EXPECT_EQ(target->Release(), 0u);
}

TEST_F(DropTargetTest, ATargetOutlivingItsPanelNoLongerReachesIt) {
  auto panel = std::make_unique<Panel>();
  auto* target = new PanelDropTarget(panel.get());
  ASSERT_EQ(RegisterDragDrop(panel->window, target), S_OK);
  target->Release();  // the registration holds it now
  IDropTarget* registered = nullptr;
  registered = static_cast<IDropTarget*>(target);
  // Revoking gives up the registration's reference, so the test needs its own to keep the target
  // for the call below.
  registered->AddRef();
  ASSERT_EQ(RevokeDragDrop(panel->window), S_OK);
  // The target was given a bare pointer, so it must be told before the panel is destroyed.
  target->ForgetPanel();
  panel.reset();
  DWORD effect = 0;
  EXPECT_EQ(registered->DragOver(0, kOnContent, &effect), S_OK);  // as over a transparent spot
  EXPECT_EQ(host.overs, 1);
  registered->Release();
}

TEST(MainThreadReleaseTest, ALastReleaseOnAnotherThreadDeletesOnTheMainThread) {
  kst::cef::MainThreadRelease::Prepare();
  std::atomic<DWORD> deletedOn{0};
  std::thread([&] { kst::cef::MainThreadRelease::Run([&] { deletedOn = GetCurrentThreadId(); }); }).join();
  // The thread has been joined, so 0 means the deletion is still waiting, not that the thread was
  // slow.
  EXPECT_EQ(deletedOn.load(), 0u);
  // The deletion waits as a message, so it runs only when this thread pumps its queue.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_EQ(deletedOn.load(), GetCurrentThreadId());
  kst::cef::MainThreadRelease::Run([&] { deletedOn = 7; });  // at once on the main thread
  EXPECT_EQ(deletedOn.load(), 7u);
}

// An off-screen panel's browser stops painting while the panel is hidden, and paints again when shown.
TEST(OffscreenVisibility, AHiddenOffscreenPanelsBrowserIsToldItIsHidden) {
  // Created without WS_VISIBLE, so the visibility check below proves that SetVisible showed the
  // window too.
  HWND window = CreateWindowExW(WS_EX_LAYERED, u"Static", u"", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr,
                                nullptr, nullptr);
  CefRefPtr<view_test::FakeBrowser> browser = new view_test::FakeBrowser(true);
  CefRefPtr<kst::cef::Win32BrowserView> view = kst::cef::Win32BrowserView::Create(
      browser.get(), std::weak_ptr<kst::cef::BrowserViewOwner>(), window, 2, "about:panel", 1.0);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->IsOffscreen());
  view->SetVisible(true);
  EXPECT_EQ(browser->calls, (std::vector<std::string>{"hidden 0"}));
  EXPECT_TRUE(IsWindowVisible(window));
  view->SetVisible(false);
  EXPECT_EQ(browser->calls, (std::vector<std::string>{"hidden 0", "hidden 1"}));
  view = nullptr;
  DestroyWindow(window);
}

}  // namespace
}  // namespace win_test
