// Pages that write their console faster than anyone reads it, run by imbrast-sim as a new user would: a
// page logging in a loop that never returns ends the run as a hung page (the editor's loop keeps up with
// the lines and keeps looking at the run), and however many lines a page writes, the console log keeps
// every one while the story shows the first ones and says where the rest are.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "plugin_folder.h"
#include "program_run.h"

namespace {

namespace fs = std::filesystem;

// The page lines the story shows (imbrast-sim keeps no more in memory).
constexpr size_t kShownLines = 10000;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// How many lines of |log| are "PREFIX 0", "PREFIX 1", ... in order from its first line; the first line
// that breaks the order ends the count.
size_t LinesInOrder(const fs::path& log, const std::string& prefix) {
  std::ifstream in(log);
  size_t n = 0;
  for (std::string line; std::getline(in, line) && line == prefix + " " + std::to_string(n);) ++n;
  return n;
}

struct Flood {
  const fs::path folder = fs::temp_directory_path() / ("console-flood-" + std::to_string(::getpid()));
  std::string program;
  ~Flood() { fs::remove_all(folder); }
  ProgramRun Run(const std::string& script, const std::string& options) {
    if (!LayOutPluginFolder(
            folder, "<html><body style=\"background: #26282c\"></body><script>" + script + "</script>",
            program))
      return {};
    return RunProgram(options + " '" + program + "' --run-ms 120000 --timeout-ms 120000 '" + folder.string() +
                      "'");
  }
};

std::string LeftOutLine(const fs::path& folder) {
  return "host: the pages have written " + std::to_string(kShownLines) +
         " console lines; the later ones are not shown or kept here, only in " +
         (folder / "host-logs" / "console.log").string() + "\n";
}

TEST(ConsoleFlood, APageLoggingInALoopEndsAsAHungPageWithEveryLineInTheLog) {
  Flood flood;
  ProgramRun run = flood.Run("var i = 0; while (true) { console.log('spin ' + (i++)); }", "");
  const std::string page = "file://" + (flood.folder / "www" / "index.html").string();
  const std::string line = "imbrast-sim: the page's script has not returned for 5 s: " + page + "\n";
  EXPECT_EQ(run.status, 1) << run.output.substr(run.output.size() -
                                                std::min<size_t>(run.output.size(), 4000));
  ASSERT_NE(run.output.find(line), std::string::npos) << run.output.substr(0, 4000);
  EXPECT_EQ(run.output.substr(run.output.find(line)), line + "FAILED\n");
  // The editor's main thread was never held: the watchdog did not end the run.
  EXPECT_EQ(run.output.find("holds the host's main thread"), std::string::npos);
  // The console log has the page's lines in order, none missing; the story the first of them.
  const size_t logged = LinesInOrder(flood.folder / "host-logs" / "console.log", "spin");
  const size_t shown = Count(run.output, " frame panel page: spin ");
  EXPECT_GT(logged, 0u);
  EXPECT_EQ(shown, std::min(logged, kShownLines));
  EXPECT_EQ(Count(run.output, LeftOutLine(flood.folder)), logged > kShownLines ? 1u : 0u);
  EXPECT_NE(run.output.find("helper processes left running: 0\n"), std::string::npos);
}

TEST(ConsoleFlood, TheStoryShowsTheFirstLinesAndSaysTheLogHasTheRest) {
  Flood flood;
  const size_t lines = kShownLines + 2000;
  // Written in timer callbacks of 500 lines each, none of them long enough to be taken for a hung page.
  // The host loop ends at the page's last line, which only the log shows: it is counted all the same.
  ProgramRun run = flood.Run(
      "var i = 0; (function some() {"
      "  for (var end = i + 500; i < end; ++i) console.log('line ' + i);"
      "  if (i < " +
          std::to_string(lines) +
          ") setTimeout(some, 10);"
          "  else console.log('flood done');"
          "})();",
      "IMBRAST_SIM_UNTIL_CONSOLE='flood done'");
  EXPECT_EQ(run.status, 0) << run.output.substr(run.output.size() -
                                                std::min<size_t>(run.output.size(), 4000));
  EXPECT_EQ(Count(run.output, " frame panel page: line "), kShownLines);
  EXPECT_NE(run.output.find(" frame panel page: line " + std::to_string(kShownLines - 1) + "\n"),
            std::string::npos);
  EXPECT_EQ(Count(run.output, LeftOutLine(flood.folder)), 1u);
  EXPECT_EQ(run.output.find("flood done"), std::string::npos);
  const fs::path log = flood.folder / "host-logs" / "console.log";
  EXPECT_EQ(LinesInOrder(log, "line"), lines);
  std::ifstream in(log);
  std::string last;
  for (std::string line; std::getline(in, line);) last = line;
  EXPECT_EQ(last, "flood done");
}

}  // namespace
