// The browser engine started once per test program with the real helper, which finds the plug-in's pages
// beside its own path, copied into a plug-in folder of the program's own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "cef_app.h"

namespace helper_engine {

inline std::string UrlOf(const std::filesystem::path& path) { return "file://" + path.string(); }

inline void Write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// The browser side with no handlers of its own.
class BrowserApp : public CefApp, public CefBrowserProcessHandler {
 public:
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  IMPLEMENT_REFCOUNTING(BrowserApp);
};

template <class App>
class Environment : public ::testing::Environment {
 public:
  explicit Environment(std::filesystem::path root) : root_(std::move(root)) {}

  void SetUp() override {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "plugin" / "www");
    std::filesystem::copy_file(HALVYN_HELPER, root_ / "plugin" / "Vantrel Halvyn Helper");
    app_ = new App();
    CefSettings settings;
    settings.browser_subprocess_path = (root_ / "plugin" / "Vantrel Halvyn Helper").string();
    settings.external_message_pump = 1;
    settings.no_sandbox = 1;
    ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, app_.get(), nullptr));
  }
  void TearDown() override {
    CefShutdown();
    app_ = nullptr;
    std::filesystem::remove_all(root_);
  }

 private:
  std::filesystem::path root_;
  CefRefPtr<App> app_;
};

}  // namespace helper_engine
