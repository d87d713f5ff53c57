// A page's burst of requests through imbrast-sim with the real plug-in and helper, for a host that calls
// the plug-in's idle notifiers on every turn of its loop and for one that calls them only while the
// plug-in asks for idle time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "plugin_folder.h"
#include "program_run.h"

namespace {

namespace fs = std::filesystem;

struct Host {
  const char* name;
  const char* environment;  // what the host program runs with
};

void PrintTo(const Host& host, std::ostream* out) { *out << host.name; }

class IdleTurns : public ::testing::TestWithParam<Host> {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("idle-turns-" + std::to_string(::getpid()));
    ASSERT_TRUE(LayOutPluginFolder(
        folder_, "<html><body style=\"background: #26282c\"></body><script>console.log('frame [done]')</script>",
        program_));
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string program_;
  fs::path folder_;
};

// More requests than a pass of the queue runs: the rest waits for the host's next turns, which the host
// that saves its idle calls gives only because it is told that idle time is wanted.
TEST_P(IdleTurns, EveryRequestOfABurstIsAnsweredInOrder) {
  std::ofstream(folder_ / "www-shared" / "default-page" / "index.html")
      << "<html><body style=\"background: #26282c\"></body><script>"
         "var n = 1000, next = 0, failed = 0, outOfOrder = 0;"
         "function answer(i) { return function (err) {"
         "  if (err) ++failed; if (i !== next) ++outOfOrder;"
         "  if (++next === n) console.log('answered ' + next + ', failed ' + failed + ', out of order ' +"
         "                               outOfOrder + ' [done]');"
         "}; }"
         "for (var i = 0; i < n; ++i)"
         "  _halvyn.ib.descriptor.get({_ref: [{_property: 'name'}, {_ref: 'application'}]}, {}, answer(i));"
         "</script>";
  ProgramRun run = RunProgram(std::string(GetParam().environment) + " IMBRAST_SIM_UNTIL_CONSOLE='[done]' '" +
                              program_ + "' --run-ms 60000 '" + folder_.string() + "'");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(" page: answered 1000, failed 0, out of order 0 [done]\n"), std::string::npos)
      << "not every request was answered, in order:\n"
      << run.output;
}

INSTANTIATE_TEST_SUITE_P(Hosts, IdleTurns,
                         ::testing::Values(Host{"IdleCallOnEveryTurn", "IMBRAST_SIM_IDLE_WHEN_WANTED=0"},
                                           Host{"IdleCallsOnlyWhileWanted", "IMBRAST_SIM_IDLE_WHEN_WANTED=1"}),
                         [](const ::testing::TestParamInfo<Host>& info) { return std::string(info.param.name); });

}  // namespace
