// A console reporter that also keeps, per benchmark, the fastest repetition's time per iteration: the
// one least disturbed by other work on the machine, used for the side-by-side ratio tables.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

class FastestRunReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations <= 0) continue;
      const double t = run.real_accumulated_time / double(run.iterations);
      const std::string name = run.run_name.function_name;
      const auto found = seconds_.find(name);
      if (found == seconds_.end() || t < found->second) {
        seconds_[name] = t;
        cpuSeconds_[name] = run.cpu_accumulated_time / double(run.iterations);
      }
    }
  }

  // The calling thread's CPU seconds per iteration in that same fastest repetition.
  std::optional<double> CpuSeconds(const std::string& name) const {
    const auto found = cpuSeconds_.find(name);
    if (found == cpuSeconds_.end()) return std::nullopt;
    return found->second;
  }

  // Seconds per iteration of the fastest repetition, when the benchmark ran.
  std::optional<double> Seconds(const std::string& name) const {
    const auto found = seconds_.find(name);
    if (found == seconds_.end()) return std::nullopt;
    return found->second;
  }

  // One row "label ours X ms <peer> Y ms ratio R" for "ours/<case>" against "<peer>/<case>".
  void PrintRatioRow(const std::string& label, const std::string& peer, int width = 22) const {
    const auto ours = Seconds("ours/" + label);
    const auto theirs = Seconds(peer + "/" + label);
    if (!ours || !theirs) return;
    std::printf("  %-*s ours %9.3f ms  %s %9.3f ms  ratio %.2f\n", width, label.c_str(), *ours * 1e3,
                peer.c_str(), *theirs * 1e3, *ours / *theirs);
  }

 private:
  std::map<std::string, double> seconds_;
  std::map<std::string, double> cpuSeconds_;
};

}  // namespace bench
