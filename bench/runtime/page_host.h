// The plug-in on the real engine with its helper, in a fresh folder, with the application frame's page
// loaded, and the host's loop as the editor runs it (messages, idle turns) while a page works. The loop
// keeps the longest time one of its turns spent in messages and idle calls: how long the host waited
// for its main thread back.
#pragma once

#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cef_runtime.h"
#include "client_handler.h"
#include "imbrast/ib_sim.h"
#include "panel_view.h"
#include "plugin_main.h"
#include "settings.h"
#include "standin/cef_runtime_testing.h"
#include "velt/velt.h"

namespace bench {

class PageHost {
 public:
  // Starts the plug-in in a fresh folder named after |name|, with |helper| beside it and |page| as the
  // application frame's page; false when it did not start or made no view.
  bool StartPlugin(const std::string& name, const char* helper, const std::string& page) {
    namespace fs = std::filesystem;
    namespace sim = imbrast::sim;
    sim::Reset();
    velt::sim::Reset();
    folder_ = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "www");
    fs::create_directories(folder_ / "logs");
    std::ofstream(folder_ / "icudtl.dat") << "ICU data file";
    std::ofstream(folder_ / "www" / "index.html") << page;
    std::error_code error;
    fs::create_hard_link(helper, folder_ / "Vantrel Halvyn Helper", error);
    if (error) fs::copy_file(helper, folder_ / "Vantrel Halvyn Helper");
    sim::UI().folders[5] = (folder_ / "logs").string();
    kst::SetPluginFolderForTest(folder_.string() + "/");
    kst::ResetSettingsForTest();
    kst::cef::InstallCefRuntime();
    message_ = IBPluginMessage{1, &pluginRef_, 0, sim::BasicSuite()};
    if (PluginMain("KJ Interface", "Startup", &message_) != 0) return false;
    sim::RunIdle();
    reinterpret_cast<int32_t (*)(int32_t)>(sim::UI().callbacks.entries[0])(2);
    auto handler = kst::cef::GetClientHandler();
    view_ = handler ? static_cast<kst::cef::PanelView*>(handler->FirstBrowserView().get()) : nullptr;
    return view_ != nullptr;
  }
  // The plug-in started with a page that says when it is up, and a panel of the host's own open, so
  // that commands run.
  bool Start(const std::string& name, const char* helper) {
    if (!StartPlugin(name, helper,
                     "<!doctype html><title>" + name + "</title><script>console.log('page up')</script>"))
      return false;
    if (!RunUntilConsole("page up", 60)) return false;
    // Commands run while the host has a panel of the plug-in open: the host opens one of its own.
    using CreatePanelProc = int32_t (*)(const char*, void*, double, double, double, double, double, void*, void*,
                                        int32_t*, uint8_t, void*, uint8_t);
    auto create = reinterpret_cast<CreatePanelProc>(imbrast::sim::UI().callbacks.entries[10]);
    return create && create("", nullptr, 0, 0, 200, 100, 1.0, nullptr, nullptr, &panel_, 1, nullptr, 0) == 0;
  }
  void Stop() {
    PluginMain("KJ Interface", "Shutdown", &message_);
    kst::cef::SetRuntimeFactory(nullptr);
    std::filesystem::remove_all(folder_);
  }

  const std::filesystem::path& Folder() const { return folder_; }
  kst::cef::PanelView* View() const { return view_; }
  void Run(const std::string& script) { view_->GetBrowser()->GetMainFrame()->ExecuteJavaScript(script, "", 0); }

  // The host's loop until the pages' console log holds |text|, at most |seconds|.
  bool RunUntilConsole(const std::string& text, int seconds) {
    namespace fs = std::filesystem;
    longestTurn_ = {};
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const fs::path log = folder_ / "logs" / "console.log";
    using Clock = std::chrono::steady_clock;
    for (;;) {
      const Clock::time_point turn = Clock::now();
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      const Clock::time_point idle = Clock::now();
      imbrast::sim::RunIdle();
      const double seconds = std::chrono::duration<double>(Clock::now() - turn).count();
      if (seconds > longestTurn_.seconds)
        longestTurn_ = {seconds, std::chrono::duration<double>(idle - turn).count()};
      struct stat st {};
      if (::stat(log.c_str(), &st) == 0 && st.st_size != seen_) {
        seen_ = st.st_size;
        std::ifstream in(log);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (all.find(text) != std::string::npos) return true;
      }
      if (std::chrono::steady_clock::now() > end) return false;
      cef_standin::WaitForUiWorkForTesting(1);
    }
  }
  // The longest turn of the last RunUntilConsole: its messages and its idle call, in seconds.
  struct Turn {
    double seconds = 0;
    double inMessages = 0;  // the part before the idle call
  };
  Turn LongestTurn() const { return longestTurn_; }

 private:
  std::filesystem::path folder_;
  int pluginRef_ = 0;
  IBPluginMessage message_{};
  kst::cef::PanelView* view_ = nullptr;
  int32_t panel_ = 0;
  off_t seen_ = -1;
  Turn longestTurn_;
};

}  // namespace bench
