// imbrast-sim run as a new user would: a fresh plug-in folder laid out as the host expects, the
// real plug-in, start-up, idle, a panel, shutdown, exit code 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "program_run.h"

namespace {

namespace fs = std::filesystem;

class ImbrastSim : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* program = std::getenv("IMBRAST_SIM");
    const char* plugin = std::getenv("HALVYN_PLUGIN");
    ASSERT_TRUE(program && plugin);
    program_ = program;
    folder_ = fs::temp_directory_path() / ("imbrast-sim-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "www");
    fs::copy_file(plugin, folder_ / "Halvyn.so");
    std::ofstream(folder_ / "icudtl.dat", std::ios::binary) << "icu data for the runtime";
    std::ofstream(folder_ / "settings.json") << "{}";
    // Every frame page here paints its background: a panel that paints nothing fails the run.
    std::ofstream(folder_ / "www" / "index.html")
        << "<html><body style=\"background: #26282c\"></body><script>console.log('hello from the "
           "frame')</script>";
    fs::create_directories(folder_ / "www-shared" / "default-page");
    std::ofstream(folder_ / "www-shared" / "default-page" / "index.html")
        << "<html><body style=\"background: #26282c\"></body>"
           "<script>console.log('hello from the default page')</script>";
    const char* helper = std::getenv("HALVYN_HELPER");
    ASSERT_TRUE(helper);
    // A file of its own in the folder, as installed: the helper finds the plug-in's pages beside itself.
    std::error_code error;
    fs::create_hard_link(helper, folder_ / "Vantrel Halvyn Helper", error);
    if (error) fs::copy_file(helper, folder_ / "Vantrel Halvyn Helper");
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }
  std::string program_;
  fs::path folder_;
};

TEST_F(ImbrastSim, StartsIdlesAndShutsDownTheRealPlugin) {
  // Run as a user runs it, without the test environment's sanitizer options: the program and its
  // helpers know the project's suppressions themselves.
  ProgramRun run =
      RunProgram("env -u LSAN_OPTIONS " + Quoted(program_) + " --log --run-ms 300 " + Quoted(folder_));
  EXPECT_EQ(run.status, 0) << run.output;
  for (const char* line :
       {"Startup -> 0", "callback table: version 3, 10 of 17 entries set",
        "provider suite \"Imbrast HTML UI Provider Suite\" version 2: added",
        "'acf+' 'doc+' 'wlcp' 'irbg' 'irnd' 'mdst' 'mdcp'", "Shutdown -> 0",
        "left in the host: 0 callback entries, provider suite removed, 0 workspace handlers, "
        "0 idle notifiers, 0 windows or window classes of the plug-in\n",
        "picture of the application frame's panel (the plug-in's start page) saved: ", "] initialize\n",
        "acquire suite Imbrast External UI Suite", "] set idle wanted\n", "] pump bracket\n",
        "provider create panel -> 0", "the parked panel was reused",
        "again -> 'Parm' (bad parameter), refused as expected", "ok\n"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  // Every call by the name of its slot.
  EXPECT_EQ(run.output.find("] slot "), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("LeakSanitizer"), std::string::npos) << run.output;
}

TEST_F(ImbrastSim, ThePanelsPagesLoadInTheHelperAndWriteToTheConsole) {
  // Each page's last line ends its host loop, so a loaded machine only makes the run longer. The
  // panel's page asks the host through the bridge; the answer comes back to its callback.
  std::ofstream(folder_ / "www" / "index.html")
      << "<html><body style=\"background: #26282c\"></body><script>console.log('hello from the frame "
         "[done]')</script>";
  std::ofstream(folder_ / "www-shared" / "default-page" / "index.html")
      << "<html><body style=\"background: #26282c\"></body><script>console.log('hello from the default "
         "page');"
         "_halvyn.ib.descriptor.batchPlay([{name: 'get', descriptor: {null: {_ref: [{_property: 'name'}, "
         "{_ref: 'application'}]}}}], {}, function (err, result) {"
         "  console.log('the host answered: ' + (err ? err.message : JSON.stringify(result)) + ' [done]'); "
         "});</script>";
  ProgramRun run = RunProgram("IMBRAST_SIM_UNTIL_CONSOLE='[done]' " + Quoted(program_) + " --run-ms 60000 " +
                              Quoted(folder_));
  EXPECT_EQ(run.status, 0) << run.output;
  for (const char* line : {" page: hello from the frame [done]\n", " page: hello from the default page\n",
                           " page: the host answered: [{\"name\":\"Imbrast\"}] [done]\n"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
}

// A manifest in the host's settings folder names the start page relative to itself: that page is one of
// the plug-in's own and the host answers it. A start page that is not a file here is said to be none.
TEST_F(ImbrastSim, TheManifestInTheHostsSettingsFolderNamesAnOwnStartPage) {
  const fs::path settings = folder_ / "host settings";
  const fs::path www = settings / "Halvyn" / "www";
  fs::create_directories(www / "start");
  std::ofstream(www / "manifest.json") << "{\"start_url\": \"./start/index.html\"}";
  std::ofstream(www / "start" / "index.html")
      << "<html><body style=\"background: #26282c\"></body><script>"
         "_halvyn.ib.descriptor.batchPlay([{name: 'get', descriptor: {null: {_ref: [{_property: 'name'}, "
         "{_ref: 'application'}]}}}], {}, function (err, result) {"
         "  console.log('the start page heard: ' + (err ? err.message : JSON.stringify(result)) + ' [done]');"
         "});</script>";
  std::ofstream(folder_ / "www-shared" / "default-page" / "index.html")
      << "<html><body style=\"background: #26282c\"></body>"
         "<script>console.log('hello from the default page [done]')</script>";
  ProgramRun run = RunProgram("IMBRAST_SIM_UNTIL_CONSOLE='[done]' " + Quoted(program_) +
                              " --run-ms 60000 --settings " + Quoted(settings) + " " + Quoted(folder_));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(" page: the start page heard: [{\"name\":\"Imbrast\"}] [done]\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("is not a file of this machine"), std::string::npos) << run.output;

  std::ofstream(www / "manifest.json") << "{\"start_url\": \"https://example.com/start.html\"}";
  // A start page that cannot load paints nothing: the frame's picture is not waited for long.
  run = RunProgram(Quoted(program_) + " --run-ms 300 --timeout-ms 2000 --settings " + Quoted(settings) + " " +
                   Quoted(folder_));
  const std::string refused =
      " page: Halvyn: the start page https://example.com/start.html is not a file of this machine, "
      "so it is not one of the plug-in's own pages and gets no _halvyn bridge\n";
  size_t at = run.output.find(refused);
  EXPECT_NE(at, std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(refused, at + 1), std::string::npos) << run.output;
}

TEST_F(ImbrastSim, AClickReachesThePageOverWhatItDrewAndTheHostElsewhere) {
  // The provider's panel is at (10, 10) at scale 1; its page draws 100 x 100 pixels and leaves the
  // rest transparent, and the pointer mode is "by alpha". The application frame's panel lies over the
  // dock at (0, 40); its page draws 200 x 200 pixels at (600, 500). The pages log the clicks they get;
  // every page line carries the marker that ends a host loop, so the loops wait for the pages, not the
  // clock: the loop after the clicks ends once there is a line for each click a page took.
  std::ofstream(folder_ / "www" / "index.html")
      << "<!doctype html><body style=\"background: transparent\">"
         "<div style=\"background: #26282c\" data-rect=\"600 500 200 200\"></div></body><script>"
         "document.addEventListener('click', function (e) {"
         "  console.log('frame clicked at ' + e.clientX + ',' + e.clientY + ' [page]');"
         "});console.log('hello from the frame [page]');</script>";
  std::ofstream(folder_ / "www-shared" / "default-page" / "index.html")
      << "<!doctype html><body style=\"background: transparent\">"
         "<div style=\"background: #ff0000\" data-rect=\"0 0 100 100\"></div></body><script>"
         "document.addEventListener('click', function (e) {"
         "  console.log('clicked at ' + e.clientX + ',' + e.clientY + ' [page]');"
         "});console.log('loaded [page]');</script>";
  ProgramRun run = RunProgram(
      "IMBRAST_SIM_UNTIL_CONSOLE='[page]' " + Quoted(program_) +
      " --run-ms 60000 --click 50,50 --click 250,200 --click 700,600 --click 1240,400 " + Quoted(folder_));
  EXPECT_EQ(run.status, 0) << run.output;
  for (const char* line : {"host click at (50, 50): the page (its panel window took it)\n",
                           "host click at (250, 200): the host (its window)\n",
                           "host click at (700, 600): the page (its panel window took it)\n",
                           "host click at (1240, 400): the host (its window)\n",
                           " provider panel page: clicked at 40,40 [page]\n",
                           " frame panel page: frame clicked at 700,560 [page]\n",
                           "host loop for 120000 ms: the pages answer the clicks (60000 ms for each click a "
                           "page took)\n"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  EXPECT_EQ(run.output.find("frame clicked at 250,160"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("frame clicked at 1240,360"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("clicked at 240,190"), std::string::npos) << run.output;
  EXPECT_EQ(RunProgram(Quoted(program_) + " --click 5 " + Quoted(folder_)).status, 2);
}

// Pages that keep the engine busy for good (reloading themselves from a zero-delay timer) leave the
// host's loops their time: the run goes on to its end and says ok. Bounded by a watchdog, so that a
// loop held for good fails the test instead of hanging it.
TEST_F(ImbrastSim, PagesReloadingFromAZeroTimerLeaveTheHostLoopItsTime) {
  const char* reload = "<html><body style=\"background: #26282c\"></body><script>"
                       "setTimeout(function () { location.reload(); }, 0);</script>";
  std::ofstream(folder_ / "www" / "index.html") << reload;
  std::ofstream(folder_ / "www-shared" / "default-page" / "index.html") << reload;
  ProgramRun run = RunProgram("timeout -k 10 240 " + Quoted(program_) + " --run-ms 300 " + Quoted(folder_));
  EXPECT_EQ(run.status, 0) << run.output;
  for (const char* line : {"host loop for 300 ms: the application frame's panel", "Shutdown -> 0", "ok\n"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
}

// A burst of calls from a page: every one is answered, the last one too. The page makes them in tasks
// of 500, each more than the plug-in runs in a pass (256): 3000 in one task took over 5 s of processor
// time, the hung-page limit, in the sanitizer build on a loaded machine.
TEST_F(ImbrastSim, EveryCallOfABurstIsAnswered) {
  std::ofstream(folder_ / "www" / "index.html")
      << "<html><body style=\"background: #26282c\"></body><script>console.log('the frame [done]')</script>";
  std::ofstream(folder_ / "www-shared" / "default-page" / "index.html")
      << "<html><body style=\"background: #26282c\"></body><script>"
         "var n = 3000, answered = 0, failed = 0;"
         "function done(err) { if (err) ++failed; if (++answered === n) "
         "  console.log('answered ' + answered + ', failed ' + failed + ' [done]'); }"
         "function calls(from) {"
         "  for (var i = from; i < Math.min(n, from + 500); ++i) {"
         "    if (i % 2) _halvyn.ib.descriptor.get({_ref: [{_property: 'name'}, {_ref: 'application'}]}, {}, done);"
         "    else _halvyn.ib.descriptor.batchPlay([{name: 'get', descriptor: {null: {_ref: [{_property: "
         "'name'}, {_ref: 'application'}]}}}], {}, done);"
         "  }"
         "  if (i < n) setTimeout(function () { calls(i); }, 0);"
         "}"
         "calls(0);</script>";
  ProgramRun run = RunProgram("IMBRAST_SIM_UNTIL_CONSOLE='[done]' timeout -k 10 600 " + Quoted(program_) +
                              " --run-ms 300000 " + Quoted(folder_));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(" page: answered 3000, failed 0 [done]\n"), std::string::npos) << run.output;
}

// Any page, not only the sample's: each bad run ends at once with one line that names its cause, the
// last line before FAILED (exit 1); what is wrong in the plug-in's folder is found before anything runs.
TEST_F(ImbrastSim, EachBadRunEndsAtOnceWithOneLineNamingItsCause) {
  const std::string folder = folder_.string(), www = "file://" + (folder_ / "www").string();
  auto page = [](const std::string& html) {
    return [html](const fs::path& f) { std::ofstream(f / "www" / "index.html") << html; };
  };
  auto helperThat = [](const char* script) {
    return [script](const fs::path& f) {
      fs::remove(f / "Vantrel Halvyn Helper");
      std::ofstream(f / "Vantrel Halvyn Helper") << "#!/bin/sh\nulimit -c 0\n" << script << "\n";
      fs::permissions(f / "Vantrel Halvyn Helper", fs::perms::owner_all);
    };
  };
  const std::string icuNeeds =
      ": the plug-in starts only when it holds at least 10 bytes, the first of them not zero (the browser "
      "engine's ICU data)\n";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> breakIt;
    std::string line;
    bool upFront = false;  // nothing runs
    std::string options = "";
  };
  const Case cases[] = {
      {"a syntax error in the page",
       page("<html><body style=\"background: #26282c\"></body><script>\nconsole.log('hello');\nvar x = ;\n"
            "</script>"),
       "imbrast-sim: the page threw an error: Uncaught SyntaxError: Unexpected token ';' (" + www +
           "/index.html:3)\n"},
      {"an error thrown by a script file of the page",
       [](const fs::path& f) {
         std::ofstream(f / "www" / "index.html")
             << "<html><body style=\"background: #26282c\"></body><script src=\"app.js\"></script>";
         std::ofstream(f / "www" / "app.js") << "'use strict';\n\nundefinedFunction();\n";
       },
       "imbrast-sim: the page threw an error: Uncaught ReferenceError: Can't find variable: undefinedFunction (" +
           www + "/app.js:3)\n"},
      {"a start page that does not load",
       [](const fs::path& f) { std::ofstream(f / "www" / "manifest.json") << "{\"start_url\": \"./nowhere.html\"}"; },
       "imbrast-sim: the page did not load: " + www + "/nowhere.html: net::ERR_FILE_NOT_FOUND\n"},
      {"a helper that ends at every start", helperThat("exit 3"),
       "imbrast-sim: the helper \"Vantrel Halvyn Helper\" ended at every start and the plug-in gave the panel "
       "up: the renderer of " +
           www +
           "/index.html exited again, after 3 reloads within a minute; the panel is given up and not reloaded "
           "again; its last end: exited with status 3\n"},
      {"a helper that never answers", helperThat("exec sleep 600"),
       "imbrast-sim: the helper \"Vantrel Halvyn Helper\" started but never answered the browser: it has said "
       "nothing within 300 ms of being sent the page " +
           www + "/index.html (the start time-out, --start-timeout-ms)\n",
       false, "--start-timeout-ms 300"},
      {"no helper", [](const fs::path& f) { fs::remove(f / "Vantrel Halvyn Helper"); },
       "imbrast-sim: no helper beside the plug-in: \"" + folder +
           "/Vantrel Halvyn Helper\" is missing or not executable, so no page can run\n",
       true},
      {"no icudtl.dat", [](const fs::path& f) { fs::remove(f / "icudtl.dat"); },
       "imbrast-sim: " + folder + " has no file icudtl.dat" + icuNeeds, true},
      {"an icudtl.dat of 4 bytes", [](const fs::path& f) { std::ofstream(f / "icudtl.dat") << "icu!"; },
       "imbrast-sim: " + folder + "/icudtl.dat holds 4 bytes" + icuNeeds, true},
      {"an icudtl.dat that starts with a zero byte",
       [](const fs::path& f) { std::ofstream(f / "icudtl.dat") << std::string(1, '\0') << "icu data for the runtime"; },
       "imbrast-sim: " + folder + "/icudtl.dat starts with a zero byte" + icuNeeds, true},
      {"no www folder", [](const fs::path& f) { fs::remove_all(f / "www"); },
       "imbrast-sim: " + folder +
           " has no folder www, the web application: its index.html is the start page (or the page "
           "www/manifest.json names)\n",
       true},
      {"a www folder without a start page", [](const fs::path& f) { fs::remove(f / "www" / "index.html"); },
       "imbrast-sim: " + folder +
           "/www holds neither index.html, the start page, nor a manifest.json whose \"start_url\" names one\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.breakIt(folder_);
    // No case waits for a time-out of the run: each ends as soon as its cause shows.
    ProgramRun run = RunProgram(Quoted(program_) + " --run-ms 300 " + c.options + " " + Quoted(folder_));
    EXPECT_EQ(run.status, 1) << run.output;
    // The cause once, and no other line of imbrast-sim's own.
    size_t at = run.output.find(c.line);
    ASSERT_NE(at, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("imbrast-sim: "), at) << run.output;
    EXPECT_EQ(run.output.find("imbrast-sim: ", at + 1), std::string::npos) << run.output;
    if (c.upFront) {
      EXPECT_EQ(run.output, c.line + "FAILED\n");
    } else {
      EXPECT_EQ(run.output.substr(at), c.line + "FAILED\n");
      EXPECT_NE(run.output.find("helper processes left running: 0\n"), std::string::npos) << run.output;
      // No panel is opened after the failure.
      EXPECT_EQ(run.output.find("provider create panel"), std::string::npos) << run.output;
    }
  }
}

// A folder without the default page of a panel, and without settings: the run says once that the
// provider panel steps are skipped (and with them the clicks asked for), skips them, and ends ok on the
// start page alone.
TEST_F(ImbrastSim, WithoutTheDefaultPageThePanelStepsAreSkipped) {
  fs::remove_all(folder_ / "www-shared");
  fs::remove(folder_ / "settings.json");
  const std::string skipped =
      "imbrast-sim: " + folder_.string() +
      " has no www-shared/default-page/index.html, the page of a panel opened without "
      "one of its own: the provider and host panel steps are skipped";
  struct Case {
    const char* options;
    std::string line;
  };
  const Case cases[] = {
      {"", skipped + "\n"},
      {"--click 50,50 --click 60,60",
       skipped + ", and so are the --click points, clicked once the provider's panel is shown\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ProgramRun run = RunProgram(Quoted(program_) + " --run-ms 300 " + c.options + " " + Quoted(folder_));
    EXPECT_EQ(run.status, 0) << run.output;
    for (const std::string& line : {"imbrast-sim: " + folder_.string() +
                                        " has no settings.json: the plug-in runs with its default settings\n",
                                    c.line}) {
      size_t at = run.output.find(line);
      EXPECT_NE(at, std::string::npos) << line << "\n" << run.output;
      EXPECT_EQ(run.output.find(line, at + 1), std::string::npos) << run.output;
    }
    EXPECT_EQ(run.output.find("--click", run.output.find(c.line) + c.line.size()), std::string::npos)
        << run.output;
    for (const char* absent : {"provider create panel", "host: host panel", "host click", "did not load"})
      EXPECT_EQ(run.output.find(absent), std::string::npos) << absent << "\n" << run.output;
    EXPECT_NE(run.output.find("picture of the application frame's panel (the plug-in's start page) saved: "),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\nok\n"), std::string::npos) << run.output;
  }
}

// A page asks for the user's folders as the editor answers them here: the home folder is $HOME, the
// application support folder $XDG_DATA_HOME when that names an absolute folder, else ~/.local/share.
TEST_F(ImbrastSim, APageGetsTheUsersHomeAndApplicationSupportFolders) {
  std::ofstream(folder_ / "www" / "index.html")
      << "<html><body style=\"background: #26282c\"></body><script>"
         "var kinds = [_halvyn.os.folderKind.USER_HOME, _halvyn.os.folderKind.USER_APPLICATION_SUPPORT];"
         "var left = kinds.length;"
         "kinds.forEach(function (kind) {"
         "  _halvyn.os.getStandardFolderPath({kind: kind}, function (err, info) {"
         "    console.log(kind + ': ' + (err ? 'error: ' + err.message : info.path) + (--left ? '' : ' "
         "[done]'));"
         "  });"
         "});</script>";
  fs::remove_all(folder_ / "www-shared");
  const fs::path home = folder_ / "home", data = folder_ / "data";
  fs::create_directories(home / ".local" / "share");
  fs::create_directories(data);
  struct Case {
    std::string environment;
    fs::path applicationSupport;
  };
  const Case cases[] = {
      {"env -u XDG_DATA_HOME HOME=" + Quoted(home), home / ".local" / "share"},
      {"HOME=" + Quoted(home) + " XDG_DATA_HOME=" + Quoted(data), data},
      {"HOME=" + Quoted(home.string() + "/") + " XDG_DATA_HOME=relative/data", home / ".local" / "share"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    ProgramRun run = RunProgram(c.environment + " IMBRAST_SIM_UNTIL_CONSOLE='[done]' " + Quoted(program_) +
                                " --run-ms 60000 " + Quoted(folder_));
    EXPECT_EQ(run.status, 0) << run.output;
    for (const std::string& line :
         {" page: UserHome: " + home.string() + "\n",
          " page: UserApplicationSupport: " + c.applicationSupport.string() + " [done]\n"})
      EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
  }
}

// Lines a page writes while its panel closes are in the story, also when that close is the run's last
// step: here the page's error (once the host heard its notifier) ends the run, and the provider's panel,
// closed at once, is the last. The page writes on from a timer, and it says when it hears that the host
// hid it (when its answer comes before the plug-in closes its browser): every line of the pages' console
// is in the story before the verdict. How many come after the close is the machine's pace; in the
// sanitizer build some do every time. The provider's host loop is long: the error ends it whenever it
// comes.
TEST_F(ImbrastSim, LinesThePageWritesAsItsPanelClosesAreInTheStory) {
  std::ofstream(folder_ / "www-shared" / "default-page" / "index.html")
      << "<html><body style=\"background: #26282c\"></body><script>"
         "var subscribed = false, ticks = 0;"
         "_halvyn.setNotifier(_halvyn.notifierGroup.OS, {}, function (err, kind, info) {"
         "  if (!subscribed) {"
         "    subscribed = true;"
         "    setInterval(function () { console.log('tick ' + ++ticks); }, 5);"
         "    return setTimeout(function () {\n undefinedFunction(); }, 0);"
         "  }"
         "  if (kind === _halvyn.os.notifierKind.VISIBILITY_CHANGED && !info.becameVisible)"
         "    console.log('the panel was hidden');"
         "});</script>";
  std::ofstream(folder_ / "www" / "index.html")
      << "<html><body style=\"background: #26282c\"></body><script>console.log('the frame [done]')</script>";
  ProgramRun run =
      RunProgram("IMBRAST_SIM_UNTIL_CONSOLE='[done]' " + Quoted(program_) + " --run-ms 120000 " + Quoted(folder_));
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("host: provider close panel 1 -> 0\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("host: host panel "), std::string::npos) << run.output;
  std::ifstream console(folder_ / "host-logs" / "console.log");
  int lines = 0;
  for (std::string line; std::getline(console, line); ++lines)
    EXPECT_NE(run.output.find(" page: " + line + "\n"), std::string::npos) << line << "\n" << run.output;
  EXPECT_GE(lines, 2);
  const std::string failure =
      "imbrast-sim: the page threw an error: Uncaught ReferenceError: Can't find variable: undefinedFunction "
      "(file://" +
      (folder_ / "www-shared" / "default-page" / "index.html").string() + ":2)\nFAILED\n";
  EXPECT_EQ(run.output.substr(run.output.size() - std::min(run.output.size(), failure.size())), failure)
      << run.output;
}

// A page of one's own is answered with no other panel open: the folder has no default page.
TEST_F(ImbrastSim, AStartPagesCommandsAreAnsweredWithoutTheDefaultPage) {
  std::ofstream(folder_ / "www" / "index.html")
      << "<html><body style=\"background: #26282c\"></body><script>"
         "_halvyn.ib.descriptor.batchPlay([{name: 'make', descriptor: {null: {_ref: 'document'}, "
         "new: {_obj: 'document', name: 'Mine'}}}], {}, function (err, results, errors) {"
         "console.log('answered: ' + (err || errors[0] ? 'an error' : 'document ' + results[0].documentID) + "
         "' [done]');});</script>";
  fs::remove_all(folder_ / "www-shared");
  ProgramRun run = RunProgram("IMBRAST_SIM_UNTIL_CONSOLE='[done]' " + Quoted(program_) + " --run-ms 60000 " +
                              Quoted(folder_));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(" page: answered: document 1 [done]\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("document 1 \"Mine\""), std::string::npos) << run.output;
}

// A page's line carries the time the page wrote it, as the runtime's log records it: two lines written
// about 300 ms apart by the page are shown exactly as far apart as they were written, whenever the host
// read them.
TEST_F(ImbrastSim, APagesLineCarriesTheTimeThePageWroteIt) {
  std::ofstream(folder_ / "www" / "index.html")
      << "<html><body style=\"background: #26282c\"></body><script>console.log('first line');"
         "var until = Date.now() + 300; while (Date.now() < until) {}"
         "console.log('second line [done]');</script>";
  fs::remove_all(folder_ / "www-shared");
  ProgramRun run = RunProgram("IMBRAST_SIM_UNTIL_CONSOLE='[done]' " + Quoted(program_) + " --run-ms 60000 " +
                              Quoted(folder_));
  EXPECT_EQ(run.status, 0) << run.output;
  // The shown times: "[   123 ms] frame panel page: first line".
  auto shown = [&](const std::string& text) -> long long {
    size_t at = run.output.find(" ms] frame panel page: " + text + "\n");
    if (at == std::string::npos) return -1;
    return std::atoll(run.output.c_str() + run.output.rfind('[', at) + 1);
  };
  // The written times in the runtime's log: "[WRITTEN:INFO:CONSOLE(1)] "first line", source: ...".
  std::ifstream in(folder_ / "host-logs" / "debug.log");
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto written = [&](const std::string& text) -> long long {
    size_t at = log.find(":INFO:CONSOLE(1)] \"" + text + "\"");
    if (at == std::string::npos) return -1;
    return std::atoll(log.c_str() + log.rfind('[', at) + 1);
  };
  const long long first = shown("first line"), second = shown("second line [done]");
  ASSERT_GE(first, 0) << run.output;
  ASSERT_GE(second, 0) << run.output;
  ASSERT_GT(written("first line"), 0) << log;
  // The page's own clock counts whole milliseconds: its 300 ms may be a little less on the system's.
  EXPECT_GE(written("second line [done]") - written("first line"), 250) << log;
  EXPECT_EQ(second - first, written("second line [done]") - written("first line")) << run.output << log;
}

// The story says each host loop before it runs, which panel wrote each page line, and the file a page
// could not load.
TEST_F(ImbrastSim, TheStorySaysEachLoopEachLinesPanelAndTheFileThatDidNotLoad) {
  std::ofstream(folder_ / "www" / "index.html")
      << "<html><body style=\"background: #26282c\"></body><script src=\"missing.js\"></script>"
         "<script>console.log('the start page');</script>";
  ProgramRun run = RunProgram(Quoted(program_) + " --run-ms 300 " + Quoted(folder_));
  EXPECT_EQ(run.status, 0) << run.output;
  const std::vector<std::string> inOrder = {
      "host: host loop for 300 ms: the application frame's panel\n",
      "] frame panel page: Failed to load resource: net::ERR_FILE_NOT_FOUND (file://" + folder_.string() +
          "/www/missing.js)\n",
      "] frame panel page: the start page\n",
      "host: provider create panel -> 0",
      "host: host loop for 300 ms: the provider's panel\n",
      "] provider panel page: hello from the default page\n",
      "host: host loop for 300 ms: the host's own panel\n",
      "] host panel page: hello from the default page\n",
      "host: host panel 2 -> 0",
  };
  size_t at = 0;
  for (const std::string& line : inOrder) {
    SCOPED_TRACE(line);
    at = run.output.find(line, at);
    ASSERT_NE(at, std::string::npos) << run.output;
  }
}

TEST_F(ImbrastSim, UsageWithoutAFolder) { EXPECT_EQ(RunProgram(Quoted(program_)).status, 2); }

}  // namespace
