// Errors of a page as a new panel author makes them, through imbrast-sim with the real plug-in and helper:
// whatever the page runs when it throws (its script, a callback of the bridge, a timer, a listener, a
// promise nobody waits on), the run ends at once with one line naming the file and line, and the page's
// console holds the error once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "plugin_folder.h"
#include "program_run.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPageStart = "<html><body style=\"background: #26282c\"></body><script>\n";
constexpr const char* kQuietPage = "<html><body style=\"background: #26282c\"></body></html>";

class PageErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("page-errors-" + std::to_string(::getpid()));
    ASSERT_TRUE(LayOutPluginFolder(folder_, kQuietPage, program_));
    std::ofstream(folder_ / "www-shared" / "default-page" / "index.html") << kQuietPage;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // |script| as the page |file| (from line 2 of the file) and a run of the editor long enough that only
  // a failure ends it before the panels' steps.
  ProgramRun Run(const fs::path& file, const std::string& script, const std::string& options = "") {
    std::ofstream(folder_ / file) << kPageStart << script << "</script>";
    return RunProgram("timeout -k 10 300 '" + program_ + "' --run-ms 20000 " + options + " '" +
                      folder_.string() + "'");
  }
  std::string Url(const std::string& page) const { return "file://" + (folder_ / page).string(); }
  // The lines of the page's console that report an uncaught error.
  std::vector<std::string> UncaughtLines() const {
    std::ifstream in(folder_ / "host-logs" / "console.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("Uncaught", 0) == 0) lines.push_back(line);
    }
    return lines;
  }
  // The run ended with |error| thrown at |where| as its one line of its own, and the console says it once.
  void ExpectEndedAtOnce(const ProgramRun& run, const std::string& error, const std::string& where) {
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string line = "imbrast-sim: the page threw an error: " + error + " (" + where + ")\n";
    size_t at = run.output.find(line);
    ASSERT_NE(at, std::string::npos) << line << run.output;
    EXPECT_EQ(run.output.find("imbrast-sim: "), at) << run.output;
    EXPECT_EQ(run.output.substr(at), line + "FAILED\n");
    EXPECT_EQ(UncaughtLines(), std::vector<std::string>{error});
  }

  std::string program_;
  fs::path folder_;
};

// A throw in a callback the bridge calls, and in a promise nobody handles, ends the run during the start
// page's first loop: no panel is opened.
TEST_F(PageErrors, AThrowInACallbackOrAnUnhandledRejectionEndsTheRunWithItsFileAndLine) {
  struct Case {
    const char* name;
    std::string script;
    std::string error;
    int line;
  } cases[] = {
      {"batchPlay's callback",
       "var name = {_ref: [{_property: 'name'}, {_ref: 'application'}]};\n"
       "_halvyn.ib.descriptor.batchPlay([{name: 'get', descriptor: {null: name}}], {},\n"
       "  function (err, results) {\n"
       "    console.log('the name: ' + results[0].title.toUpperCase());\n"
       "  });\n",
       "Uncaught TypeError: undefined is not an object (evaluating 'results[0].title.toUpperCase')", 5},
      {"get's callback",
       "var name = {_ref: [{_property: 'name'}, {_ref: 'application'}]};\n"
       "_halvyn.ib.descriptor.get(name, {}, function (err, app) {\n"
       "  throw new Error('not what I expected: ' + typeof app);\n"
       "});\n",
       "Uncaught Error: not what I expected: object", 4},
      {"setNotifier's callback",
       "_halvyn.setNotifier('notifierGroupImbrast', {events: ['select']}, function (err, kind, info) {\n"
       "  console.log('selected layer ' + info.layerID);\n"
       "});\n",
       "Uncaught TypeError: undefined is not an object (evaluating 'info.layerID')", 3},
      {"a promise rejected with no handler",
       "async function appName() {\n"
       "  var app = await new Promise(function (resolve) {\n"
       "    var name = {_ref: [{_property: 'name'}, {_ref: 'application'}]};\n"
       "    _halvyn.ib.descriptor.get(name, {}, function (err, result) { resolve(result); });\n"
       "  });\n"
       "  return app.title.length;\n"
       "}\n"
       "appName();\n",
       "Uncaught (in promise) TypeError: undefined is not an object (evaluating 'app.title.length')", 7},
      {"a timer",
       "setTimeout(function () {\n"
       "  null.title;\n"
       "}, 10);\n",
       "Uncaught TypeError: null is not an object (evaluating 'null.title')", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_ / "host-logs");
    ProgramRun run = Run("www/index.html", c.script);
    ExpectEndedAtOnce(run, c.error, Url("www/index.html") + ":" + std::to_string(c.line));
    EXPECT_EQ(run.output.find("provider create panel"), std::string::npos) << run.output;
  }
}

// A listener that throws on a click in the provider's panel ends the run there, reported once.
TEST_F(PageErrors, AThrowInAClickListenerEndsTheRunReportedOnce) {
  ProgramRun run = Run("www-shared/default-page/index.html",
                       "document.addEventListener('click', function (e) {\n"
                       "  e.target.dataset.count++;\n"
                       "});\n",
                       "--run-ms 300 --click 50,50");
  ExpectEndedAtOnce(run,
                    "Uncaught TypeError: undefined is not an object (evaluating 'e.target.dataset.count')",
                    Url("www-shared/default-page/index.html:3"));
}

}  // namespace
