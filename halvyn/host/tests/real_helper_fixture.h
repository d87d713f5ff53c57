// A started plug-in on the real browser engine with the helper as its renderer, for tests that drive
// pages end to end; the engine starts once per process, so each such test runs as a ctest entry of its own.
#pragma once

#include <win32_standin_system.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cef_runtime.h"
#include "client_handler.h"
#include "panel_view.h"
#include "spine_fixture.h"
#include "standin/cef_runtime_testing.h"

namespace spine_test {

class RealHelperTest : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    kst::cef::InstallCefRuntime();
    cef_standin::SetCheckFailureHandler([this](const std::string& text) { failures_.push_back(text); });
    const std::filesystem::path helper = folder_ / "Vantrel Halvyn Helper";
    std::error_code error;
    std::filesystem::create_hard_link(HALVYN_HELPER, helper, error);
    if (error) std::filesystem::copy_file(HALVYN_HELPER, helper);
    sim::UI().folders[5] = (folder_ / "logs").string();
    std::filesystem::create_directories(folder_ / "logs");
  }
  void TearDown() override {
    SpineTest::TearDown();
    kst::cef::SetRuntimeFactory(nullptr);
    EXPECT_EQ(kst::cef::OpenBrowserCount(), 0u);
    cef_standin::SetCheckFailureHandler(nullptr);
    win32_standin::ResetClipboard();
    for (const std::string& failure : failures_) ADD_FAILURE() << failure;
  }

  // Lets the engine, the main thread's messages and the plug-in's idle tasks run until the condition
  // holds (a real time bound).
  template <typename F>
  bool PumpUntil(F condition, int milliseconds = 30000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      cef_standin::WaitForUiWorkForTesting(20);
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      kst::RunIdleTasks();
    }
    return true;
  }
  std::string ConsoleLog() {
    std::ifstream in(folder_ / "logs" / "console.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool Logged(const std::string& line) { return ConsoleLog().find(line + "\n") != std::string::npos; }
  kst::cef::PanelView* FrameView() {
    auto frame = kst::cef::GetClientHandler() ? kst::cef::GetClientHandler()->FirstBrowserView() : nullptr;
    return static_cast<kst::cef::PanelView*>(frame.get());
  }

  std::vector<std::string> failures_;
};

}  // namespace spine_test
