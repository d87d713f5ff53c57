// The input handling inside the Windows view: a real Win32BrowserView on a stand-in window runs the
// panel window procedure, honours only the mouse downs it asked for itself, and its shared hook runs
// the routing and always passes messages on.
#include "panel_window_glue.h"

#include <stdexcept>
#include <thread>

#include "cef_pump.h"
#include "input_fixture.h"
#include "input_propagation.h"
#include "norvik/os_event.h"
#include "norvik/tooltip_manager.h"
#include "process_messages.h"
#include "panel_message_hook.h"
#include "panel_test_support.h"
#include "win/win32_browser_view.h"
#include "win/win_view_support.h"

namespace input_test {
namespace {

using kst::cef::Win32BrowserView;

void DispatchAll() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

class Glue : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    kst::cef::InstallPanelInput();
    browser_ = new RecordingBrowser(false);
    // Left of and above the primary monitor, at scale 2.
    window_ = CreateWindowExW(0, PanelClass(), u"panel", WS_POPUP | WS_VISIBLE, -1500, -300, 400, 300,
                              nullptr, nullptr, nullptr, nullptr);
    view_ = Win32BrowserView::Create(browser_.get(), std::weak_ptr<kst::cef::BrowserViewOwner>(), window_, 0,
                                     "about:panel", 2.0);
    ASSERT_TRUE(view_);
    view_->SetHostedInWidget(0);  // the application frame's panel
    session().views.push_back(view_.get());
  }
  void TearDown() override {
    session().views.clear();
    if (view_) view_->MarkClosed();
    view_ = nullptr;
    DispatchAll();  // the view's release runs on the main thread's queue
    if (IsWindow(window_)) DestroyWindow(window_);
    Win32BrowserView::SetWindowProcedure(nullptr);
    kst::cef::SetPanelHookProcedure(nullptr);
    InputTest::TearDown();
  }
  CefRefPtr<RecordingBrowser> browser_;
  HWND window_ = nullptr;
  CefRefPtr<Win32BrowserView> view_;
};

TEST_F(Glue, ThePanelWindowRunsTheWindowProcedure) {
  SendMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, Words(41, 21));
  ASSERT_EQ(browser_->clicks.size(), 1u);
  EXPECT_EQ(browser_->clicks[0].event.x, 20);
  EXPECT_EQ(browser_->clicks[0].event.y, 10);
  EXPECT_EQ(GetCapture(), window_);
  SendMessageW(window_, WM_LBUTTONUP, 0, Words(41, 21));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(SendMessageW(window_, WM_ERASEBKGND, 0, 0), 1);
  // Painting validates the window.
  InvalidateRect(window_, nullptr, FALSE);
  EXPECT_EQ(SendMessageW(window_, WM_PAINT, 0, 0), 0);
  EXPECT_FALSE(GetUpdateRect(window_, nullptr, FALSE));
  // A hosted panel never activates on a click; this thread owns the foreground window.
  view_->SetHostedInWidget(1);
  SetForegroundWindow(window_);
  EXPECT_EQ(SendMessageW(window_, WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATE);
  view_->SetHostedInWidget(0);
  // The view counts as in its window procedure exactly while a message is handled.
  EXPECT_FALSE(view_->IsInWindowProcedure());
}

TEST_F(Glue, OnlyTheMouseDownsTheViewAskedForReachTheHost) {
  // Posted by anyone else: refused.
  PostMessageW(window_, kst::cef::SynthesizeMouseDownMessage(), 1, Words(5, 5));
  DispatchAll();
  EXPECT_TRUE(sim::UI().synthesizedMouseDowns.empty());

  // The view's own request: the DIP point on the screen at scale 2, left of and above the primary.
  view_->SynthesizeMouseDown(norvik::Point<double>(10, 5), 1);
  DispatchAll();
  ASSERT_EQ(sim::UI().synthesizedMouseDowns.size(), 1u);
  EXPECT_EQ(sim::UI().synthesizedMouseDowns[0], "1:-1480,-290:1");
  EXPECT_EQ(view_->GetSynthesizingMouseDown(), 0);
  // Honoured once: a copy posted again is refused.
  PostMessageW(window_, kst::cef::SynthesizeMouseDownMessage(), 1, Words(-1480, -290));
  DispatchAll();
  EXPECT_EQ(sim::UI().synthesizedMouseDowns.size(), 1u);
}

// Another program's window comes to the front and goes: the panel's window hears the application lose
// and regain activation from the system itself, and turns it into the tooltips' state and the page's notice.
TEST_F(Glue, TheApplicationsActivationReachesTheTooltipsAndThePage) {
  view_->SetNotifier("notifierGroupOS", true);
  SetForegroundWindow(window_);
  DispatchAll();
  browser_->sent.clear();
  // What the activation notices said, in order (the focus has notices of its own).
  auto activations = [&] {
    std::vector<bool> out;
    for (auto& m : browser_->sent) {
      CefRefPtr<CefListValue> list = m->GetArgumentList();
      if (std::string(m->GetName()) == "kstInvokeNotifier" && std::string(list->GetString(2)) == "activationChanged")
        out.push_back(list->GetDictionary(3)->GetBool("becameActive"));
    }
    browser_->sent.clear();
    return out;
  };
  norvik::TooltipManager& tooltips = norvik::TooltipManager::Get();
  auto tooltipWanted = [&] {
    tooltips.ShowTooltip("tip", norvik::Point<int>(-1450, -250));
    const bool pending = tooltips.GetState() != norvik::TooltipManager::idle;
    tooltips.Hide(true);
    return pending;
  };
  ASSERT_TRUE(tooltipWanted());

  HANDLE shown = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE close = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread other([&] {
    HWND front = CreateWindowExW(0, PanelClass(), u"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                 nullptr, nullptr);
    SetEvent(shown);
    WaitForSingleObject(close, INFINITE);
    DestroyWindow(front);
  });
  // A failed check still lets the thread end.
  struct Ending {
    std::thread& thread;
    HANDLE close, shown;
    ~Ending() {
      SetEvent(close);
      if (thread.joinable()) thread.join();
      CloseHandle(close);
      CloseHandle(shown);
    }
  } ending{other, close, shown};
  WaitForSingleObject(shown, INFINITE);
  DispatchAll();
  EXPECT_EQ(activations(), std::vector<bool>{false});
  EXPECT_FALSE(tooltipWanted());

  SetEvent(close);
  other.join();
  DispatchAll();
  EXPECT_EQ(GetForegroundWindow(), window_);
  EXPECT_EQ(activations(), std::vector<bool>{true});
  EXPECT_TRUE(tooltipWanted());
}

// The page posts a click with Alt held; the host synthesises it as the user's keys and button. Read in
// order, the button comes with Alt down, so a policy for Alt-clicks hands it to the host.
TEST_F(Glue, AClickThePagePostsWithAltIsAnAltClickToThePolicy) {
  std::vector<kst::cef::PointerPolicyRule> rules{kst::cef::PointerPolicyRule(
      norvik::OSEvent::leftMouseDown, true, norvik::modifierAlt, false, {}, kst::cef::kPropagateToHost)};
  view_->SetPointerEventPropagationPolicy(rules);
  view_->SetPointerPropagationMode(2);  // the whole panel takes the pointer, drawn or not
  SetForegroundWindow(window_);
  DispatchAll();
  browser_->clicks.clear();
  const int handed = sim::UI().handledMessages;

  HostCallback<int32_t (*)(int32_t)>(0)(3);  // the editor is up: requests run
  CefRefPtr<CefProcessMessage> request = CefProcessMessage::Create("osPostEvent");
  CefRefPtr<CefListValue> arguments = request->GetArgumentList();
  arguments->SetInt(0, 7);
  CefRefPtr<CefDictionaryValue> event = CefDictionaryValue::Create();
  event->SetInt("eventKind", norvik::OSEvent::leftMouseDown);
  CefRefPtr<CefListValue> location = CefListValue::Create();
  location->SetInt(0, 20);
  location->SetInt(1, 10);
  event->SetList("location", location);
  event->SetInt("modifiers", 4);  // alt
  arguments->SetDictionary(1, event);
  arguments->SetDictionary(2, CefDictionaryValue::Create());
  kst::cef::DispatchRequestMessage(*session().registry, view_.get(), request);
  sim::RunIdle();  // the queued request runs
  DispatchAll();

  ASSERT_EQ(sim::UI().synthesizedMouseDowns.size(), 1u);
  EXPECT_EQ(sim::UI().synthesizedMouseDowns[0], "1:-1460,-280:4");
  EXPECT_GT(sim::UI().handledMessages, handed);
  for (const RecordingBrowser::Click& click : browser_->clicks) EXPECT_TRUE(click.up);
  EXPECT_GE(GetKeyState(VK_MENU), 0);  // released after the click
  EXPECT_GE(GetAsyncKeyState(VK_LBUTTON), 0);
}

// Shown, a panel's window is to be painted whole: its first WM_PAINT comes from the system and the panel
// window procedure paints it.
TEST_F(Glue, AShownPanelWindowGetsItsFirstPaint) {
  ShowWindow(window_, SW_HIDE);
  DispatchAll();
  EXPECT_FALSE(GetUpdateRect(window_, nullptr, FALSE));
  view_->SetVisible(true);
  ASSERT_TRUE(IsWindowVisible(window_));
  RECT update{};
  ASSERT_TRUE(GetUpdateRect(window_, &update, FALSE));
  EXPECT_EQ(update.right, 400);
  EXPECT_EQ(update.bottom, 300);
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, window_, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  DispatchAll();
  EXPECT_FALSE(GetUpdateRect(window_, nullptr, FALSE));
  EXPECT_FALSE(PeekMessageW(&msg, window_, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

TEST_F(Glue, AResizeInsideAPumpDoesNotWait) {
  win32_standin::UseManualClock();
  const ULONGLONG before = GetTickCount64();
  session().work = [&] { view_->WasResized(); };
  kst::cef::PumpCef(1, 0);
  session().work = nullptr;
  EXPECT_EQ(GetTickCount64(), before);
  win32_standin::UseSystemClock();
}

int gNextHookCalls = 0;
HHOOK gNextHook = nullptr;
LRESULT CALLBACK CountingHook(int code, WPARAM wParam, LPARAM lParam) {
  ++gNextHookCalls;
  return CallNextHookEx(gNextHook, code, wParam, lParam);
}

TEST_F(Glue, TheSharedHookRoutesAndAlwaysPassesTheMessageOn) {
  gNextHookCalls = 0;
  gNextHook = SetWindowsHookExW(WH_GETMESSAGE, CountingHook, nullptr, GetCurrentThreadId());
  ASSERT_NE(kst::cef::GetPanelMessageHook(), nullptr);
  // The view's hook was there first; a new panel hook goes before the counting one.
  kst::cef::ReleasePanelMessageHook();
  kst::cef::AcquirePanelMessageHook();

  // Mode "to the host": the removed message goes to the host, and what the window gets is nothing.
  view_->SetPointerPropagationMode(1);
  PostMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, Words(4, 4));
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_NULL));
  EXPECT_EQ(sim::UI().handledMessages, 1);
  EXPECT_EQ(gNextHookCalls, 1);

  // Routing that throws still passes the message on.
  CefRefPtr<BrokenView> broken = new BrokenView(RECT{-1500, -300, -1100, 0}, 1.0, 0);
  broken->SetPointerPropagationMode(2);
  session().views = {broken.get()};
  PostMessageW(broken->window(), WM_MOUSEMOVE, 0, Words(5, 5));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_MOUSEMOVE));
  EXPECT_EQ(gNextHookCalls, 2);
  UnhookWindowsHookEx(gNextHook);
}

TEST(PanelWindowSearch, WindowFromPointLooksThroughThePanelAndRestoresItsStyle) {
  HWND below = CreateWindowExW(0, PanelClass(), u"below", WS_POPUP | WS_VISIBLE, -400, -300, 200, 200,
                               nullptr, nullptr, nullptr, nullptr);
  HWND panel = CreateWindowExW(WS_EX_TOOLWINDOW, PanelClass(), u"panel", WS_POPUP | WS_VISIBLE, -400, -300,
                               100, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(WindowFromPoint(POINT{-350, -250}), panel);
  EXPECT_EQ(kst::cef::WindowFromPointExcluding(panel, POINT{-350, -250}), below);
  EXPECT_EQ(GetWindowLongPtrW(panel, GWL_EXSTYLE), WS_EX_TOOLWINDOW);
  EXPECT_EQ(kst::cef::WindowFromPointExcluding(panel, POINT{-150, -250}), nullptr);
  DestroyWindow(panel);
  DestroyWindow(below);
}

}  // namespace
}  // namespace input_test
