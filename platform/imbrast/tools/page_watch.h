// imbrast-sim's watch over the plug-in's pages while a run goes on: their console lines, each shown
// with the time its page wrote it, and the first sign that the run cannot go on (a page that threw, a
// page that did not load, a helper that ends at every start or never answers).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sample_run.h"

namespace imbrast::sim {

// One console entry of the browser runtime's log:
//   [popup:WRITTEN:LEVEL:CONSOLE(LINE)] "MESSAGE", source: SOURCE (LINE)
// WRITTEN is when the page wrote it, in milliseconds on the system's monotonic clock (-1 when the entry
// has no time); "popup:" marks a popup's entry. A message may span lines.
struct RuntimeConsoleEntry {
  int64_t writtenMs = -1;
  std::string level, message, source;
  int line = 0;
  bool popup = false;
};
// Parses the whole entries of |text| from |offset| on, skipping other lines; answers the offset after
// the last whole line looked at (an entry still being written is left for the next call).
size_t ParseRuntimeConsole(const std::string& text, size_t offset, std::vector<RuntimeConsoleEntry>& entries);

// "the page threw an error: MESSAGE (SOURCE:LINE)" for an uncaught error; empty for any other entry.
std::string UncaughtError(const RuntimeConsoleEntry& entry);

struct PageWatchSettings {
  // The plug-in's console log (one line per message) and the browser runtime's log (its entries).
  std::filesystem::path consoleLog, runtimeLog;
  // The log folder cannot be written: the runtime's entries come on stderr, and they are the lines.
  bool consoleOnStderr = false;
  // The first-answer time the helper is given, for the line that says it never answered.
  int startTimeoutMs = 10000;
};

class PageWatch {
 public:
  PageWatch(PageWatchSettings settings, const StderrWatch& errors, const Progress& progress);

  // Reads what the pages and the runtime wrote since the last look: each new page line is printed with
  // the time its page wrote it and kept for TakeLines. Answers the failure that ends the run (the first
  // one found stays); empty while there is none.
  const std::string& Look();
  const std::string& failure() const { return failure_; }
  // The page lines read since the last call, in order.
  std::vector<std::string> TakeLines();
  // How many page lines read so far hold |text|.
  size_t LinesWith(const std::string& text) const;
  // The pages under |folder| written from now on are shown as |panel|'s ("frame panel page: ...").
  void NamePanel(const std::filesystem::path& folder, std::string panel);

 private:
  struct NamedPanel {
    std::string folderUrl, panel;
    int64_t sinceMs;
  };
  void Show(const std::string& line, int64_t writtenMs, const std::string& source, bool popup);
  std::string PanelOf(const std::string& source, int64_t writtenMs) const;
  std::string RuntimeFailure() const;

  PageWatchSettings settings_;
  const StderrWatch& errors_;
  const Progress& progress_;
  std::string runtimeText_;  // read, not yet parsed
  size_t runtimeRead_ = 0, consoleRead_ = 0, stderrRead_ = 0;
  std::string consolePartial_;
  std::vector<RuntimeConsoleEntry> unmatched_;  // runtime entries not yet seen in the console log
  std::vector<std::string> lines_, taken_;
  std::vector<NamedPanel> panels_;
  std::string failure_;
};

}  // namespace imbrast::sim
