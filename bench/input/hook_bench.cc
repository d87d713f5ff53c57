// The panel message hook's cost per mouse message on the host's main thread: the application frame's
// panel with a 32-rule pointer policy, no page subscribed to operating-system notices, against an
// empty WH_GETMESSAGE hook on the same stand-in queue (the floor). Each message is posted and removed.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "browser_view.h"
#include "browser_view_owner.h"
#include "common/summary.h"
#include "extension_manager.h"
#include "host_session.h"
#include "imbrast/ib_sim.h"
#include "panel_message_hook.h"
#include "plugin_main.h"
#include "plugin_state.h"
#include "settings.h"
#include "velt/velt.h"
#include "win/win_view_support.h"

namespace {

namespace fs = std::filesystem;
namespace sim = imbrast::sim;

// Registers the window class on the first call and remembers the outcome, since registering the
// same name twice would fail. When registration failed it returns null.
const char16_t* PanelClass() {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"HookBenchPanel";
    return RegisterClassW(&wc) != 0;
  }();
  return registered ? u"HookBenchPanel" : nullptr;
}

// A browser view without a browser: it owns a real window, so there is a handle for messages to be
// posted to, and answers the geometry questions with constants. The position and size appear in
// the window's creation, in GetWindowBounds and in ViewToScreen, and must be changed together.
class FrameView : public kst::cef::BrowserView {
 public:
  FrameView() {
    window_ = CreateWindowExW(0, PanelClass(), u"panel", WS_POPUP | WS_VISIBLE, 100, 100, 800, 600, nullptr,
                              nullptr, nullptr, nullptr);
    SetHostedInWidget(0);
    scale = 2.0;
  }
  ~FrameView() override { DestroyWindow(window_); }
  bool SendProcessMessage(CefRefPtr<CefProcessMessage>) override { return true; }
  void* GetWindowHandle() const override { return window_; }
  norvik::Rect<int> GetWindowBounds() const override { return norvik::Rect<int>(100, 100, 800, 600); }
  // Adds the window's origin and applies no scale: view point (10, 20) becomes screen point (110,
  // 120).
  bool ViewToScreen(int x, int y, int& sx, int& sy) override {
    sx = x + 100;
    sy = y + 100;
    return true;
  }
  HWND window() const { return window_; }

 private:
  HWND window_;
  IMPLEMENT_REFCOUNTING(FrameView);
};

class BenchSession : public kst::cef::HostSession {
 public:
  explicit BenchSession(std::shared_ptr<kst::cef::ExtensionManager> r) : registry(std::move(r)) {}
  bool IsActive() const override { return true; }
  std::shared_ptr<kst::cef::ExtensionManager> GetRegistry() const override { return registry; }
  // There is one view at most, so the visitor's result, which would tell whether to go on, is not
  // needed. Before main sets the view, and after it clears it, nothing is visited.
  void ForEachBrowserView(const std::function<bool(kst::cef::BrowserView&)>& visitor) override {
    if (view) visitor(*view);
  }
  void Close() override {}
  std::shared_ptr<kst::cef::ExtensionManager> registry;
  CefRefPtr<FrameView> view;
};

// Keeps the session it hands out, because main needs to reach it later to attach the view.
class BenchFactory : public kst::cef::RuntimeFactory {
 public:
  std::shared_ptr<kst::cef::HostSession> StartHostSession(const kst::cef::RuntimeStartup& s) override {
    session = std::make_shared<BenchSession>(s.registry);
    return session;
  }
  std::shared_ptr<BenchSession> session;
};

// A frame that reports itself active and not suspended and ignores every request to change, so no
// frame work mixes with the hook's cost.
class FrameOwner : public kst::cef::ApplicationFrameOwner {
 public:
  CefRefPtr<kst::cef::BrowserView> GetView() const override { return nullptr; }
  bool IsActive() const override { return true; }
  norvik::Rect<double> GetBounds() const override { return {}; }
  void SetBounds(const norvik::Rect<double>&) override {}
  void Close() override {}
  void Park() override {}
  void Reopen(const std::string&, const norvik::Rect<double>&) override {}
  bool IsSuspended() const override { return false; }
  void SetSuspended(bool) override {}
  void UpdateFrame() override {}
};

class OwnerFactory : public kst::cef::PanelOwnerFactory {
 public:
  std::shared_ptr<kst::cef::ApplicationFrameOwner> CreateApplicationFrame(void*,
                                                                          const std::string&) override {
    return std::make_shared<FrameOwner>();
  }
  std::shared_ptr<kst::cef::BrowserViewOwner> CreatePanel(const kst::cef::PanelOwnerRequest&) override {
    return nullptr;
  }
};

// Global because the hook procedure has no parameter through which the handle could reach it.
HHOOK gFloor = nullptr;
LRESULT CALLBACK EmptyHook(int code, WPARAM wParam, LPARAM lParam) {
  return CallNextHookEx(gFloor, code, wParam, lParam);
}

HWND gWindow = nullptr;

// The timed body both benchmarks share, so their difference comes from the installed hook. A
// WH_GETMESSAGE hook runs inside PeekMessageW, when the message is taken off the queue. Each pass
// posts one message and removes one, which keeps the queue from growing.
void PostAndRemove(benchmark::State& state) {
  MSG msg;
  int i = 0;
  for (auto _ : state) {
    // The x coordinate runs from 10 to 265 and starts over: i = 255 gives 265, i = 256 gives 10
    // again. The position therefore changes with every message.
    PostMessageW(gWindow, WM_MOUSEMOVE, 0, MAKELPARAM(10 + (i & 255), 20));
    PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
    benchmark::DoNotOptimize(msg);
    ++i;
  }
}

double gFloorSeconds = 0, gHookSeconds = 0;

void BM_EmptyHook(benchmark::State& state) {
  // Installed for this thread only, and removed before the function ends, so the floor and the
  // panel hook are not active together.
  gFloor = SetWindowsHookExW(WH_GETMESSAGE, EmptyHook, nullptr, GetCurrentThreadId());
  PostAndRemove(state);
  UnhookWindowsHookEx(gFloor);
}

void BM_PanelMessageHook(benchmark::State& state) {
  // The procedure is set before the hook is acquired, and the release after the loop pairs with
  // the acquire.
  kst::cef::SetPanelHookProcedure(kst::cef::PanelMessageHook);
  kst::cef::AcquirePanelMessageHook();
  PostAndRemove(state);
  kst::cef::ReleasePanelMessageHook();
}

class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // The adjusted time is per iteration in the benchmark's own unit. Both benchmarks keep the
      // default of nanoseconds, hence 1e-9; giving one a Unit() would require another factor here.
      const double seconds = r.GetAdjustedRealTime() * 1e-9;
      if (r.benchmark_name().find("BM_EmptyHook") == 0) gFloorSeconds = seconds;
      if (r.benchmark_name().find("BM_PanelMessageHook") == 0) gHookSeconds = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

BENCHMARK(BM_EmptyHook);
BENCHMARK(BM_PanelMessageHook);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  sim::Reset();
  velt::sim::Reset();
  // The process id keeps runs that happen at the same time out of each other's folder, which is
  // deleted at the end.
  const fs::path folder = fs::temp_directory_path() / ("hook-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::ofstream(folder / "icudtl.dat") << "ICU data file";
  kst::SetPluginFolderForTest(folder.string() + "/");
  kst::ResetSettingsForTest();
  auto runtime = std::make_shared<BenchFactory>();
  kst::cef::SetRuntimeFactory(runtime);
  kst::cef::SetPanelOwnerFactory(std::make_shared<OwnerFactory>());
  int pluginRef = 0;
  IBPluginMessage message{1, &pluginRef, 0, sim::BasicSuite()};
  // Stays 1 unless the benchmarks were actually run, so a failed startup, a missing session or an
  // inactive panel shows in the exit status.
  int status = 1;
  if (PluginMain("KJ Interface", "Startup", &message) == 0) {
    sim::RunIdle();
    reinterpret_cast<int32_t (*)(int32_t)>(sim::UI().callbacks.entries[0])(2);
    kst::cef::EnsureRuntime();
    // The session exists only if the runtime was started through BenchFactory. Without it there is
    // nothing to attach the view to.
    if (runtime->session && kst::HasActiveMainFramePanel()) {
      runtime->session->view = new FrameView;
      gWindow = runtime->session->view->window();
      // 32 move rules over areas the moves never reach, so every rule is tried for every move.
      std::vector<kst::cef::PointerPolicyRule> rules;
      // The areas start at x = 1000 and the last, for i = 31, at 1310, each 10 wide and 10 high
      // from y = 0, while the moves stay at x = 265 or less and y = 20.
      for (int i = 0; i < 32; ++i)
        rules.emplace_back(6, false, 0, true, norvik::Rect<double>(1000 + i * 10.0, 0, 10, 10), 1);
      runtime->session->view->SetPointerEventPropagationPolicy(rules);
      runtime->session->view->SetPointerPropagationMode(2);
      Reporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter);
      // Protects the division: the floor is still 0 if a filter left its benchmark out.
      if (gFloorSeconds > 0)
        bench::SummaryRow("hook cost per mouse message", bench::Duration(gHookSeconds),
                          bench::Duration(gFloorSeconds), gHookSeconds / gFloorSeconds,
                          "within 1 us of the floor");
      // The session lets go of the view before the plugin is shut down.
      runtime->session->view = nullptr;
      status = 0;
    }
    PluginMain("KJ Interface", "Shutdown", &message);
  }
  kst::cef::SetRuntimeFactory(nullptr);
  kst::cef::SetPanelOwnerFactory(nullptr);
  fs::remove_all(folder);
  benchmark::Shutdown();
  return status;
}
