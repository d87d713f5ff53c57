// imbrast-sim's watch over the plug-in's pages while a run goes on: their console lines, each shown
// with the time its page wrote it, and the first sign that the run cannot go on (a page that threw, a
// page that did not load, a helper that ends at every start or never answers).
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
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

// The page lines a run shows and keeps in memory; the later ones are only in the console log, and the
// story says so once, at the first line left out.
constexpr size_t kShownPageLines = 10000;
constexpr size_t kShownPageBytes = 4 << 20;

class PageWatch {
 public:
  PageWatch(PageWatchSettings settings, const StderrWatch& errors, const Progress& progress);

  // Reads what the pages and the runtime wrote since the last look: each new page line is printed with
  // the time its page wrote it and kept for TakeLines, up to kShownPageLines (or kShownPageBytes). Costs
  // time in proportion to what was written. Answers the failure that ends the run (the first one found
  // stays); empty while there is none.
  const std::string& Look();
  const std::string& failure() const { return failure_; }
  // The page lines shown since the last call, in order.
  std::vector<std::string> TakeLines();
  // How many page lines read so far hold |text|: those shown, and every later line once |text| has been
  // asked about (a line left out of the story before that is not counted).
  size_t LinesWith(const std::string& text);
  // Page lines read and left out of the story (they are only in the console log).
  size_t LinesLeftOut() const { return leftOut_; }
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
  std::deque<RuntimeConsoleEntry> unmatched_;  // runtime entries not yet seen in the console log
  std::vector<std::string> lines_, taken_;     // the lines shown
  size_t shownBytes_ = 0, leftOut_ = 0;
  std::map<std::string, size_t> counted_;  // texts asked about, with the lines read that hold them
  std::vector<NamedPanel> panels_;
  std::string failure_;
};

}  // namespace imbrast::sim
