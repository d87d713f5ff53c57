// imbrast-sim's run of a panel page from start to end: progress with timings, the page's log, the
// host event the page waits for, clear lines for the set-ups that keep a page from running, and the
// checks after shutdown (document model, helper processes).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace imbrast::sim {

// Lines "[  123 ms] who: text", the time counted from the object's creation.
class Progress {
 public:
  void Line(const char* who, const std::string& text) const;
  long long ElapsedMs() const;

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Keeps a copy of what the process writes to stderr (the plug-in and the browser runtime report
// there) while passing it through, so the host can tell why a page never came. Main thread only.
class StderrWatch {
 public:
  StderrWatch();
  ~StderrWatch();
  StderrWatch(const StderrWatch&) = delete;
  StderrWatch& operator=(const StderrWatch&) = delete;
  bool Contains(const std::string& text) const;
  // The first (or last) whole line that holds |text|, without its line feed; empty when there is none.
  std::string LineWith(const std::string& text) const;
  std::string LastLineWith(const std::string& text) const;
  // The whole lines written since |consumed| bytes; |consumed| moves past them.
  std::vector<std::string> NewLines(size_t& consumed) const;

 private:
  struct Pipe;
  std::string WholeLineAt(size_t at) const;  // under the pipe's lock
  std::unique_ptr<Pipe> pipe_;
};

// The page of the plug-in's panel, followed through its console log. The page reports its steps
// there: "waiting for host event 'select'" asks the host to raise that event (the user selects the
// current document's first layer), "sample done" ends the page's work, and a line starting with
// "step failed:" or "Uncaught" (a script error) ends the run with a failure.
struct PageRunSettings {
  std::filesystem::path consoleLog;
  int timeoutMs = 20000;
  // The log folder cannot be written: the browser runtime logs the pages' console on stderr instead.
  bool consoleOnStderr = false;
};
// Runs |hostLoop| in short turns until the page is done, fails or the time is up. Returns the
// failure line (empty on success). |consoleLines| counts the console lines already shown.
std::string RunSamplePage(const PageRunSettings& settings, const Progress& progress,
                          const StderrWatch& errors, const std::function<void(int)>& hostLoop,
                          size_t& consoleLines);

// The pre-run check of the helper beside the plug-in; an empty text when it is there.
std::string MissingHelper(const std::filesystem::path& folder);

// Child processes of this process still there (a helper left behind), as "pid name" texts.
std::vector<std::string> ChildProcesses();

// The host's documents and layers, one line each, for the end of the run.
std::vector<std::string> DocumentModelLines();

// Saves the last frame presented in the panel window |window| as a PNG, once the window has presented
// a frame with something painted in it; |hostLoop| runs meanwhile, for at most |timeoutMs|. A frame
// with nothing painted in it (every pixel transparent) is not saved: the panel showed nothing.
struct PanelPicture {
  enum Outcome { kSaved, kNoFrame, kNothingPainted, kNotWritten } outcome = kNoFrame;
  std::string why;  // for every outcome but kSaved
};
PanelPicture SavePanelPicture(void* window, const std::filesystem::path& png,
                              const std::function<void(int)>& hostLoop, int timeoutMs);

}  // namespace imbrast::sim
