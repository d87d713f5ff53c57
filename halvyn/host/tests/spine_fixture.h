// The plug-in's code linked into the test program, entered through PluginMain with the simulated
// host's basic suite; test views and owners stand in for the browser engine's.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "browser_view_owner.h"
#include "extension_manager.h"
#include "host_session.h"
#include "imbrast/ib_sim.h"
#include "message_budget.h"
#include "plugin_main.h"
#include "settings.h"
#include "velt/velt.h"

namespace spine_test {

namespace sim = imbrast::sim;

// The host's generic failure code, as PluginMain and the provider suite return it.
inline constexpr int32_t kFbar = 0x66626172;

class TestView : public kst::cef::BrowserView {
 public:
  // Refuses what the runtime refuses (a message over its budget), and the next |refuseSends| messages.
  bool SendProcessMessage(CefRefPtr<CefProcessMessage> message) override {
    if (refuseSends > 0 || !kst::cef::FitsMessageLimit(kst::cef::MeasureMessage(message))) {
      if (refuseSends > 0) --refuseSends;
      ++refused;
      return false;
    }
    sent.push_back(message);
    return true;
  }
  std::vector<CefRefPtr<CefProcessMessage>> sent;
  int refuseSends = 0;
  int refused = 0;
  IMPLEMENT_REFCOUNTING(TestView);
};

class TestOwner : public kst::cef::ApplicationFrameOwner {
 public:
  explicit TestOwner(bool withView) : view_(withView ? new TestView : nullptr) {}
  CefRefPtr<kst::cef::BrowserView> GetView() const override { return view_.get(); }
  bool IsActive() const override { return active; }
  norvik::Rect<double> GetBounds() const override { return bounds; }
  void SetBounds(const norvik::Rect<double>& b) override { bounds = b; }
  void Close() override {
    active = false;
    ++closes;
  }
  void Park() override {
    active = false;
    ++parks;
  }
  void Reopen(const std::string& url, const norvik::Rect<double>& b) override {
    active = true;
    bounds = b;
    reopenedWith = url;
  }
  bool IsSuspended() const override { return suspended; }
  void SetSuspended(bool s) override { suspended = s; }
  void UpdateFrame() override {}
  TestView* view() const { return view_.get(); }

  bool active = true, suspended = false;
  int closes = 0, parks = 0;
  norvik::Rect<double> bounds;
  std::string reopenedWith;

 private:
  CefRefPtr<TestView> view_;
};

class TestOwnerFactory : public kst::cef::PanelOwnerFactory {
 public:
  std::shared_ptr<kst::cef::ApplicationFrameOwner> CreateApplicationFrame(void*,
                                                                          const std::string& url) override {
    frameUrl = url;
    frame = std::make_shared<TestOwner>(true);
    return frame;
  }
  std::shared_ptr<kst::cef::BrowserViewOwner> CreatePanel(
      const kst::cef::PanelOwnerRequest& request) override {
    if (request.kind != 0 && request.kind != 1) return nullptr;
    requests.push_back(request);
    auto owner = std::make_shared<TestOwner>(withViews);
    owners.push_back(owner);
    return owner;
  }
  bool withViews = true;
  std::string frameUrl;
  std::shared_ptr<TestOwner> frame;
  std::vector<kst::cef::PanelOwnerRequest> requests;
  std::vector<std::shared_ptr<TestOwner>> owners;
};

class SpineTest : public ::testing::Test {
 public:
  void SetUp() override {
    sim::Reset();
    velt::sim::Reset();
    folder_ = std::filesystem::temp_directory_path() /
              ("spine-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    WriteFile("icudtl.dat", "ICU data file");
    kst::SetPluginFolderForTest(folder_.string() + "/");
    kst::ResetSettingsForTest();
    factory_ = std::make_shared<TestOwnerFactory>();
    kst::cef::SetPanelOwnerFactory(factory_);
    kst::cef::SetRuntimeFactory(nullptr);
    message_ = IBPluginMessage{1, &pluginRef_, 0, sim::BasicSuite()};
  }
  void TearDown() override {
    Call("Shutdown");
    kst::cef::SetPanelOwnerFactory(nullptr);
    std::filesystem::remove_all(folder_);
  }

  int32_t Call(const char* selector, const char* caller = "KJ Interface") {
    return PluginMain(caller, selector, &message_);
  }
  void WriteFile(const std::string& name, const std::string& text) {
    std::filesystem::create_directories((folder_ / name).parent_path());
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  // The host's queued window messages dispatched until none is left; returns how many.
  static int Drain() {
    MSG msg;
    int n = 0;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&msg);
      ++n;
    }
    return n;
  }
  // Start-up, the first idle turn and a runtime start: commands may run from here on.
  void StartAndRun() {
    ASSERT_EQ(Call("Startup"), 0);
    sim::RunIdle();
    HostCallback<int32_t (*)(int32_t)>(0)(2);
    kst::cef::EnsureRuntime();
  }
  // True while a pass of the command queue that reached its time bound (a test thread descheduled
  // mid-pass is enough) leaves the rest for the host's next turn.
  static bool QueueAwaitsTurn() {
    std::shared_ptr<kst::cef::ExtensionManager> registry = kst::cef::GetActiveRegistry();
    return registry && registry->IsYielding();
  }
  // An idle turn, and more while the command queue awaits one: every queued request has then run.
  static void RunIdleTurns() {
    do sim::RunIdle();
    while (QueueAwaitsTurn());
  }
  template <typename F>
  F HostCallback(int entry) {
    return reinterpret_cast<F>(sim::UI().callbacks.entries[entry]);
  }
  static size_t Count(const std::string& suite, int slot, const std::string& detail = "") {
    size_t n = 0;
    for (auto& c : sim::CallLog())
      n += c.suite == suite && c.slot == slot && (detail.empty() || c.detail == detail);
    return n;
  }

  std::filesystem::path folder_;
  std::shared_ptr<TestOwnerFactory> factory_;
  int pluginRef_ = 0;
  IBPluginMessage message_{};
};

}  // namespace spine_test
