// The sample panel as a new user runs it: a fresh plug-in folder with the sample's files, the real
// plug-in and helper, imbrast-sim following the page to its end; and the set-ups that stop it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "program_run.h"

namespace {

namespace fs = std::filesystem;

// Runs the simulator as a separate program on a temporary plug-in folder and judges it by its exit
// status, its printed output and the files it leaves in host-logs. The fixture fills the folder
// from paths given in four environment variables, and Sim starts the run on it. One test checks a
// complete run in detail, one edits the page so that an extra document comes first, and the last
// goes through a table of damaged or unusual set-ups, rebuilding the folder for each and looking
// for one exact message. The expected texts repeat the simulator's and plug-in's wording to the
// letter, so a change there has to be made here as well.
std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class SamplePanel : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked before use because a null from getenv must not reach fs::path; the failure names the
    // variable that is not set.
    for (const char* name : {"IMBRAST_SIM", "HALVYN_PLUGIN", "HALVYN_HELPER", "SAMPLE_PANEL"})
      ASSERT_TRUE(std::getenv(name)) << name;
    // The process id keeps test processes running side by side apart. It also makes the path the
    // same at every SetUp of one process, which the table of set-ups relies on.
    folder_ = fs::temp_directory_path() / ("sample-panel-" + std::to_string(::getpid()));
    // An earlier process with the same id may have left its folder behind, and copy_file fails on
    // a file that exists.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::path sample = std::getenv("SAMPLE_PANEL");
    fs::copy(sample / "www", folder_ / "www", fs::copy_options::recursive);
    fs::copy(sample / "www-shared", folder_ / "www-shared", fs::copy_options::recursive);
    fs::copy_file(sample / "settings.json", folder_ / "settings.json");
    // The plug-in and the helper get fixed names here, whatever their built files are called; the
    // expected messages quote the helper's.
    fs::copy_file(std::getenv("HALVYN_PLUGIN"), folder_ / "Halvyn.so");
    fs::copy_file(std::getenv("HALVYN_HELPER"), folder_ / kHelper);
    // 24 bytes, the first not zero: enough for the plug-in's check of at least 10 bytes that the
    // "icudtl.dat too short" case runs into.
    std::ofstream(folder_ / "icudtl.dat", std::ios::binary) << "icu data for the runtime";
  }
  // remove_all accepts a folder that is already gone, so this may be called by hand as well as by
  // the test framework.
  void TearDown() override { fs::remove_all(folder_); }

  ProgramRun Sim(const std::string& options = "") {
    // The options go in unquoted, as one string may hold an option and its value, such as
    // "--timeout-ms 8000".
    return RunProgram(Quoted(std::getenv("IMBRAST_SIM")) + " --sample --run-ms 200 " + options + " " +
                      Quoted(folder_));
  }

  // The URL of a page of the web application in the plug-in's folder.
  std::string PageUrl(const std::string& page) const { return "file://" + (folder_ / "www" / page).string(); }

  static std::string ReadFile(const fs::path& file) {
    // A file that cannot be opened reads as "", so the callers that edit a page assert that the
    // text to replace was found.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The line of panel.js that the "page that throws" set-up adds.
  static int ThrowingLine() {
    // The addition must match what the "page that throws" case appends, byte for byte. It is built
    // on the sample's own panel.js, not on the copy a case may have changed.
    std::string js = ReadFile(fs::path(std::getenv("SAMPLE_PANEL")) / "www" / "panel.js") + "\nundefinedFunction();\n";
    return static_cast<int>(std::count(js.begin(), js.begin() + js.find("undefinedFunction();"), '\n')) + 1;
  }

  static constexpr const char* kHelper = "Vantrel Halvyn Helper";
  fs::path folder_;
};

TEST_F(SamplePanel, DrivesTheHostThroughTheRealHelperToTheEnd) {
  ProgramRun run = Sim();
  EXPECT_EQ(run.status, 0) << run.output;
  // Each step once, in order: the page's own lines and the host's answers between them.
  size_t at = 0;
  for (const char* line :
       {"page: panel loaded: _halvyn 3.1.10", "host: played 'make'",
        "page: made document \"Halvyn sample\" (id 1)",
        "page: made layers \"Background\" (id 2) and \"Sketch\" (id 3)",
        "page: read back document \"Halvyn sample\" with 2 layers, current layer \"Sketch\"",
        "page: waiting for host event 'select'",
        "host: the user selects layer \"Background\" (id 2): the host raises 'select'",
        "page: host event 'select': {\"null\":[{\"_ref\":\"layer\",\"_id\":2},"
        "{\"_ref\":\"document\",\"_id\":1}]}",
        "page: the user selected layer \"Background\"", "page: sample done", "host: the page did every step",
        "Shutdown -> 0",
        "the host's document model:\n"
        "  document 1 \"Halvyn sample\" (current)\n"
        "    layer 2 \"Background\" visible (current)\n"
        "    layer 3 \"Sketch\" visible\n",
        "helper processes left running: 0\n", "ok\n"}) {
    size_t found = run.output.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << run.output;
    // One past the start of the match, not past its end: the next text may follow directly, yet
    // the same place cannot match twice.
    at = found + 1;
  }
  // The simulator puts this prefix on the failures it reports, as the table of broken set-ups
  // shows, so a good run must not contain it.
  EXPECT_EQ(run.output.find("imbrast-sim:"), std::string::npos) << run.output;
  // Both panels are drawn off screen: the application frame's (the sample page) and the provider's
  // (the default page). Each picture is saved, and its line says what it shows.
  struct Picture {
    const char* file;
    std::string shows;
  };
  for (const Picture& p :
       {Picture{"frame-panel.png", "the application frame's panel (the plug-in's start page)"},
        Picture{"provider-panel.png",
                "the provider's panel (its page file://shared/default-page/index.html)"}}) {
    SCOPED_TRACE(p.file);
    fs::path picture = folder_ / "host-logs" / p.file;
    // Searched up to the line break, so the description and the full path both have to match.
    EXPECT_NE(run.output.find("host: picture of " + p.shows + " saved: " + picture.string() + "\n"),
              std::string::npos)
        << run.output;
    ASSERT_TRUE(fs::exists(picture));
    // The signature alone is 8 bytes; the size rules out a file holding little more than that.
    EXPECT_GT(fs::file_size(picture), 100u);
    std::ifstream png(picture, std::ios::binary);
    // Starts as eight zero bytes, so a file that is too short fails the comparison below.
    std::string signature(8, '\0');
    png.read(signature.data(), 8);
    EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");
  }
  // npos is the largest value, so a missing first picture fails here too; a missing second one is
  // caught in the loop above.
  EXPECT_LT(run.output.find("picture of the application frame's panel"),
            run.output.find("picture of the provider's panel"));
  // Every call the plug-in made is in the log folder, every slot by its name.
  fs::path calls = folder_ / "host-logs" / "calls.log";
  EXPECT_NE(run.output.find("goes to " + calls.string() + "\n"), std::string::npos) << run.output;
  std::ifstream in(calls);
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each search starts at the top of the log, so these texts may come in any order, unlike the
  // list of requests further down.
  for (const char* line : {"start-up asked of the host:\n", "runtime start and the sample page's run:\n",
                           "] set idle wanted", "the provider's panel:\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log.substr(0, 4000);
  EXPECT_EQ(log.find("] slot "), std::string::npos) << log.substr(log.find("] slot ") - 200, 400);
  // What the host did for each of the page's requests, in order, as the sample's check reads it.
  at = 0;
  for (const char* line : {"[ 0] play make document 1\n", "[ 0] play make layer 2 of document 1\n",
                           "[ 0] play make layer 3 of document 1\n", "[ 1] get document 1\n",
                           "[ 1] get layer 3 of document 1\n", "[ 0] raised host event select to 1 notifier\n",
                           "[ 1] get layer 2 of document 1\n"}) {
    size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
    at = found + 1;
  }
  // A call repeated in a row is one line with its count.
  EXPECT_NE(log.find(" times)\n"), std::string::npos) << log.substr(0, 4000);
  // The other half of the check on repeats: a count must appear somewhere, and no two neighbouring
  // lines may be equal. Blank lines are exempt.
  std::istringstream lines(log);
  std::string previous;
  for (std::string line; std::getline(lines, line); previous = line)
    ASSERT_TRUE(line != previous || line.empty()) << "repeated: " << line;
  EXPECT_EQ(run.output.find("] play\n"), std::string::npos) << "the call log is printed without --log";
}

// A page that makes a document of its own before the sample's steps: the sample's document is the one
// that then gets the two layers, and the run ends ok.
TEST_F(SamplePanel, APageThatMakesADocumentOfItsOwnFirstDoesEveryStep) {
  std::string js = ReadFile(folder_ / "www" / "panel.js");
  // The line breaks on both sides pick out the call that stands on a line of its own, not the
  // function's definition or a mention within another line.
  const std::string start = "\nmakeDocument();\n";
  ASSERT_NE(js.find(start), std::string::npos);
  // makeDocument is now handed to play as its last argument instead of being called directly. The
  // ids expected below show the resulting order: "Mine" is document 1, the sample's document 2.
  js.replace(
      js.find(start), start.size(),
      "\nplay(\"make a document of its own\", [{ name: \"make\", descriptor: { null: { _ref: \"document\" }, "
      "new: { _obj: \"document\", name: \"Mine\" } } }], makeDocument);\n");
  // The temporary stream closes at the end of the statement, so the page is fully written before
  // Sim starts.
  std::ofstream(folder_ / "www" / "panel.js") << js;
  ProgramRun run = Sim();
  EXPECT_EQ(run.status, 0) << run.output;
  // The line break right after "Mine" matters: it shows that document 1 is not marked as current,
  // while document 2 is.
  for (const char* line : {"host: the page did every step", "  document 1 \"Mine\"\n",
                           "  document 2 \"Halvyn sample\" (current)\n", "\nok\n"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  EXPECT_EQ(run.output.find("imbrast-sim:"), std::string::npos) << run.output;
}

TEST_F(SamplePanel, EachBrokenSetUpEndsWithOneClearLine) {
  // The defaults let a row stop after its expected line: no extra options, exit status 1, and a
  // fault that shows only once the run is under way.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> breakIt;
    std::string line;
    std::string options = "";
    int status = 1;  // a set-up the plug-in works around says so and the run goes on
    bool upFront = false;  // found in the plug-in folder before the run starts: nothing runs
  };
  // A helper that ends at start the way |script| ends it.
  auto helperThat = [](const char* script) {
    return [script](const fs::path& f) {
      // With the copied program gone, the script becomes a new file, whatever permissions the
      // program had.
      fs::remove(f / kHelper);
      // The core limit of 0 keeps the helpers that end by a signal from leaving core files behind.
      std::ofstream(f / kHelper) << "#!/bin/sh\nulimit -c 0\n" << script << "\n";
      // A newly written file has no execute permission; without it the run would stop at the
      // "missing or not executable" check instead of starting the script.
      fs::permissions(f / kHelper, fs::perms::owner_all);
    };
  };
  auto givenUp = [this](const char* ended, const char* how) {
    // The message tells the end twice in different words, hence two arguments: "exited" for the
    // renderer, "exited with status 3" for the last end.
    return "imbrast-sim: the helper \"Vantrel Halvyn Helper\" ended at every start and the plug-in gave the "
           "panel up: the renderer of " +
           PageUrl("index.html") + " " + ended +
           " again, after 3 reloads within a minute; the panel is given up and not reloaded again; its last "
           "end: " +
           how + "\n";
  };
  auto settings = [](const char* frequency) {
    return [frequency](const fs::path& f) {
      // The frequency is pasted in without quotes, so "1e9" and "0" arrive as JSON numbers. The
      // 100 Hz in the expected message is the timer's 10 ms minimum: 1000 / 10.
      std::ofstream(f / "settings.json") << "{\"CefTimerFrequency\": " << frequency << ", \"use_osr\": true}";
    };
  };
  // Built once, with folder_ already written into the expected lines. They stay right because each
  // later SetUp makes the folder under the same name.
  const Case cases[] = {
      {"missing helper", [](const fs::path& f) { fs::remove(f / kHelper); },
       "imbrast-sim: no helper beside the plug-in: \"" + (folder_ / kHelper).string() +
           "\" is missing or not executable, so no page can run\n",
       "", 1, true},
      {"page that throws",
       [](const fs::path& f) {
         // Appended, so the page's own steps come first in the file; ThrowingLine counts on
         // exactly this text.
         std::ofstream(f / "www" / "panel.js", std::ios::app) << "\nundefinedFunction();\n";
       },
       "imbrast-sim: the page threw an error: Uncaught ReferenceError: Can't find variable: "
       "undefinedFunction (" +
           PageUrl("panel.js") + ":" + std::to_string(ThrowingLine()) + ")\n"},
      {"helper that exits at start", helperThat("exit 3"), givenUp("exited", "exited with status 3")},
      {"helper killed at start", helperThat("kill -KILL $$"),
       givenUp("was killed", "was killed by signal 9")},
      {"helper that crashes at start", helperThat("kill -SEGV $$"),
       givenUp("crashed", "crashed (signal 11)")},
      {"missing www folder", [](const fs::path& f) { fs::remove_all(f / "www"); },
       "imbrast-sim: " + folder_.string() +
           " has no folder www, the web application: its index.html is the start page (or the page "
           "www/manifest.json names)\n",
       "", 1, true},
      {"icudtl.dat too short", [](const fs::path& f) { std::ofstream(f / "icudtl.dat") << "icu!"; },
       "imbrast-sim: " + (folder_ / "icudtl.dat").string() +
           " holds 4 bytes: the plug-in starts only when it holds at least 10 bytes, the first of them not "
           "zero (the browser engine's ICU data)\n",
       "", 1, true},
      {"missing start page", [](const fs::path& f) { fs::remove(f / "www" / "index.html"); },
       "imbrast-sim: the page did not load: " + PageUrl("index.html") + ": net::ERR_FILE_NOT_FOUND\n"},
      {"start_url naming no page",
       [](const fs::path& f) {
         // With a manifest naming a page, that page is the one expected to fail, although
         // index.html is still there.
         std::ofstream(f / "www" / "manifest.json") << "{\"start_url\": \"./nowhere.html\"}";
       },
       "imbrast-sim: the page did not load: " + PageUrl("nowhere.html") + ": net::ERR_FILE_NOT_FOUND\n"},
      {"log folder that cannot be written",
       [](const fs::path& f) { std::ofstream(f / "host-logs") << "a file where the log folder would be"; },
       "imbrast-sim: cannot write the host's log folder " + (folder_ / "host-logs").string() +
           ": Not a directory; the pages' console goes to standard error, and no call log or picture is "
           "kept\n",
       "", 0},
      {"helper that never answers", helperThat("exec sleep 600"),
       "imbrast-sim: the helper \"Vantrel Halvyn Helper\" started but never answered the browser: it has "
       "said nothing within 1 s of being sent the page " +
           PageUrl("index.html") + " (the start time-out, --start-timeout-ms)\n",
       "--start-timeout-ms 1000"},
      // The page's word is not enough: the host's record of what it was asked shows what the page did.
      {"page that only says it is done",
       [](const fs::path& f) { std::ofstream(f / "www" / "panel.js") << "console.log('sample done');\n"; },
       "imbrast-sim: the page said \"sample done\", but the host's record of the calls it received does not "
       "show the sample's document made\n"},
      {"page that does not read the selected layer back",
       [](const fs::path& f) {
         std::string js = ReadFile(f / "www" / "panel.js");
         // Must match panel.js to the character, indentation included. If it does not, the
         // assertion leaves only this lambda; the case is marked failed and the loop goes on.
         const std::string readBack = "get(\"read the current layer\", { _ref: [currentLayer, currentDocument] }, "
                                      "function (layer) {\n      log(\"the user selected layer";
         ASSERT_NE(js.find(readBack), std::string::npos);
         // Together with the second replacement this turns the callback given to get into a
         // function called on the spot with an empty object. The page still logs the selection and
         // "sample done", but never asks the host for the layer.
         js.replace(js.find(readBack), readBack.size(),
                    "(function (layer) {\n      log(\"the user selected layer");
         const std::string end = "log(\"sample done\");\n    });";
         ASSERT_NE(js.find(end), std::string::npos);
         // Closes the parenthesis opened by the first replacement and makes the call; one edit
         // without the other would leave a script that does not parse.
         js.replace(js.find(end), end.size(), "log(\"sample done\");\n    })({});");
         std::ofstream(f / "www" / "panel.js") << js;
       },
       "imbrast-sim: the page said \"sample done\", but the host's record of the calls it received does not "
       "show the selected layer read back\n"},
      {"sample page that paints nothing",
       [](const fs::path& f) {
         // panel.js is still loaded, so the page can do its steps and only the picture is lacking.
         // The expected line breaks off at "its ", leaving the rest of the message uncompared.
         std::ofstream(f / "www" / "index.html")
             << "<body style=\"background: transparent\"><script src=\"panel.js\"></script></body>";
       },
       "host: no picture of the application frame's panel (the plug-in's start page): its ",
       "--timeout-ms 8000"},
      {"provider page that paints nothing",
       [](const fs::path& f) {
         std::ofstream(f / "www-shared" / "default-page" / "index.html")
             << "<body style=\"background: transparent\"></body>";
       },
       "host: no picture of the provider's panel (its page file://shared/default-page/index.html): its 320 x "
       "240 frame is fully transparent 3 s after its page loaded\n",
       "--timeout-ms 8000"},
      {"manifest with a start_url that is not a string",
       [](const fs::path& f) { std::ofstream(f / "www" / "manifest.json") << "{\"start_url\": 5}"; },
       "Halvyn: " + (folder_ / "www" / "manifest.json").string() +
           ": \"start_url\" is not a string; it is ignored\n",
       "", 0},
      {"timer frequency above the timer's range", settings("1e9"),
       "Halvyn: CefTimerFrequency 1e+09 is above the system's 100 Hz; the timer ticks every 10 ms\n", "", 0},
      {"timer frequency of 0", settings("0"),
       "Halvyn: CefTimerFrequency 0 is not a positive frequency; the timer runs at 60 Hz\n", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework sets the fixture up once per test, not once per row, so each row rebuilds the
    // folder itself; otherwise the damage of one case would carry over into the next.
    TearDown();
    SetUp();
    c.breakIt(folder_);
    ProgramRun run = Sim(c.options);
    // The checks in this loop do not end the test, so one failing set-up does not hide the results
    // of the rows after it.
    EXPECT_EQ(run.status, c.status) << run.output;
    size_t at = run.output.find(c.line);
    EXPECT_NE(at, std::string::npos) << run.output;
    if (at != std::string::npos) {
      // A second search from just past the first match: the message has to appear exactly once.
      EXPECT_EQ(run.output.find(c.line, at + 1), std::string::npos) << "said more than once\n" << run.output;
    }
    // Compares two truths, so "ok" on a line of its own must be there for status 0 and must be
    // absent otherwise.
    EXPECT_EQ(run.output.find("\nok\n") != std::string::npos, c.status == 0) << run.output;
    if (c.upFront) {
      // A fault found up front must stop the run before the host says anything.
      EXPECT_EQ(run.output.find("host:"), std::string::npos) << run.output;
    } else {
      // Holds for the failing runs too, including the helper that would otherwise sleep for 600 s.
      EXPECT_NE(run.output.find("helper processes left running: 0\n"), std::string::npos) << run.output;
    }
    // A failed run names its cause in one line of its own, the last but FAILED.
    if (c.status != 0 && !c.upFront && c.line.rfind("imbrast-sim: ", 0) == 0) {
      // The 7 is the length of "FAILED" and its line break, so an 80-character line is compared
      // with the last 87 characters. The min keeps the start from going below zero when the output
      // is shorter than that.
      EXPECT_EQ(run.output.substr(run.output.size() - std::min(run.output.size(), c.line.size() + 7)),
                c.line + "FAILED\n")
          << run.output;
    }
  }
}

}  // namespace
