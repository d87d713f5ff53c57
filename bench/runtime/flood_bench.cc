// A page that floods the plug-in with requests must not hold the host's main thread: the plug-in on
// the real engine with its helper, the panel's page sends a steady stream of 1 MB osWriteFile writes
// (a few always in flight), then 100k small gets at once. The figure is the longest turn of the host's
// loop while the page floods it (its messages and its idle call: how long the host waited for its
// main thread), beside the longest turn while the page rests. The goal: under 50 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "common/summary.h"
#include "page_host.h"

namespace {

struct Flood {
  const char* name;
  const char* script;  // sets `done(failed)` as its last callback's report; `dir` is a folder to write in
};

// A megabyte of text in lines (every line feed is written as CR LF), written to four files in turn.
constexpr const char* kWrites =
    "var line = 'The quick brown fox jumps over the lazy dog, 0123456789 abcdefghijklmnopqrstuv\\n';"
    "var text = line.repeat(Math.ceil(1048576 / line.length)).slice(0, 1048576);"
    "var total = 64, sent = 0, answered = 0, failed = 0;"
    "function next() { var k = sent++;"
    "  _halvyn.os.writeFile({filePath: dir + '/flood-' + (k % 4) + '.txt', contents: text}, back); }"
    "function back(err) { if (err) ++failed; if (++answered === total) done(failed); else if (sent < total) next(); }"
    "for (var i = 0; i < 8; ++i) next();";
constexpr const char* kGets =
    "var total = 100000, answered = 0, failed = 0;"
    "var ref = {_ref: [{_property: 'name'}, {_ref: 'application'}]};"
    "function back(err) { if (err) ++failed; if (++answered === total) done(failed); }"
    "for (var i = 0; i < total; ++i) _halvyn.ib.descriptor.get(ref, {}, back);";
constexpr const char* kRest = "setTimeout(function () { done(0); }, 1000);";

const Flood kFloods[] = {
    {"page at rest", kRest},
    {"1 MB osWriteFile writes", kWrites},
    {"100k small gets", kGets},
};

struct Result {
  bench::PageHost::Turn longestTurn;
  double seconds = 0;
};
std::map<std::string, Result>& Results() {
  static std::map<std::string, Result> results;
  return results;
}

bench::PageHost* gHost = nullptr;
int gRuns = 0;

void BM_PageFlood(benchmark::State& state) {
  const Flood& flood = kFloods[state.range(0)];
  for (auto _ : state) {
    const std::string done = "flood " + std::to_string(++gRuns) + " done";
    std::ostringstream script;
    script << "(function () { var dir = '" << gHost->Folder().string() << "';"
           << "function done(failed) { console.log('" << done << ", ' + failed + ' failed'); }" << flood.script
           << "})();";
    auto start = std::chrono::steady_clock::now();
    gHost->Run(script.str());
    if (!gHost->RunUntilConsole(done + ", 0 failed", 1800)) {
      state.SkipWithError("the flood's last callback did not come, or a request failed");
      return;
    }
    Result& r = Results()[flood.name];
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.longestTurn = gHost->LongestTurn();
    state.SetIterationTime(r.seconds);
    state.counters["longest_turn_ms"] = r.longestTurn.seconds * 1e3;
  }
  state.SetLabel(flood.name);
}
BENCHMARK(BM_PageFlood)->DenseRange(0, 2)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::PageHost host;
  gHost = &host;
  if (!host.Start("flood-bench", HALVYN_HELPER)) {
    std::fprintf(stderr, "flood_bench: the panel's page did not load\n");
    host.Stop();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  host.Stop();
  std::printf("\nlongest turn of the host's loop while the page works: its messages (engine pumps, timer and\n"
              "wake-up tasks) and its idle call (the plug-in's idle tasks)\n");
  auto rest = Results().find("page at rest");
  for (const Flood& flood : kFloods) {
    auto r = Results().find(flood.name);
    if (r == Results().end()) continue;
    const bench::PageHost::Turn& t = r->second.longestTurn;
    std::printf("  %-24s longest turn %8.2f ms (messages %8.2f ms, idle call %6.2f ms)  last callback %8.1f ms\n",
                flood.name, t.seconds * 1e3, t.inMessages * 1e3, (t.seconds - t.inMessages) * 1e3,
                r->second.seconds * 1e3);
    if (r == rest || rest == Results().end() || rest->second.longestTurn.seconds <= 0) continue;
    bench::SummaryRow(std::string("longest hold of the host's main thread, page flooding ") + flood.name,
                      bench::Duration(t.seconds), "page at rest " + bench::Duration(rest->second.longestTurn.seconds),
                      t.seconds / rest->second.longestTurn.seconds, "< 50 ms");
  }
  benchmark::Shutdown();
  return 0;
}
