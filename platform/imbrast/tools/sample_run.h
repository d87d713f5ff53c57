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
  // A line for something that happened |ms| after the start (a page's line, written before it is read).
  void LineAt(long long ms, const char* who, const std::string& text) const;
  long long ElapsedMs() const;
  // A time in milliseconds on the system's monotonic clock, counted from the object's creation.
  long long MsSinceStart(long long monotonicMs) const;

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
  // What was written from byte |offset| on.
  std::string TextFrom(size_t offset) const;
  // Sends stderr straight to its file again once everything written so far has been passed on, for a
  // run that ends with _exit: the copying thread would die with the last lines. Any thread.
  static void PassOnBeforeExit();

  struct Pipe;

 private:
  std::string WholeLineAt(size_t at) const;  // under the pipe's lock
  std::unique_ptr<Pipe> pipe_;
};

class PageWatch;
class CallLogWriter;
struct LoggedCall;

// The sample panel's page, followed through its console lines. The page reports its steps there:
// "waiting for host event 'select'" asks the host to raise that event (the user selects the current
// document's first layer), "sample done" ends the page's work, and a line starting with "step failed:"
// ends the run with a failure, as does any failure the page watch finds. Runs |hostLoop| in short turns
// until the page is done, fails or |timeoutMs| is up. Returns the failure line (empty on success).
// "sample done" counts only when the host's own record of the calls it received (|calls|) shows the
// sample's steps.
std::string RunSamplePage(int timeoutMs, const Progress& progress, PageWatch& watch,
                          const std::function<bool(int)>& hostLoop, CallLogWriter& calls);

// The first of the sample's steps that |calls| do not show, in words; empty when they show them all:
// a document made that then gets two layers, that document and one of its layers read back (the page
// may make other documents with layers, before or after: the sample's is the one it reads back), the
// 'select' event delivered to a notifier, and a layer of that document read back after it.
std::string MissingSampleStep(const std::vector<LoggedCall>& calls);

// The pre-run check of the helper beside the plug-in; an empty text when it is there.
std::string MissingHelper(const std::filesystem::path& folder);

// Child processes of this process still there (a helper left behind), as "pid name" texts.
std::vector<std::string> ChildProcesses();

// The host's documents and layers, one line each, for the end of the run.
std::vector<std::string> DocumentModelLines();

// Saves the last frame presented in the panel window |window| as a PNG, once the window has presented
// a frame with something painted in it; |hostLoop| runs meanwhile, for at most |timeoutMs|. A frame
// with nothing painted in it (every pixel transparent) is not saved: the panel showed nothing, and
// that is known once its page has loaded and the window has presented nothing new for kSettledPaintMs.
constexpr int kSettledPaintMs = 3000;
// What the browser here draws of a page, for a panel that shows nothing.
constexpr const char* kWhatPagesDraw =
    "this browser has no layout engine: it draws only background colours set in a style attribute, the "
    "body's (<body style=\"background: #333\">) and those of elements that declare a data-rect region "
    "(<div style=\"background: #e0e0e0\" data-rect=\"10 10 200 30\">); stylesheets, text and images are "
    "not drawn";
struct PanelPicture {
  // kStopped: the run failed meanwhile (|hostLoop| answered false).
  enum Outcome { kSaved, kNoFrame, kNothingPainted, kNotWritten, kStopped } outcome = kNoFrame;
  std::string why;  // for every outcome but kSaved
};
PanelPicture SavePanelPicture(void* window, const std::filesystem::path& png,
                              const std::function<bool(int)>& hostLoop, int timeoutMs);

}  // namespace imbrast::sim
