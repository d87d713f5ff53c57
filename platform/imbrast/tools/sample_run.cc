// imbrast-sim's page run: progress lines, the page's console, stderr kept for diagnosis, the user's
// host event, and the checks after shutdown.
#include "sample_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "call_log.h"
#include "imbrast/ib_sim.h"
#include "page_watch.h"
#include "panel_snapshot.h"
#include "png_file.h"
#include "standin/cef_runtime_testing.h"
#include "vxgl_testing.h"

namespace imbrast::sim {

namespace fs = std::filesystem;

namespace {

constexpr const char* kHelperName = "Vantrel Halvyn Helper";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

void Progress::Line(const char* who, const std::string& text) const { LineAt(ElapsedMs(), who, text); }

void Progress::LineAt(long long ms, const char* who, const std::string& text) const {
  std::printf("[%6lld ms] %s: %s\n", ms, who, text.c_str());
  std::fflush(stdout);
}

long long Progress::MsSinceStart(long long monotonicMs) const {
  return monotonicMs -
         std::chrono::duration_cast<std::chrono::milliseconds>(start_.time_since_epoch()).count();
}

long long Progress::ElapsedMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
      .count();
}

// The write end of a pipe stands in for stderr; a thread copies everything to the real stderr and
// keeps it. Helpers inherit the pipe, so the thread stops on a flag rather than waiting for EOF.
struct StderrWatch::Pipe {
  int saved = -1;
  int readEnd = -1;
  std::atomic<bool> stop{false};
  mutable std::mutex mutex;
  std::string text;
  std::thread reader;

  void Copy() {
    pthread_setname_np(pthread_self(), "imbrast-stderr");
    char buffer[4096];
    for (;;) {
      pollfd p{readEnd, POLLIN, 0};
      int ready = ::poll(&p, 1, 50);
      if (ready > 0) {
        ssize_t n = ::read(readEnd, buffer, sizeof buffer);
        if (n <= 0) return;
        ssize_t written = 0;
        while (written < n) {
          ssize_t w = ::write(saved, buffer + written, static_cast<size_t>(n - written));
          if (w <= 0) break;
          written += w;
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (text.size() < (1u << 20)) text.append(buffer, static_cast<size_t>(n));
      } else if (stop) {
        return;
      }
    }
  }
};

namespace {
// The pipe being copied, for a run that ends with _exit from another thread. Held by whoever stops the
// copy, so the main thread's stop and a watchdog's never run at once.
std::mutex gCopyingMutex;
StderrWatch::Pipe* gCopying = nullptr;

void StopCopying(StderrWatch::Pipe& p) {
  std::fflush(stderr);
  ::dup2(p.saved, 2);
  p.stop = true;
  p.reader.join();
}
}  // namespace

StderrWatch::StderrWatch() : pipe_(std::make_unique<Pipe>()) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  std::fflush(stderr);
  pipe_->saved = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (pipe_->saved < 0 || ::dup2(fds[1], 2) < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  ::close(fds[1]);
  pipe_->readEnd = fds[0];
  pipe_->reader = std::thread([p = pipe_.get()] { p->Copy(); });
  std::lock_guard lock(gCopyingMutex);
  gCopying = pipe_.get();
}

StderrWatch::~StderrWatch() {
  std::lock_guard lock(gCopyingMutex);
  if (!pipe_->reader.joinable()) return;
  gCopying = nullptr;
  StopCopying(*pipe_);
  ::close(pipe_->readEnd);
  ::close(pipe_->saved);
}

void StderrWatch::PassOnBeforeExit() {
  // Not released: the process ends with _exit right after, and the main thread must not close the
  // descriptors meanwhile.
  gCopyingMutex.lock();
  if (gCopying == nullptr) return;
  StopCopying(*gCopying);
  gCopying = nullptr;
}

bool StderrWatch::Contains(const std::string& text) const {
  std::lock_guard<std::mutex> lock(pipe_->mutex);
  return pipe_->text.find(text) != std::string::npos;
}

std::string StderrWatch::LineWith(const std::string& text) const {
  std::lock_guard<std::mutex> lock(pipe_->mutex);
  return WholeLineAt(pipe_->text.find(text));
}

std::string StderrWatch::LastLineWith(const std::string& text) const {
  std::lock_guard<std::mutex> lock(pipe_->mutex);
  return WholeLineAt(pipe_->text.rfind(text));
}

std::string StderrWatch::WholeLineAt(size_t at) const {
  if (at == std::string::npos) return {};
  size_t begin = pipe_->text.rfind('\n', at);
  begin = begin == std::string::npos ? 0 : begin + 1;
  size_t end = pipe_->text.find('\n', at);
  if (end == std::string::npos) return {};  // still being written
  return pipe_->text.substr(begin, end - begin);
}

std::string StderrWatch::TextFrom(size_t offset) const {
  std::lock_guard<std::mutex> lock(pipe_->mutex);
  return offset < pipe_->text.size() ? pipe_->text.substr(offset) : std::string();
}

std::vector<std::string> StderrWatch::NewLines(size_t& consumed) const {
  std::lock_guard<std::mutex> lock(pipe_->mutex);
  std::vector<std::string> lines;
  for (size_t end;
       consumed < pipe_->text.size() && (end = pipe_->text.find('\n', consumed)) != std::string::npos;
       consumed = end + 1)
    lines.push_back(pipe_->text.substr(consumed, end - consumed));
  return lines;
}

namespace {

// The user selects the first layer of the current document, as a click in the layers panel does.
std::string RaiseSelectEvent(const Progress& progress) {
  for (const DocumentInfo& document : Documents()) {
    if (document.id != CurrentDocument() || document.layers.empty()) continue;
    const LayerInfo& layer = document.layers.front();
    progress.Line("host", "the user selects layer " + Quoted(layer.name) + " (id " +
                              std::to_string(layer.id) + "): the host raises 'select'");
    if (!SelectLayerAsUser(document.id, layer.id)) return "the host could not select the layer";
    return {};
  }
  return "the page waits for a host event, but the host has no current document with a layer";
}

}  // namespace

std::string MissingSampleStep(const std::vector<LoggedCall>& calls) {
  // What the document model did for each play and get, and the events the host raised, in order.
  std::vector<std::string> acts;
  for (const LoggedCall& logged : calls) {
    const Call& c = logged.call;
    if ((c.suite == kIBActionControlSuiteName && (c.slot == 0 || c.slot == 1)) || c.suite == kHostActs)
      acts.push_back(c.suite == kHostActs ? "raised " + c.detail : c.slot == 1 ? "get " + c.detail : c.detail);
  }
  // Each document made, with the layers made in it. A page may make documents of its own, with layers,
  // before or after the sample's: the sample's is the one with two layers whose document and layer it
  // reads back.
  std::map<std::string, std::set<std::string>> made;
  std::set<std::string> documentsRead, layersRead;
  std::string document;
  const char* steps[] = {"the sample's document made", "its two layers made",
                         "the document and its current layer read back",
                         "the 'select' event delivered to the plug-in's notifier", "the selected layer read back"};
  size_t step = 0;
  // "document N" for "get layer L of document N"; empty for any other act.
  auto layerOf = [](const std::string& act) {
    const size_t of = act.find(" of document ");
    return act.rfind("get layer ", 0) == 0 && of != std::string::npos ? act.substr(of + 4) : std::string();
  };
  auto hasTwoLayers = [&](const std::string& doc) {
    auto it = made.find(doc);
    return it != made.end() && it->second.size() >= 2;
  };
  for (const std::string& act : acts) {
    if (act.rfind("make document ", 0) == 0) {
      made[act.substr(5)];
      step = std::max<size_t>(step, 1);
    } else if (act.rfind("make layer ", 0) == 0) {
      const size_t of = act.find(" of document ");
      auto in = of == std::string::npos ? made.end() : made.find(act.substr(of + 4));
      if (in != made.end() && in->second.insert(act).second && in->second.size() == 2)
        step = std::max<size_t>(step, 2);
    } else if (step == 2) {
      const std::string layerDocument = layerOf(act);
      if (act.rfind("get document ", 0) == 0 && hasTwoLayers(act.substr(4))) documentsRead.insert(act.substr(4));
      if (hasTwoLayers(layerDocument)) layersRead.insert(layerDocument);
      for (const std::string& read : documentsRead)
        if (layersRead.count(read)) document = read;
      if (!document.empty()) step = 3;
    } else if (step == 3 && act.rfind("raised select to ", 0) == 0) {
      if (act != "raised select to 0 notifiers") step = 4;
    } else if (step == 4 && layerOf(act) == document) {
      return {};
    }
  }
  return steps[step];
}

std::string RunSamplePage(int timeoutMs, const Progress& progress, PageWatch& watch,
                          const std::function<bool(int)>& hostLoop, CallLogWriter& calls) {
  // The page's lines written before a request come out before the host's line for it.
  SetActionObserver([&](const std::string& what) {
    watch.Look();
    progress.Line("host", what);
  });
  struct StopObserving {
    ~StopObserving() { SetActionObserver(nullptr); }
  } stopObserving;

  bool loaded = false;
  std::string last;
  long long end = progress.ElapsedMs() + timeoutMs;
  while (progress.ElapsedMs() < end) {
    const bool going = hostLoop(10);
    if (!going || !watch.failure().empty()) return watch.failure();
    // Raising the host event may add lines; they are taken in the next round.
    for (const std::string& line : watch.TakeLines()) {
      loaded = true;
      last = line;
      if (StartsWith(line, "step failed:")) return "the page failed a step: " + line.substr(13);
      if (line == "waiting for host event 'select'") {
        std::string failure = RaiseSelectEvent(progress);
        if (!failure.empty()) return failure;
      }
      if (line == "sample done") {
        // The page's word is not enough: the host's own record of the calls must show every step.
        calls.Collect();
        std::string missing = MissingSampleStep(calls.Current());
        if (missing.empty()) return {};
        return "the page said \"sample done\", but the host's record of the calls it received does not "
               "show " + missing;
      }
    }
  }
  if (!loaded) return "the page did not load within " + std::to_string(timeoutMs) + " ms";
  return "the page did not finish within " + std::to_string(timeoutMs) +
         " ms; its last line: " + Quoted(last);
}

std::string MissingHelper(const fs::path& folder) {
  fs::path helper = folder / kHelperName;
  if (::access(helper.c_str(), X_OK) == 0 && !fs::is_directory(helper)) return {};
  return "no helper beside the plug-in: " + Quoted(helper.string()) +
         " is missing or not executable, so no page can run";
}

std::vector<std::string> ChildProcesses() {
  std::vector<std::string> children;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    std::string pid = entry.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
    char state = 0;
    long long parent = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %lld", &state, &parent) != 2) continue;
    if (parent != ::getpid()) continue;
    children.push_back(pid + " " + stat.substr(open + 1, close - open - 1) +
                       (state == 'Z' ? " (ended, not reaped)" : ""));
  }
  return children;
}

std::vector<std::string> DocumentModelLines() {
  std::vector<std::string> lines;
  for (const DocumentInfo& document : Documents()) {
    lines.push_back("document " + std::to_string(document.id) + " " + Quoted(document.name) +
                    (document.id == CurrentDocument() ? " (current)" : ""));
    for (const LayerInfo& layer : document.layers)
      lines.push_back("  layer " + std::to_string(layer.id) + " " + Quoted(layer.name) +
                      (layer.visible ? " visible" : " hidden") +
                      (layer.id == document.currentLayer ? " (current)" : ""));
  }
  if (lines.empty()) lines.push_back("no documents");
  return lines;
}

PanelPicture SavePanelPicture(void* window, const fs::path& path, const std::function<bool(int)>& hostLoop,
                              int timeoutMs) {
  if (!window) return {PanelPicture::kNoFrame, "the panel has no window"};
  const HWND hwnd = static_cast<HWND>(window);
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;
  auto painted = [&] {
    for (size_t alpha = 3; alpha < bgra.size(); alpha += 4)
      if (bgra[alpha] != 0) return true;
    return false;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // A loaded page's paint is settled: once it has loaded and its window has presented nothing new for
  // a while, a transparent frame is all the page draws.
  auto settledSince = std::chrono::steady_clock::now();
  unsigned presents = 0;
  bool loaded = false, read = false;
  for (;;) {
    const unsigned nowPresents = vxgl::PresentedFrames(hwnd);
    const bool nowLoaded = cef_standin::PageLoadedInWindowForTesting(hwnd);
    // Before its first present a window's surface holds anything at all.
    if (nowPresents > 0 && (nowPresents != presents || !read)) {
      read = snapshot::ReadWindowFrame(window, width, height, bgra);
      if (read && painted()) break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (nowPresents != presents || nowLoaded != loaded) settledSince = now;
    presents = nowPresents;
    loaded = nowLoaded;
    if (read && loaded && now - settledSince >= std::chrono::milliseconds(kSettledPaintMs))
      return {PanelPicture::kNothingPainted, "its " + std::to_string(width) + " x " + std::to_string(height) +
                                                 " frame is fully transparent " +
                                                 std::to_string(kSettledPaintMs / 1000) +
                                                 " s after its page loaded"};
    if (now >= end) {
      if (presents == 0)
        return {PanelPicture::kNoFrame,
                "its window presented no frame drawn off screen within " + std::to_string(timeoutMs) + " ms"};
      if (!read) return {PanelPicture::kNoFrame, "its window's frame cannot be read"};
      return {PanelPicture::kNothingPainted,
              "nothing is painted in its " + std::to_string(width) + " x " + std::to_string(height) +
                  " frame within " + std::to_string(timeoutMs) + " ms: every pixel is transparent" +
                  (loaded ? "" : ", and its page has not finished loading")};
    }
    if (!hostLoop(50)) return {PanelPicture::kStopped, "the run failed"};
  }
  if (!WritePng(path.string(), width, height, bgra))
    return {PanelPicture::kNotWritten, "cannot write " + path.string()};
  return {PanelPicture::kSaved, {}};
}

}  // namespace imbrast::sim
