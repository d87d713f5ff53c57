// imbrast-sim's page watch reading a console that a page flooded: N lines in the plug-in's console log,
// each matched to its entry in the browser runtime's log, read in one look. The figure is the time per
// line for a million lines beside the time per line for ten thousand: reading costs time in proportion
// to the lines, so the two are alike (goal: at most 1.5 times).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "common/summary.h"
#include "page_watch.h"
#include "sample_run.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Folder() {
  static const fs::path folder = fs::temp_directory_path() / ("console-bench-" + std::to_string(::getpid()));
  return folder;
}

// The two logs as a page logging "spin 0", "spin 1", ... in a loop leaves them.
void WriteLogs(size_t lines) {
  fs::create_directories(Folder());
  std::ofstream console(Folder() / "console.log"), runtime(Folder() / "debug.log");
  for (size_t i = 0; i < lines; ++i) {
    console << "spin " << i << '\n';
    runtime << "[" << 1000 + i / 100 << ":INFO:CONSOLE(1)] \"spin " << i
            << "\", source: file:///panel/www/index.html (1)\n";
  }
}

// The story goes to stdout; the benchmark's own report must not drown in it.
struct QuietStdout {
  int saved;
  QuietStdout() {
    std::fflush(stdout);
    saved = ::dup(1);
    FILE* null = std::fopen("/dev/null", "w");
    ::dup2(::fileno(null), 1);
    std::fclose(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
  }
};

std::map<int64_t, double> gPerLine;  // seconds per line, by line count

void BM_ReadFloodedConsole(benchmark::State& state) {
  const size_t lines = static_cast<size_t>(state.range(0));
  WriteLogs(lines);
  imbrast::sim::StderrWatch errors;
  imbrast::sim::Progress progress;
  double total = 0;
  for (auto _ : state) {
    imbrast::sim::PageWatch watch({Folder() / "console.log", Folder() / "debug.log", false, 10000}, errors,
                                  progress);
    QuietStdout quiet;
    const auto begin = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(watch.Look());
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (watch.LinesLeftOut() + imbrast::sim::kShownPageLines < lines)
      state.SkipWithError("lines were not read");
  }
  gPerLine[state.range(0)] = total / static_cast<double>(state.iterations()) / static_cast<double>(lines);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines));
  fs::remove_all(Folder());
}
BENCHMARK(BM_ReadFloodedConsole)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gPerLine.count(10000) && gPerLine.count(1000000))
    bench::SummaryRow("imbrast-sim reading 1M console lines (per line; peer: 10k lines)",
                      bench::Duration(gPerLine[1000000]), bench::Duration(gPerLine[10000]),
                      gPerLine[1000000] / gPerLine[10000], "<= 1.5");
  return 0;
}
