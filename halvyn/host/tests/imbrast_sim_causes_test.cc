// Runs of imbrast-sim on the real plug-in and helper that go wrong in ways a new panel author meets: each
// ends with a line naming what happened (the helper file, the renderer that was cut off, a request over the
// message limit, a page's error thrown through the bridge or by a frame that removed itself), a helper that
// is a wrapper script takes its children with it, and the sample's run follows the document its page reads
// back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugin_folder.h"
#include "program_run.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kQuietPage = "<html><body style=\"background: #26282c\"></body></html>";

class SimCauses : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("imbrast-sim-causes-" + std::to_string(::getpid()));
    ASSERT_TRUE(LayOutPluginFolder(folder_, kQuietPage, program_));
    std::ofstream(folder_ / "www-shared" / "default-page" / "index.html") << kQuietPage;
  }
  void TearDown() override { fs::remove_all(folder_); }

  ProgramRun Run(const std::string& options = "--run-ms 300") {
    return RunProgram("timeout -k 10 600 '" + program_ + "' " + options + " '" + folder_.string() + "'");
  }
  void StartPage(const std::string& html) { std::ofstream(folder_ / "www" / "index.html") << html; }
  void Helper(const std::string& text) {
    fs::rename(folder_ / "Vantrel Halvyn Helper", folder_ / "real-helper");
    std::ofstream(folder_ / "Vantrel Halvyn Helper") << text;
    fs::permissions(folder_ / "Vantrel Halvyn Helper", fs::perms::owner_all);
  }
  // The run's last lines: its verdict on stderr, then FAILED.
  static void ExpectFailedWith(const ProgramRun& run, const std::string& verdict) {
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string line = "imbrast-sim: " + verdict;
    const size_t at = run.output.rfind(line);
    ASSERT_NE(at, std::string::npos) << line << "\n" << run.output;
    EXPECT_NE(run.output.find("\nFAILED\n", at), std::string::npos) << run.output;
  }

  std::string program_;
  fs::path folder_;
};

// The sample's page may share the editor with documents a page made before it: the sample's document is
// the one its page reads back, not the first that got two layers.
TEST_F(SimCauses, TheSampleRunFollowsTheDocumentItsPageReadsBack) {
  fs::copy(HALVYN_SAMPLE_WWW, folder_ / "www", fs::copy_options::overwrite_existing | fs::copy_options::recursive);
  std::ifstream in(folder_ / "www" / "index.html");
  std::stringstream page;
  page << in.rdbuf();
  std::string html = page.str();
  const std::string sample = "<script src=\"panel.js\"></script>";
  ASSERT_NE(html.find(sample), std::string::npos);
  html.replace(html.find(sample), 0,
               "<script>\n"
               "function layer(name) {\n"
               "  return { name: 'make', descriptor: { null: { _ref: 'layer' }, new: { _obj: 'layer', name: name } } };\n"
               "}\n"
               "_halvyn.ib.descriptor.batchPlay([\n"
               "  { name: 'make', descriptor: { null: { _ref: 'document' }, new: { _obj: 'document', name: 'Mine' } } },\n"
               "  layer('One'), layer('Two')], { synchronous: true }, function () {});\n"
               "</script>");
  std::ofstream(folder_ / "www" / "index.html") << html;
  ProgramRun run = Run("--sample --run-ms 300");
  EXPECT_EQ(run.status, 0) << run.output;
  // The page's own document came first, with its two layers.
  EXPECT_NE(run.output.find("  document 1 \"Mine\"\n    layer 2 \"One\""), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\"Halvyn sample\" (current)"), std::string::npos) << run.output;
  EXPECT_TRUE(run.output.ends_with("\nok\n")) << run.output;
}

// A helper file the system cannot run fails the first page's start with the reason, not as the page's load.
TEST_F(SimCauses, AHelperThatIsNoProgramIsNamedWithTheReason) {
  Helper("the helper goes here\n");
  ProgramRun run = Run();
  const std::string helper = (folder_ / "Vantrel Halvyn Helper").string();
  ExpectFailedWith(run, "the helper \"" + helper +
                            "\" cannot be started: it is not a program the system can start (Exec format error "
                            "(error 8); a script needs a first line \"#!\" naming its interpreter)\n");
  EXPECT_NE(run.output.find("[cef] cannot start the render process \"" + helper + "\": Exec format error (error 8)"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("did not load"), std::string::npos) << run.output;
}

// A helper that is a wrapper script may leave processes of its own; they end with the helper. The child
// holds none of the run's output open, which would keep the run going until it ended by itself.
TEST_F(SimCauses, AWrapperHelpersChildrenEndWithIt) {
  Helper("#!/bin/sh\n"
         "folder=$(dirname \"$0\")\n"
         "sleep 300 </dev/null >/dev/null 2>&1 &\n"
         "echo $! >>\"$folder/children\"\n"
         "exec \"$folder/real-helper\" \"$@\"\n");
  ProgramRun run = Run();
  EXPECT_EQ(run.status, 0) << run.output;
  std::ifstream in(folder_ / "children");
  std::vector<pid_t> children;
  for (pid_t pid; in >> pid;) children.push_back(pid);
  ASSERT_FALSE(children.empty()) << "the wrapper never ran\n" << run.output;
  // A child that ends is reaped by the system's init (the wrapper is gone); until then it is a zombie.
  auto running = [](pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
  };
  for (pid_t pid : children) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (running(pid) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(running(pid)) << "the wrapper's child " << pid << " still runs after the run";
    if (running(pid)) ::kill(pid, SIGKILL);
  }
}

// A request over the message limit fails with its size and the limit.
TEST_F(SimCauses, ARequestOverTheMessageLimitSaysItsSizeAndTheLimit) {
  // The later panels' page ends their loops at once.
  std::ofstream(folder_ / "www-shared" / "default-page" / "index.html")
      << "<html><body style=\"background: #26282c\"></body><script>console.log('[done]')</script>";
  StartPage("<html><body style=\"background: #26282c\"></body><script>\n"
            "var d = _halvyn.ib.descriptor;\n"
            "function say(what) {\n"
            "  return function (err) { console.log(what + ': ' + (err ? err.number + ' ' + err.message : 'sent')); };\n"
            "}\n"
            "d.batchPlay([{ name: 'set', descriptor: { list: new Array(131100).fill(0) } }], {},\n"
            "  say('values [done]'));\n"
            "</script>");
  ProgramRun run = RunProgram("IMBRAST_SIM_UNTIL_CONSOLE='[done]' timeout -k 10 600 '" + program_ +
                              "' --run-ms 120000 '" + folder_.string() + "'");
  EXPECT_EQ(run.status, 0) << run.output;
  const std::string limit = " is over the message limit of 131072 values and 50331648 bytes\n";
  // A string over the limit takes the same way; its 48 MiB take seconds of the sanitizer build's helper.
  for (const std::string& line : {"values [done]: 101 cannot dispatch message to host: the request (131108 values "
                                  "and 36 bytes)" + limit})
    EXPECT_NE(run.output.find(" page: " + line), std::string::npos) << line << run.output;
}

// The runtime cuts off a renderer that does not read what it is sent, which it does only between its
// tasks: here each task of the page asks for a 40 MiB file three times and then works 600 ms of its own
// time (far short of a hung page), so two answers, more than the runtime holds for a renderer, come while
// it works however slow the machine: the browser gets its share of the processor too. The run ends at the
// first cut-off and says so, not that the helper ended; how many reloads fit in the plug-in's minute
// depends on the machine, so the run does not wait for it to give the panel up.
TEST_F(SimCauses, ARendererCutOffForNotReadingIsNamed) {
  const fs::path big = folder_ / "big.txt";
  std::ofstream(big) << std::string(40u << 20, 'x');
  // The work counts only the time the page itself ran, as in the hung-page tests.
  StartPage("<html><body style=\"background: #26282c\"></body><script>\n"
            "function busy() {\n"
            "  for (var i = 0; i < 3; ++i) _halvyn.os.readFile({ filePath: '" +
            big.string() +
            "' }, function () {});\n"
            "  var last = Date.now(), ran = 0;\n"
            "  while (ran < 600) { var now = Date.now(); if (now - last <= 1) ran += now - last; last = now; }\n"
            "  setTimeout(busy, 0);\n"
            "}\n"
            "busy();\n"
            "</script></html>");
  ProgramRun run = Run("--run-ms 120000");
  ExpectFailedWith(run, "the renderer was cut off by the browser runtime: it does not read what it is sent");
  EXPECT_EQ(run.output.find("ended at every start"), std::string::npos) << run.output;
}

// A frame's call through the bridge that throws is the page's error at the page's place, in the story
// under the panel that shows it, not at the extension's script.
TEST_F(SimCauses, AnErrorThrownThroughTheBridgeIsPlacedInThePage) {
  StartPage("<html><body style=\"background: #26282c\"><iframe src=\"frame.html\"></iframe></body></html>");
  std::ofstream(folder_ / "www" / "frame.html")
      << "<body><script>\n"
         "parent._halvyn.ib.descriptor.get({ _ref: [{ _ref: 'application' }] }, {});\n"
         "</script></body>";
  ProgramRun run = Run("--run-ms 60000");
  const std::string frame = "file://" + (folder_ / "www" / "frame.html").string();
  ExpectFailedWith(run, "the page threw an error: Uncaught Error: Async native function invoked without a notifier");
  EXPECT_NE(run.output.find("\n@" + frame + ":2:33 (" + frame + ":2)\nFAILED\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(" frame panel page: Uncaught Error: Async native function"), std::string::npos)
      << run.output;
}

// A frame that removes itself runs the rest of its script: what it throws is still reported, once, at the
// frame's own file and line, under the panel that shows it; a call of _halvyn there says the frame is gone.
TEST_F(SimCauses, ARemovedFramesErrorIsPlacedInTheFrame) {
  struct Case {
    const char* script;
    std::string verdict;
    int line;
  } cases[] = {
      {"frameElement.remove();\n"
       "parent._halvyn.ib.descriptor.get({ _ref: [{ _ref: 'application' }] }, {}, function () {});\n",
       "Uncaught Error: _halvyn is not available to a frame removed from its page. Location: ", 3},
      {"frameElement.remove();\n"
       "\n"
       "throw new Error('gone');\n",
       "Uncaught Error: gone", 4},
  };
  // The later panels' page ends their loops at once.
  std::ofstream(folder_ / "www-shared" / "default-page" / "index.html")
      << "<html><body style=\"background: #26282c\"></body><script>console.log('[done]')</script>";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // The frame's script has run to its end once its element is gone: a run without the error ends then.
    StartPage("<html><body style=\"background: #26282c\"><iframe src=\"frame.html\"></iframe></body><script>\n"
              "var poll = setInterval(function () {\n"
              "  if (!document.querySelector('iframe')) { clearInterval(poll); console.log('[done]'); }\n"
              "}, 10);\n"
              "</script></html>");
    std::ofstream(folder_ / "www" / "frame.html") << "<body><script>\n" << c.script << "</script></body>";
    ProgramRun run = RunProgram("IMBRAST_SIM_UNTIL_CONSOLE='[done]' timeout -k 10 600 '" + program_ +
                                "' --run-ms 60000 '" + folder_.string() + "'");
    const std::string frame = "file://" + (folder_ / "www" / "frame.html").string();
    ExpectFailedWith(run, "the page threw an error: " + c.verdict);
    const std::string place = " (" + frame + ":" + std::to_string(c.line) + ")\nFAILED\n";
    EXPECT_TRUE(run.output.ends_with(place)) << place << run.output;
    const std::string story = " frame panel page: " + c.verdict;
    const size_t at = run.output.find(story);
    ASSERT_NE(at, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(" page: " + c.verdict, at + story.size()), std::string::npos) << "reported twice\n"
                                                                                            << run.output;
  }
}

}  // namespace
