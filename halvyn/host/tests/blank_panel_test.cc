// A first page that draws nothing here (its look comes from a stylesheet), run by imbrast-sim as a new
// user would: once the page has loaded and its frame has stayed transparent, the run ends with one line
// that says what this browser draws, long before the wait for the panel's picture is over.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "plugin_folder.h"
#include "program_run.h"

namespace {

namespace fs = std::filesystem;

// A page timer that fires after this long tells a run that waited for its time-out (20 s) from one that
// ended once the page had loaded.
constexpr const char* kLateTimer =
    "<script>setTimeout(function () { console.log('fifteen seconds after load'); }, 15000);</script>";

TEST(BlankPanel, ALoadedTransparentPageFailsWithWhatThisBrowserDraws) {
  const fs::path folder = fs::temp_directory_path() / ("blank-panel-" + std::to_string(::getpid()));
  struct Case {
    const char* name;
    std::string startPage, defaultPage;
    std::string panel;  // the panel named in the failure; empty for a run that passes
  };
  const std::string painted = "<body style=\"background: #26282c\"></body>";
  const Case cases[] = {
      {"the start page styled by a stylesheet",
       "<!doctype html><html><head><link rel=\"stylesheet\" href=\"style.css\"></head>"
       "<body><h1>Hello</h1>" +
           std::string(kLateTimer) + "</body></html>",
       "", "the application frame's panel (the plug-in's start page)"},
      {"a transparent default page in the provider's panel", painted,
       "<body style=\"background: transparent\"><p>Hello</p>" + std::string(kLateTimer) + "</body>",
       "the provider's panel (its page file://shared/default-page/index.html)"},
      {"a page drawn only as a data-rect region",
       "<body><div style=\"background: #e0e0e0\" data-rect=\"10 10 200 30\">My panel</div></body>", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string program;
    ASSERT_TRUE(LayOutPluginFolder(folder, c.startPage, program));
    std::ofstream(folder / "www" / "style.css") << "body { background: #333 }\n";
    if (!c.defaultPage.empty())
      std::ofstream(folder / "www-shared" / "default-page" / "index.html") << c.defaultPage;
    ProgramRun run = RunProgram("'" + program + "' '" + folder.string() + "'");
    if (c.panel.empty()) {
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_NE(run.output.find(
                    "host: picture of the application frame's panel (the plug-in's start page) saved: "),
                std::string::npos)
          << run.output;
      continue;
    }
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string line = "imbrast-sim: the page in " + c.panel + " paints nothing: its ";
    const size_t at = run.output.find(line);
    ASSERT_NE(at, std::string::npos) << run.output;
    const std::string failure = run.output.substr(at);
    // The last line but FAILED, said once.
    EXPECT_EQ(failure.find('\n'), failure.size() - 8) << failure;
    EXPECT_EQ(failure.substr(failure.size() - 7), "FAILED\n");
    EXPECT_EQ(run.output.find(line, at + 1), std::string::npos) << run.output;
    // Said once the page had loaded and its frame stayed transparent, not at the picture's time-out ...
    EXPECT_NE(failure.find(" frame is fully transparent 3 s after its page loaded; "), std::string::npos)
        << failure;
    EXPECT_EQ(run.output.find("within 20000 ms"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("fifteen seconds after load"), std::string::npos) << run.output;
    // ... with what a page must use instead: a style attribute's background, a data-rect region.
    EXPECT_NE(failure.find("no layout engine: it draws only background colours set in a style attribute"),
              std::string::npos)
        << failure;
    EXPECT_NE(failure.find("<body style=\"background: #333\">"), std::string::npos) << failure;
    EXPECT_NE(failure.find("data-rect=\"10 10 200 30\""), std::string::npos) << failure;
    EXPECT_NE(failure.find("stylesheets, text and images are not drawn"), std::string::npos) << failure;
    EXPECT_NE(run.output.find("helper processes left running: 0\n"), std::string::npos) << run.output;
  }
  fs::remove_all(folder);
}

}  // namespace
