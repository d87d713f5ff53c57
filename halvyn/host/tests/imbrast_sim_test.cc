// imbrast-sim run as a new user would: a fresh plug-in folder laid out as the host expects, the
// real plug-in, start-up, idle, a panel, shutdown, exit code 0.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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
  // clock.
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
      " --run-ms 1000 --click 50,50 --click 250,200 --click 700,600 --click 1240,400 " + Quoted(folder_));
  EXPECT_EQ(run.status, 0) << run.output;
  for (const char* line : {"host click at (50, 50): the page (its panel window took it)\n",
                           "host click at (250, 200): the host (its window)\n",
                           "host click at (700, 600): the page (its panel window took it)\n",
                           "host click at (1240, 400): the host (its window)\n",
                           " page: clicked at 40,40 [page]\n", " page: frame clicked at 700,560 [page]\n"})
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

// A burst of calls from a page: every one is answered, the last one too.
TEST_F(ImbrastSim, EveryCallOfABurstIsAnswered) {
  std::ofstream(folder_ / "www" / "index.html")
      << "<html><body style=\"background: #26282c\"></body><script>console.log('the frame [done]')</script>";
  std::ofstream(folder_ / "www-shared" / "default-page" / "index.html")
      << "<html><body style=\"background: #26282c\"></body><script>"
         "var n = 3000, answered = 0, failed = 0;"
         "function done(err) { if (err) ++failed; if (++answered === n) "
         "  console.log('answered ' + answered + ', failed ' + failed + ' [done]'); }"
         "for (var i = 0; i < n; ++i) {"
         "  if (i % 2) _halvyn.ib.descriptor.get({_ref: [{_property: 'name'}, {_ref: 'application'}]}, {}, done);"
         "  else _halvyn.ib.descriptor.batchPlay([{name: 'get', descriptor: {null: {_ref: [{_property: 'name'}, "
         "{_ref: 'application'}]}}}], {}, done);"
         "}</script>";
  ProgramRun run = RunProgram("IMBRAST_SIM_UNTIL_CONSOLE='[done]' timeout -k 10 600 " + Quoted(program_) +
                              " --run-ms 300000 " + Quoted(folder_));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(" page: answered 3000, failed 0 [done]\n"), std::string::npos) << run.output;
}

TEST_F(ImbrastSim, AFolderWithoutICUDataIsRefused) {
  fs::remove(folder_ / "icudtl.dat");
  ProgramRun run = RunProgram(Quoted(program_) + " " + Quoted(folder_));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("Startup -> 'TIni' (the plug-in could not start)"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("has no icudtl.dat"), std::string::npos) << run.output;
}

TEST_F(ImbrastSim, WithoutTheHelperPanelsAreRefused) {
  fs::remove(folder_ / "Vantrel Halvyn Helper");
  ProgramRun run = RunProgram(Quoted(program_) + " --run-ms 100 " + Quoted(folder_));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("provider create panel -> 'fbar'"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Shutdown -> 0"), std::string::npos) << run.output;
}

TEST_F(ImbrastSim, UsageWithoutAFolder) { EXPECT_EQ(RunProgram(Quoted(program_)).status, 2); }

}  // namespace
