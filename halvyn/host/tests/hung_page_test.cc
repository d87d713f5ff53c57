// A page whose script does not return, run by imbrast-sim as a new user would: the run ends with one line
// naming the page and the time --help states, long before the run's own time is up, whether the loop
// runs in the first script or starts from a timer after the page sat idle for longer than that time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "plugin_folder.h"
#include "program_run.h"

namespace {

namespace fs = std::filesystem;

// The seconds `imbrast-sim --help` states for a script that does not return; 0 when it states none.
int StatedSeconds(const std::string& program) {
  const std::string help = RunProgram("'" + program + "' --help").output;
  const std::string words = "script has not returned for ";
  const size_t at = help.find(words);
  return at == std::string::npos ? 0 : std::atoi(help.c_str() + at + words.size());
}

TEST(HungPage, EndsTheRunWithOneLineNamingThePage) {
  const fs::path folder = fs::temp_directory_path() / ("hung-page-" + std::to_string(::getpid()));
  std::string program;
  ASSERT_TRUE(LayOutPluginFolder(folder, "", program));
  const int seconds = StatedSeconds(program);
  ASSERT_GT(seconds, 0) << "--help states the time";
  struct Case {
    const char* name;
    std::string script;
  };
  const Case cases[] = {
      {"a loop in the first script", "console.log('looping at load'); while (true) {}"},
      // The page idles past the time first: a page that waits is no page that hangs.
      {"a loop started from a timer",
       "setTimeout(function () { console.log('looping from a timer'); for (;;) {} }, " +
           std::to_string(seconds * 1000 + 1500) + ");"},
  };
  const std::string page = "file://" + (folder / "www" / "index.html").string();
  const std::string line =
      "imbrast-sim: the page's script has not returned for " + std::to_string(seconds) + " s: " + page + "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(LayOutPluginFolder(
        folder, "<html><body style=\"background: #26282c\"></body><script>" + c.script + "</script>",
        program));
    // Without the watch the host loop alone would run for two minutes.
    const auto start = std::chrono::steady_clock::now();
    ProgramRun run =
        RunProgram("'" + program + "' --run-ms 120000 --timeout-ms 120000 '" + folder.string() + "'");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.status, 1) << run.output;
    size_t at = run.output.find(line);
    ASSERT_NE(at, std::string::npos) << line << run.output;
    EXPECT_EQ(run.output.find(line, at + 1), std::string::npos) << run.output;
    EXPECT_EQ(run.output.substr(at), line + "FAILED\n");
    // The editor's loop kept reading the page while the page held its render process.
    EXPECT_NE(run.output.find(" page: looping "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("provider create panel"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("helper processes left running: 0\n"), std::string::npos) << run.output;
    EXPECT_LT(took, std::chrono::seconds(90)) << run.output;
  }
  fs::remove_all(folder);
}

}  // namespace
