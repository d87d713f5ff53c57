// Memory that pages leave behind, on the plug-in with the real engine and helper: the render process's
// resident memory while the application frame's page reloads itself from a zero timer 5,000 times, and
// while a page makes and removes 5,000 frames; the editor's process's resident memory while a panel is
// opened and closed 1,000 times. Each figure is the growth from the state after the first 100 (loads,
// frames, panels) to the end; the goal is at most 50 MB.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "common/summary.h"
#include "page_host.h"

namespace {

namespace fs = std::filesystem;

// Resident memory of a process, in bytes; 0 when it is gone.
double ResidentBytes(int pid) {
  std::ifstream in(pid ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) * 1024.0;
  }
  return 0;
}

// Counts the lines of the pages' console that hold a mark, reading only what was added since last time.
class ConsoleCount {
 public:
  explicit ConsoleCount(fs::path log) : log_(std::move(log)) {}
  int Count(const std::string& mark) {
    std::ifstream in(log_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(read_));
    std::string line;
    while (std::getline(in, line)) {
      if (in.eof()) break;  // a line still being written is read whole next time
      read_ += line.size() + 1;
      for (auto& [m, n] : counts_) n += line.find(m) != std::string::npos;
    }
    return counts_[mark];
  }
  void Watch(const std::string& mark) { counts_.emplace(mark, 0); }

 private:
  fs::path log_;
  size_t read_ = 0;
  std::map<std::string, int> counts_;
};

bench::PageHost* gHost = nullptr;
ConsoleCount* gConsole = nullptr;

// A turn of the host's loop: its messages and an idle call.
void HostTurn() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  imbrast::sim::RunIdle();
  cef_standin::WaitForUiWorkForTesting(1);
}

// The host's loop until |done|, at most |seconds|.
template <class Done>
bool RunUntil(Done done, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    HostTurn();
  }
  return true;
}

bool RunUntilLogged(const std::string& mark, int times, int seconds) {
  return RunUntil([&] { return gConsole->Count(mark) >= times; }, seconds);
}

struct Growth {
  std::string process;  // whose memory
  double first = 0;     // after the first 100
  double last = 0;
  int count = 0;
  double seconds = 0;
};
std::map<std::string, Growth>& Results() {
  static std::map<std::string, Growth> results;
  return results;
}

int RenderPid() { return cef_standin::GetRenderProcessIdForTesting(gHost->View()->GetBrowser()); }

void Report(benchmark::State& state, const std::string& name, const Growth& g) {
  Results()[name] = g;
  state.SetIterationTime(g.seconds);
  state.counters["first_100_MB"] = g.first / 1e6;
  state.counters["end_MB"] = g.last / 1e6;
  state.SetLabel(name);
}

constexpr const char* kQuiet = "<!doctype html><body><script>console.log('page quiet')</script>\n";

void BM_PageReloadsItself(benchmark::State& state) {
  constexpr int kLoads = 5000;
  const fs::path page = gHost->Folder() / "www" / "index.html";
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::ofstream(page) << "<!doctype html><script>console.log('page load mark');\n"
                           "setTimeout(function () { location.reload(); }, 0);</script>\n";
    gHost->Run("location.reload()");
    Growth g{"render process"};
    if (!RunUntilLogged("page load mark", 100, 120)) return state.SkipWithError("the page did not reload 100 times");
    g.first = ResidentBytes(RenderPid());
    if (!RunUntilLogged("page load mark", kLoads, 1800)) return state.SkipWithError("the page stopped reloading");
    g.last = ResidentBytes(RenderPid());
    g.count = gConsole->Count("page load mark");
    g.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Its next reload finds a quiet page.
    std::ofstream(page) << kQuiet;
    if (!RunUntilLogged("page quiet", 2, 120)) return state.SkipWithError("the page did not go quiet");
    Report(state, "page reloading itself " + std::to_string(kLoads) + " times", g);
  }
}
BENCHMARK(BM_PageReloadsItself)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_PageMakesAndRemovesFrames(benchmark::State& state) {
  constexpr int kFrames = 5000;
  std::ofstream(gHost->Folder() / "www" / "frame.html") << "<!doctype html><title>frame</title>";
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    // Rounds of 20 frames made by script, half of them loading a page: each round waits for its pages to
    // load, then removes its frames.
    gHost->Run("var made = 0;\n"
               "function round() {\n"
               "  var batch = [], pending = 0;\n"
               "  function finish() {\n"
               "    batch.forEach(function (f) { f.remove(); });\n"
               "    if (made % 100 === 0) console.log('frames mark ' + made);\n"
               "    if (made < " + std::to_string(kFrames) + ") setTimeout(round, 0);\n"
               "  }\n"
               "  for (var i = 0; i < 20; i++, made++) {\n"
               "    var f = document.createElement('iframe');\n"
               "    if (i % 2) {\n"
               "      f.src = 'frame.html';\n"
               "      pending++;\n"
               "      f.addEventListener('load', function () { if (--pending === 0) finish(); });\n"
               "    }\n"
               "    document.body.appendChild(f);\n"
               "    batch.push(f);\n"
               "  }\n"
               "  if (pending === 0) finish();\n"
               "}\n"
               "round();\n");
    Growth g{"render process"};
    if (!RunUntilLogged("frames mark", 1, 120)) return state.SkipWithError("the page made no 100 frames");
    g.first = ResidentBytes(RenderPid());
    if (!RunUntilLogged("frames mark", kFrames / 100, 1800)) return state.SkipWithError("the page stopped");
    g.last = ResidentBytes(RenderPid());
    g.count = kFrames;
    g.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Report(state, "page making and removing " + std::to_string(kFrames) + " frames", g);
  }
}
BENCHMARK(BM_PageMakesAndRemovesFrames)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

using CreatePanelProc = int32_t (*)(const char*, void*, double, double, double, double, double, int32_t, void*,
                                    void*, void*, uint8_t, uint8_t, uint8_t, const char*, int32_t*);
using ClosePanelProc = int32_t (*)(int32_t);

void BM_PanelOpenedAndClosed(benchmark::State& state) {
  constexpr int kPanels = 1000;
  const fs::path page = gHost->Folder() / "www-shared" / "default-page" / "index.html";
  fs::create_directories(page.parent_path());
  std::ofstream(page) << "<!doctype html><body><script>console.log('panel mark')</script>\n";
  auto provider = static_cast<void* const*>(imbrast::sim::FindAddedSuite("Imbrast HTML UI Provider Suite", 2));
  if (!provider) return state.SkipWithError("the plug-in added no provider suite");
  auto create = reinterpret_cast<CreatePanelProc>(provider[0]);
  auto close = reinterpret_cast<ClosePanelProc>(provider[1]);
  const int openBefore = cef_standin::CountOpenBrowsers();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    Growth g{"editor's process"};
    for (int i = 1; i <= kPanels; ++i) {
      int32_t id = 0;
      if (create("", nullptr, 10, 10, 330, 250, 1.0, 0, nullptr, nullptr, nullptr, 1, 0, 1, "{}", &id) != 0)
        return state.SkipWithError("a panel was not made");
      if (!RunUntilLogged("panel mark", i, 60)) return state.SkipWithError("a panel's page did not load");
      if (close(id) != 0) return state.SkipWithError("a panel was not closed");
      // The panel's browser and its render process are gone before the next one opens.
      if (!RunUntil([&] { return cef_standin::CountOpenBrowsers() == openBefore; }, 60))
        return state.SkipWithError("a closed panel's browser stayed open");
      if (i == 100) g.first = ResidentBytes(0);
    }
    g.last = ResidentBytes(0);
    g.count = kPanels;
    g.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Report(state, "panel opened and closed " + std::to_string(kPanels) + " times", g);
  }
}
BENCHMARK(BM_PanelOpenedAndClosed)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::PageHost host;
  gHost = &host;
  if (!host.StartPlugin("page-memory-bench", HALVYN_HELPER, kQuiet) || !host.RunUntilConsole("page quiet", 60)) {
    std::fprintf(stderr, "page_memory_bench: the panel's page did not load\n");
    host.Stop();
    return 1;
  }
  ConsoleCount console(host.Folder() / "logs" / "console.log");
  for (const char* mark : {"page load mark", "page quiet", "frames mark", "panel mark"}) console.Watch(mark);
  gConsole = &console;
  benchmark::RunSpecifiedBenchmarks();
  host.Stop();
  std::printf("\nresident memory after the first 100 and at the end\n");
  for (const auto& [name, g] : Results()) {
    const double grown = g.last - g.first;
    std::printf("  %-44s %-16s %8.1f MB -> %8.1f MB (%+.1f MB, %.1f kB per one after the first 100) in %.1f s\n",
                name.c_str(), g.process.c_str(), g.first / 1e6, g.last / 1e6, grown / 1e6,
                grown / 1e3 / (g.count - 100), g.seconds);
    char product[64], peer[64];
    std::snprintf(product, sizeof product, "%+.1f MB", grown / 1e6);
    std::snprintf(peer, sizeof peer, "after 100 %.1f MB", g.first / 1e6);
    bench::SummaryRow("resident memory of the " + g.process + " grown, " + name, product, peer,
                      g.first > 0 ? g.last / g.first : 0, "<= +50 MB");
  }
  benchmark::Shutdown();
  return 0;
}
