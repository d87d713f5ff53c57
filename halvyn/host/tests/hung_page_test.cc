// Pages whose script does not return, run by imbrast-sim as a new user would: the run ends with one line
// naming the page and the time --help states, long before the run's own time is up, whether the loop runs
// in the first script or starts from a timer after the page sat idle for longer than that time; a task
// still running when its panel closes fails the run with the time it ran, however short the run; pages
// whose tasks each return end ok, however long they keep the render process busy in all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

std::string Page(const std::string& script) {
  return "<html><body style=\"background: #26282c\"></body><script>" + script + "</script>";
}

// A loop that runs until it has itself run for |ms| milliseconds. It counts the clock's steps of a
// millisecond; a longer step is time the machine gave to others, so the loop costs about that much
// processor time on an idle machine and on a loaded one alike.
std::string Busy(int ms) {
  return "var last = Date.now(), ran = 0; while (ran < " + std::to_string(ms) +
         ") { var now = Date.now(); if (now - last <= 1) ran += now - last; last = now; }";
}

class HungPage : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("hung-page-" + std::to_string(::getpid()));
    ASSERT_TRUE(LayOutPluginFolder(folder_, "", program_));
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs imbrast-sim with |startPage| as the start page and, when not empty, |defaultPage| as the page of
  // the provider's and the host's panels. With |until|, each host loop ends once a page writes a new
  // console line holding it.
  ProgramRun Run(const std::string& startPage, const std::string& defaultPage, const std::string& options,
                 const std::string& until = "") {
    EXPECT_TRUE(LayOutPluginFolder(folder_, startPage, program_));
    if (!defaultPage.empty())
      std::ofstream(folder_ / "www-shared" / "default-page" / "index.html") << defaultPage;
    const std::string env = until.empty() ? "" : "IMBRAST_SIM_UNTIL_CONSOLE='" + until + "' ";
    return RunProgram(env + "'" + program_ + "' " + options + " '" + folder_.string() + "'");
  }

  std::string PageUrl(const std::string& which) const {
    return "file://" + (folder_ / which / "index.html").string();
  }

  fs::path folder_;
  std::string program_;
};

// The run's one failure line, from the line that starts |start| to the end; empty when there is none.
std::string FailureLine(const std::string& output, const std::string& start) {
  const size_t at = output.find(start);
  if (at == std::string::npos) return {};
  return output.substr(at, output.find('\n', at) + 1 - at);
}

TEST_F(HungPage, EndsTheRunWithOneLineNamingThePage) {
  const int seconds = StatedSeconds(program_);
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
  const std::string line = "imbrast-sim: the page's script has not returned for " + std::to_string(seconds) +
                           " s: " + PageUrl("www") + "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the watch the host loop alone would run for two minutes.
    const auto start = std::chrono::steady_clock::now();
    ProgramRun run = Run(Page(c.script), "", "--run-ms 120000 --timeout-ms 120000");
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
}

// A loop that starts late in a run is over by the end of the run before it has used the hung-page time;
// its page is named all the same, with the time its task had run, when its panel closes.
TEST_F(HungPage, ATaskStillRunningWhenItsPanelClosesFailsTheRun) {
  // The page asks for the close once its loop has run for 2 s: more than the second allowed, less than the
  // hung-page time.
  const std::string signal = "time to close";
  const std::string looping = "setTimeout(function () { console.log('looping now'); " + Busy(2000) +
                              " console.log('" + signal + "'); for (;;) {} }, 0);";
  struct Case {
    const char* name;
    std::string startPage, defaultPage, page;
  };
  const Case cases[] = {
      // The start page's panel closes as the editor shuts down.
      {"the start page, at shutdown", Page(looping), "", PageUrl("www")},
      // The provider's panel closes while the run goes on.
      {"the provider's panel, at its close", Page("console.log('" + signal + "');"), Page(looping),
       PageUrl("www-shared/default-page")},
  };
  const std::string words = "imbrast-sim: the page's script had been running for ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run = Run(c.startPage, c.defaultPage, "--run-ms 60000", signal);
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string line = FailureLine(run.output, "imbrast-sim: the page's script");
    ASSERT_EQ(line.rfind(words, 0), 0u) << run.output;
    const std::string rest = " s when its panel closed: " + c.page + "\n";
    ASSERT_GT(line.size(), words.size() + rest.size()) << line;
    EXPECT_EQ(line.substr(line.size() - rest.size()), rest) << line;
    // The time is that of the task alone, more than the second allowed.
    EXPECT_GE(std::atof(line.c_str() + words.size()), 1.0) << line;
    EXPECT_EQ(run.output.substr(run.output.find(line)), line + "FAILED\n") << run.output;
    EXPECT_NE(run.output.find(" page: looping now\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("helper processes left running: 0\n"), std::string::npos) << run.output;
  }
}

// Tasks that each return, in one turn of the render process or one after the other for the whole run,
// never add up to the hung-page time, and none is running long when its panel closes.
TEST_F(HungPage, PagesWhoseTasksEachReturnEndOk) {
  struct Case {
    const char* name;
    std::string startPage, options, lastLine;
  };
  std::string scripts, timers;
  for (int i = 1; i <= 3; ++i)
    scripts += "<script>" + Busy(2000) + " console.log('script " + std::to_string(i) + " done');</script>";
  for (int i = 1; i <= 6; ++i)
    timers += "setTimeout(function () { " + Busy(1000) + " console.log('timer " + std::to_string(i) +
              " done'); }, 0);";
  const Case cases[] = {
      {"three scripts of 2 s", "<html><body style=\"background: #26282c\"></body>" + scripts,
       "--run-ms 60000", "script 3 done"},
      {"six timer callbacks of 1 s, all due at once", Page(timers), "--run-ms 60000", "timer 6 done"},
      // Busy all the run, in tasks of 0.3 s: one is running whenever the panel closes.
      {"timer callbacks of 0.3 s back to back, all the run",
       Page("setInterval(function () { " + Busy(300) + " }, 0); console.log('busy from now on');"), "",
       "busy from now on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The host loop ends once the page has done its work; the last case runs the default loop.
    ProgramRun run = Run(c.startPage, "", c.options, c.options.empty() ? "" : c.lastLine);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("imbrast-sim: the page's script"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(" page: " + c.lastLine + "\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.substr(run.output.size() - 3), "ok\n") << run.output;
  }
}

}  // namespace
