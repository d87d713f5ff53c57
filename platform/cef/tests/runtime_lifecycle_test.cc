// The runtime's life in one process: unusable settings refused, the command line offered to the
// application, browsers left open at shutdown reported, and no second start-up after a shutdown.
#include <gtest/gtest.h>

#include "cef_app.h"
#include "cef_client.h"
#include "cef_task.h"
#include "standin/cef_runtime_testing.h"

namespace {

// Drives the runtime through refused start-ups, one real start, a shutdown with a browser still
// open and a refused restart, then checks the exit codes for several process types. The
// application object records what its callback was given, and a failure handler gathers the broken
// rules that the runtime reports. The steps of the first test depend on their order, since
// start-up can succeed only once per process.
class App : public CefApp {
 public:
  void OnBeforeCommandLineProcessing(const CefString& type, CefRefPtr<CefCommandLine> command_line) override {
    ++calls;
    process_type = type;
    writable = !command_line->IsReadOnly();
    command_line->AppendSwitch("from-app");
  }
  int calls = 0;
  // Starts at a marker, so that a value set by the callback can be told from none.
  std::string process_type = "unset";
  bool writable = false;
  IMPLEMENT_REFCOUNTING(App);
};

TEST(RuntimeLifecycle, StartsOnceAndChecksShutdown) {
  std::vector<std::string> failures;
  cef_standin::SetCheckFailureHandler([&](const std::string& text) { failures.push_back(text); });
  CefRefPtr<App> app = new App();
  CefSettings settings;
  for (const char* path : {"", "/nonexistent/helper"}) {
    SCOPED_TRACE(path);
    settings.browser_subprocess_path = path;
    EXPECT_FALSE(CefInitialize(CefMainArgs(), settings, app.get(), nullptr));
  }
  EXPECT_EQ(app->calls, 2);
  EXPECT_TRUE(app->writable);
  EXPECT_EQ(app->process_type, "");
  EXPECT_EQ(failures, std::vector<std::string>()) << "unusable settings are an answer, not a broken rule";

  settings.browser_subprocess_path = TEST_RENDERER_PATH;
  // The two refused attempts have not used up the one allowed start.
  ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, app.get(), nullptr));
  EXPECT_TRUE(CefCommandLine::GetGlobalCommandLine()->HasSwitch("from-app"));
  EXPECT_TRUE(CefCurrentlyOn(TID_UI));

  CefWindowInfo info;
  info.SetAsWindowless(nullptr, false);
  auto browser = CefBrowserHost::CreateBrowserSync(info, nullptr, "", CefBrowserSettings(), nullptr);
  ASSERT_TRUE(browser);
  EXPECT_EQ(cef_standin::CountOpenBrowsers(), 1);
  // With a browser left open, shutdown reports one failure and still ends the UI thread's service.
  CefShutdown();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("still open"), std::string::npos);
  EXPECT_FALSE(CefCurrentlyOn(TID_UI));
  EXPECT_FALSE(CefPostTask(TID_UI, nullptr));

  EXPECT_FALSE(CefInitialize(CefMainArgs(), settings, app.get(), nullptr));
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_NE(failures[1].find("second time"), std::string::npos);
  // The handler refers to the local |failures|, so it has to be removed before that vector is
  // destroyed.
  cef_standin::SetCheckFailureHandler(nullptr);
}

TEST(RuntimeLifecycle, ExecuteProcessAnswersByProcessType) {
  struct Case {
    std::vector<const char*> argv;
    int code;
  };
  // -1 means that this is no child process and the caller carries on as the browser process; the
  // others are exit codes, here 1 for a renderer given no further arguments.
  const Case cases[] = {
      {{"prog"}, -1}, {{"prog", "--type=gpu-process"}, 0}, {{"prog", "--type=renderer"}, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.size());
    std::vector<char*> argv;
    for (auto* a : c.argv) argv.push_back(const_cast<char*>(a));
    EXPECT_EQ(CefExecuteProcess(CefMainArgs(static_cast<int>(argv.size()), argv.data()), nullptr, nullptr),
              c.code);
  }
}

}  // namespace
