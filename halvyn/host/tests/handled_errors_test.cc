// Errors a page handles itself, through imbrast-sim with the real plug-in and helper: what page code throws
// while the bridge reads a call's arguments reaches the page, which may catch it; the page's onerror and its
// 'error' and 'unhandledrejection' listeners hear of the rest and may handle it; a popup is not the panel's
// page. Whatever the page handles is reported nowhere and the run ends ok; the rest ends it once, with the
// file and line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugin_folder.h"
#include "program_run.h"

namespace {

namespace fs = std::filesystem;

// The page's script starts on line 2 of its file.
constexpr const char* kPageStart = "<html><body style=\"background: #26282c\"></body><script>\n";
// The other panels' page ends their host loops at once in runs that wait for "[done]".
constexpr const char* kDonePage =
    "<html><body style=\"background: #26282c\"></body><script>console.log('[done]');</script></html>";

// Values the bridge reads while converting a call's first argument, each throwing "NAME boom" on its line.
struct ThrowingValue {
  const char* name;
  const char* value;
};
const ThrowingValue kThrowingValues[] = {
    {"getter",
     "Object.defineProperty({_ref: 'document'}, 'b', {enumerable: true, get: function () { throw new "
     "Error('getter boom'); }})"},
    {"ownKeys", "new Proxy({_ref: 'document'}, {ownKeys: function () { throw new Error('ownKeys boom'); }})"},
    {"get",
     "new Proxy({_ref: 'document', b: 1}, {get: function (t, k) { if (k === 'b') throw new Error('get "
     "boom'); "
     "return t[k]; }})"},
    {"getOwnPropertyDescriptor",
     "new Proxy({_ref: 'document'}, {getOwnPropertyDescriptor: function () { throw new "
     "Error('getOwnPropertyDescriptor boom'); }})"},
    {"element",
     "{_ref: 'document', b: Object.defineProperty([1, 2], 1, {get: function () { throw new Error('element "
     "boom'); }})}"},
};

class HandledErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("handled-errors-" + std::to_string(::getpid()));
    ASSERT_TRUE(LayOutPluginFolder(folder_, kDonePage, program_));
    std::ofstream(folder_ / "www-shared" / "default-page" / "index.html") << kDonePage;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // |script| as the frame panel's page. A run meant to fail is long enough that only a failure ends it
  // before the panels' steps; one meant to pass goes on from each panel once its page says "[done]".
  ProgramRun Run(const std::string& script, bool toTheEnd) {
    fs::remove_all(folder_ / "host-logs");
    std::ofstream(folder_ / "www" / "index.html") << kPageStart << script << "</script>";
    return RunProgram(std::string(toTheEnd ? "IMBRAST_SIM_UNTIL_CONSOLE='[done]' " : "") +
                      "timeout -k 10 300 '" + program_ + "' --run-ms " + (toTheEnd ? "60000" : "20000") +
                      " '" + folder_.string() + "'");
  }
  std::string Url() const { return "file://" + (folder_ / "www" / "index.html").string(); }
  std::string Console() const {
    std::ifstream in(folder_ / "host-logs" / "console.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> UncaughtLines() const {
    std::ifstream in(folder_ / "host-logs" / "console.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("Uncaught", 0) == 0) lines.push_back(line);
    }
    return lines;
  }
  // The run ended at once with |error| thrown at the page's file and |line| (":LINE", or empty) as its one
  // line of its own, and the console says it once (with |uncaught| the console's reports, in order; the
  // run may end before the ones after the first are written).
  void ExpectEndedAtOnce(const ProgramRun& run, const std::string& error, const std::string& line,
                         std::vector<std::string> uncaught = {}) {
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string said = "imbrast-sim: the page threw an error: " + error + " (" + Url() + line + ")\n";
    size_t at = run.output.find(said);
    ASSERT_NE(at, std::string::npos) << said << run.output;
    EXPECT_EQ(run.output.find("imbrast-sim: "), at) << run.output;
    EXPECT_EQ(run.output.substr(at), said + "FAILED\n");
    if (uncaught.empty()) uncaught = {error};
    std::vector<std::string> seen = UncaughtLines();
    ASSERT_FALSE(seen.empty()) << Console();
    EXPECT_LE(seen.size(), uncaught.size()) << Console();
    uncaught.resize(std::min(uncaught.size(), seen.size()));
    EXPECT_EQ(seen, uncaught) << Console();
  }
  void ExpectOk(const ProgramRun& run, const std::vector<std::string>& pageLines) {
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.substr(run.output.size() - 3), "ok\n") << run.output;
    EXPECT_EQ(run.output.find("threw an error"), std::string::npos) << run.output;
    EXPECT_EQ(UncaughtLines(), std::vector<std::string>{}) << Console();
    for (const std::string& line : pageLines)
      EXPECT_NE(run.output.find("] frame panel " + line + "\n"), std::string::npos) << line << "\n"
                                                                                    << run.output;
  }

  std::string program_;
  fs::path folder_;
};

// Each value throws inside the page's try around the call: the page catches the value it threw, the call
// sends nothing, and the page goes on; no error is reported and onerror hears of none.
TEST_F(HandledErrors, WhatTheBridgeReadsThrowsReachesThePageWhichCatchesIt) {
  std::string script =
      "window.onerror = function (message) { console.log('onerror heard: ' + message); };\n"
      "function call(name, value) {\n"
      "  try {\n"
      "    _halvyn.ib.descriptor.get(value, {}, function () { console.log(name + ' answered'); });\n"
      "    console.log(name + ' returned');\n"
      "  } catch (e) {\n"
      "    console.log('caught ' + name + ': ' + e.message + ' ' + (e instanceof Error));\n"
      "  }\n"
      "}\n";
  std::vector<std::string> lines;
  for (const ThrowingValue& v : kThrowingValues) {
    script += "call('" + std::string(v.name) + "', " + v.value + ");\n";
    lines.push_back("page: caught " + std::string(v.name) + ": " + v.name + " boom true");
  }
  // The answer of a later request comes after any the calls above could have had.
  script +=
      "_halvyn.ib.descriptor.get({_ref: [{_property: 'name'}, {_ref: 'application'}]}, {}, function () {\n"
      "  console.log('the page went on [done]');\n"
      "});\n";
  lines.push_back("page: the page went on [done]");
  ProgramRun run = Run(script, true);
  ExpectOk(run, lines);
  for (const char* word : {"answered", "returned", "onerror heard"})
    EXPECT_EQ(Console().find(word), std::string::npos) << word << "\n" << Console();
}

// The same values without a try: the error is the page's own, reported once with the line it was thrown on,
// and the rest of the script does not run.
TEST_F(HandledErrors, WhatTheBridgeReadsThrowsUncaughtEndsTheRunOnceWithItsLine) {
  for (const ThrowingValue& v : kThrowingValues) {
    SCOPED_TRACE(v.name);
    ProgramRun run = Run(std::string("var value = ") + v.value +
                             ";\n"
                             "_halvyn.ib.descriptor.get(value, {}, function () {});\n"
                             "console.log('the page went on');\n",
                         false);
    ExpectEndedAtOnce(run, "Uncaught Error: " + std::string(v.name) + " boom", ":2");
    EXPECT_EQ(Console().find("the page went on"), std::string::npos) << Console();
  }
}

// A throw in the script, a timer and a bridge callback, and rejections nobody waits on: onerror gets
// (message, source, line, column, error) and the 'error' listeners an ErrorEvent; 'unhandledrejection'
// listeners and onunhandledrejection get the promise and its reason. onerror's true or a listener's
// preventDefault() handles each, so nothing is reported and the run ends ok.
TEST_F(HandledErrors, ThePagesHandlersHearOfErrorsAndHandleThem) {
  ProgramRun run = Run(
      "function file(url) { return url.slice(url.lastIndexOf('/') + 1); }\n"
      "window.onerror = function (message, source, line, column, error) {\n"
      "  console.log('onerror: ' + message + ' | ' + file(source) + ':' + line + ':' + column + ' | ' +\n"
      "              (error instanceof Error) + ' ' + error.message);\n"
      "  return message.indexOf('[onerror handles]') >= 0;\n"
      "};\n"
      "window.addEventListener('error', function (e) {\n"
      "  console.log('error event: ' + (e instanceof ErrorEvent) + ' ' + e.cancelable + ' ' + e.message + ' "
      "| ' +\n"
      "              file(e.filename) + ':' + e.lineno + ' | ' + e.error.message);\n"
      "  if (e.message.indexOf('[listener handles]') >= 0) e.preventDefault();\n"
      "});\n"
      "window.addEventListener('unhandledrejection', function (e) {\n"
      "  console.log('unhandledrejection: ' + e.reason.message + ' ' + (e.promise instanceof Promise));\n"
      "  if (e.reason.message.indexOf('[listener handles]') >= 0) e.preventDefault();\n"
      "});\n"
      "window.onunhandledrejection = function (e) {\n"
      "  if (e.reason.message.indexOf('[onunhandledrejection handles]') >= 0) e.preventDefault();\n"
      "};\n"
      "setTimeout(function () {\n"
      "  throw new Error('from a timer [onerror handles]');\n"
      "}, 0);\n"
      "var name = {_ref: [{_property: 'name'}, {_ref: 'application'}]};\n"
      "_halvyn.ib.descriptor.get(name, {}, function () {\n"
      "  throw new TypeError('from a callback [listener handles]');\n"
      "});\n"
      "_halvyn.ib.descriptor.get(name, {}, function () {\n"
      "  setTimeout(function () { console.log('[done]'); }, 0);\n"
      "});\n"
      "Promise.reject(new Error('rejected [listener handles]'));\n"
      "(async function () { throw new Error('in an async function [onunhandledrejection handles]'); })();\n"
      "throw new Error('from the script [onerror handles]');\n",
      true);
  ExpectOk(
      run,
      {
          "page: error event: true true Uncaught Error: from the script [onerror handles] | index.html:32 "
          "| from the script [onerror handles]",
          "page: onerror: Uncaught Error: from the script [onerror handles] | index.html:32:16 | true "
          "from the script [onerror handles]",
          "page: unhandledrejection: rejected [listener handles] true",
          "page: unhandledrejection: in an async function [onunhandledrejection handles] true",
          "page: onerror: Uncaught Error: from a timer [onerror handles] | index.html:21:18 | true from "
          "a timer [onerror handles]",
          "page: error event: true true Uncaught TypeError: from a callback [listener handles] | "
          "index.html:25 | from a callback [listener handles]",
          // A listener's preventDefault() stops no other listener, onerror included.
          "page: onerror: Uncaught TypeError: from a callback [listener handles] | index.html:25:22 | "
          "true from a callback [listener handles]",
          "page: [done]",
      });
}

// Handlers that do not handle the error, or throw themselves, leave it uncaught: it ends the run once. An
// onerror that throws has its own error reported first, then the one it failed to handle.
TEST_F(HandledErrors, AnErrorTheHandlersDoNotHandleStillEndsTheRun) {
  struct Case {
    const char* name;
    std::string script;
    std::string error, line;
    std::vector<std::string> heard;  // the handlers' lines in the console
    std::vector<std::string> uncaught;
  } cases[] = {
      {"onerror and a listener that hear it",
       "window.onerror = function (message) { console.log('onerror heard it'); return false; };\n"
       "window.addEventListener('error', function (e) { console.log('the listener heard it'); });\n"
       "setTimeout(function () {\n"
       "  throw new Error('heard, not handled');\n"
       "}, 0);\n",
       "Uncaught Error: heard, not handled",
       ":5",
       {"onerror heard it\n", "the listener heard it\n"},
       {"Uncaught Error: heard, not handled"}},
      {"a rejection listener that does not prevent it",
       "window.addEventListener('unhandledrejection', function (e) { console.log('the listener heard it'); "
       "});\n"
       "window.onerror = function () { console.log('onerror heard it'); return true; };\n"
       "Promise.reject(new Error('rejected, not handled'));\n",
       "Uncaught (in promise) Error: rejected, not handled",
       ":4",
       {"the listener heard it\n"},
       {"Uncaught (in promise) Error: rejected, not handled"}},
      {"onerror that throws",
       "window.onerror = function (message) {\n"
       "  throw new Error('onerror failed on ' + message);\n"
       "};\n"
       "setTimeout(function () { null.x; }, 0);\n",
       "Uncaught Error: onerror failed on Uncaught TypeError: null is not an object (evaluating 'null.x')",
       ":3",
       {},
       {"Uncaught Error: onerror failed on Uncaught TypeError: null is not an object (evaluating 'null.x')",
        "Uncaught TypeError: null is not an object (evaluating 'null.x')"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run = Run(c.script, false);
    ExpectEndedAtOnce(run, c.error, c.line, c.uncaught);
    const std::string console = Console();
    for (const char* line : {"onerror heard it\n", "the listener heard it\n"}) {
      const bool expected = std::find(c.heard.begin(), c.heard.end(), line) != c.heard.end();
      EXPECT_EQ(console.find(line) != std::string::npos, expected) << line << console;
    }
  }
}

// A thrown value without text is shown as a browser shows it; an Error the bridge gives a callback (found in
// the helper or answered by the host), rejected there, names the page's line of the call, from its stack.
TEST_F(HandledErrors, ThrownValuesAreShownAsABrowserShowsThem) {
  struct Case {
    const char* name;
    std::string script;
    std::string error, line;
  } cases[] = {
      {"a symbol", "throw Symbol('s');\n", "Uncaught Symbol(s)", ""},
      {"a value whose text cannot be made",
       "throw {toString: function () { throw new Error('no text'); }};\n",
       "Uncaught (a value that cannot be shown: converting it to text threw)", ""},
      {"the bridge's error, rejected in its callback",
       "new Promise(function (resolve, reject) {\n"
       "  _halvyn.ib.descriptor.get({_ref: 'document', b: NaN}, {}, function (err) {\n"
       "    reject(err);\n"
       "  });\n"
       "});\n",
       "Uncaught (in promise) Error: value conversion failed: Argument 1 could not be converted. Error: v8 "
       "numeric value that is 'not a number'. There is no Cef representation for this value type",
       ":3"},
      {"the host's error, rejected in its callback",
       "new Promise(function (resolve, reject) {\n"
       "  _halvyn.os.readFile({filePath: '/nonexistent/folder/file'}, function (err) {\n"
       "    reject(err);\n"
       "  });\n"
       "});\n",
       "Uncaught (in promise) Error: can't open file", ":3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectEndedAtOnce(Run(c.script, false), c.error, c.line);
  }
}

// A popup the page opens is no panel's page: one that does not load does not fail the run, and the lines
// of one showing the plug-in's own file are the popup's.
TEST_F(HandledErrors, APopupThatFailsToLoadIsNoFailureAndItsLinesAreItsOwn) {
  std::ofstream(folder_ / "www" / "popup.html")
      << kPageStart << "console.log('the popup says hello [done]');</script>";
  ProgramRun run =
      Run("console.log('open gives ' + window.open('https://example.com/'));\n"
          "window.open('popup.html');\n",
          true);
  ExpectOk(run, {"page: open gives null", "popup: the popup says hello [done]"});
  EXPECT_NE(
      run.output.find("[cef] the popup https://example.com/ did not load: net::ERR_UNKNOWN_URL_SCHEME\n"),
      std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("frame panel page: the popup says hello"), std::string::npos) << run.output;
}

}  // namespace
