// Batch play of N gets through the command registry into the simulated host, against the floor of
// playing the same pre-converted descriptors directly and serialising their results.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_plugin.h"
#include "common/fastest_runs.h"
#include "common/instructions.h"
#include "common/summary.h"
#include "host_glue.h"

namespace {

namespace sim = imbrast::sim;

// Made by the first caller of ThePlugin and shared by every benchmark, so state such as the view's
// reply count carries over from one benchmark to the next.
std::unique_ptr<bench::Plugin> gPlugin;

bench::Plugin& ThePlugin() {
  if (!gPlugin) gPlugin = std::make_unique<bench::Plugin>("bench-commands");
  return *gPlugin;
}

// Builds {name: "get", descriptor: {null: {_ref: [{_property: "name"}, {_ref: "application"}]}}},
// the request for the application's name. The property comes first in the chain and the object
// that holds it second.
CefRefPtr<CefDictionaryValue> GetCommand() {
  CefRefPtr<CefDictionaryValue> property = CefDictionaryValue::Create();
  property->SetString("_property", "name");
  CefRefPtr<CefDictionaryValue> application = CefDictionaryValue::Create();
  application->SetString("_ref", "application");
  CefRefPtr<CefListValue> chain = CefListValue::Create();
  chain->SetDictionary(0, property);
  chain->SetDictionary(1, application);
  CefRefPtr<CefDictionaryValue> reference = CefDictionaryValue::Create();
  reference->SetList("_ref", chain);
  CefRefPtr<CefDictionaryValue> descriptor = CefDictionaryValue::Create();
  descriptor->SetDictionary("null", reference);
  CefRefPtr<CefDictionaryValue> command = CefDictionaryValue::Create();
  command->SetString("name", "get");
  command->SetDictionary("descriptor", descriptor);
  return command;
}

// Builds a separate dictionary tree for each command, so no two entries of the list share an
// object.
CefRefPtr<CefListValue> GetCommands(int n) {
  CefRefPtr<CefListValue> commands = CefListValue::Create();
  for (int i = 0; i < n; ++i) commands->SetDictionary(i, GetCommand());
  return commands;
}

// The floor: the descriptors batch play would have made, played and their results serialised.
std::vector<ib::ActionDescriptorFacade> GetDescriptors(int n) {
  std::vector<ib::ActionDescriptorFacade> descriptors;
  const IBKey forceNotify = ib::StringIDToTypeID("forceNotify");
  for (int i = 0; i < n; ++i) {
    descriptors.push_back(ib::DeserializeDescriptor(GetCommand()->GetDictionary("descriptor")));
    // Set here because these descriptors bypass the registry; without it the floor would play
    // something other than what batch play makes.
    descriptors.back().PutBoolean(forceNotify, true);
  }
  return descriptors;
}

void PlayDirectly(std::vector<ib::ActionDescriptorFacade>& descriptors) {
  // PlayBatch clears the log as well, so both sides pay for it and the log starts empty each time.
  sim::ClearCallLog();
  for (auto& d : descriptors) {
    ib::ActionDescriptorFacade result;
    std::string text;
    ib::PlayHostEvent(IB_FOURCC('g', 'e', 't', 'd'), d, 2, result, text);
    // Serialising is part of the floor, as a batch's reply must carry its results too;
    // DoNotOptimize keeps the unused value from being dropped.
    benchmark::DoNotOptimize(ib::SerializeDescriptor(result));
  }
}

void BM_BatchPlayGets(benchmark::State& state) {
  bench::Plugin& plugin = ThePlugin();
  const int n = static_cast<int>(state.range(0));
  CefRefPtr<CefListValue> commands = GetCommands(n);
  // Taken after ThePlugin, whose constructor starts the runtime that the registry belongs to.
  auto registry = kst::cef::GetActiveRegistry();
  int id = 0;
  const int before = plugin.view->replies;
  for (auto _ : state) bench::PlayBatch(plugin, *registry, commands, ++id);
  // id ends as the number of batches sent. With 40 replies before and 10 iterations, the view must
  // stand at 50. This proves that replies came, not that the gets in them succeeded.
  if (plugin.view->replies - before != id) state.SkipWithError("a batch was not answered");
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_DirectGetsFloor(benchmark::State& state) {
  // Called only to start the plug-in, since the descriptors are made and played in its simulated
  // host.
  ThePlugin();
  // Converted once, outside the timed loop, and replayed in each iteration, so the floor holds no
  // conversion of arguments.
  std::vector<ib::ActionDescriptorFacade> descriptors = GetDescriptors(static_cast<int>(state.range(0)));
  for (auto _ : state) PlayDirectly(descriptors);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Kept as text because each serves both as part of a benchmark's name, which main looks up again,
// and as the number parsed from it.
const char* const kCounts[] = {"1", "100", "10000"};
const char* const kCountedSizes[] = {"1", "100"};
constexpr int kCountedBatches = 20;

// Under callgrind: batches of one size, through the registry ("batch-N") or played directly ("floor-N").
[[noreturn]] void RunCountedCase(const std::string& name) {
  // "batch-100" gives "100"; std::stoi throws if what follows the dash is not a number.
  const std::string size = name.substr(name.find('-') + 1);
  const int n = std::stoi(size);
  bench::Plugin& plugin = ThePlugin();
  std::filesystem::remove_all(plugin.folder);  // the counted run ends without shutting down
  if (name.rfind("batch-", 0) == 0) {
    CefRefPtr<CefListValue> commands = GetCommands(n);
    auto registry = kst::cef::GetActiveRegistry();
    int id = 0;
    // The bench:: prefix selects the shared harness function, not this one. The batch case relies
    // on that call ending the process, as the floor's code follows directly.
    bench::RunCountedCase(kCountedBatches, [&] { bench::PlayBatch(plugin, *registry, commands, ++id); });
  }
  std::vector<ib::ActionDescriptorFacade> descriptors = GetDescriptors(n);
  bench::RunCountedCase(kCountedBatches, [&] { PlayDirectly(descriptors); });
  std::exit(2);
}

// Instructions per command, which the machine's load does not move.
void PrintInstructionRows() {
  for (const char* n : kCountedSizes) {
    // A counted run plays 20 batches, so N = 100 divides its total by 2000 commands.
    const double commands = kCountedBatches * std::stod(n);
    const auto ours = bench::CountInstructions(std::string("batch-") + n, 1);
    const auto floor = bench::CountInstructions(std::string("floor-") + n, 1);
    if (!ours || !floor) {
      std::printf("  instructions per command: not counted (valgrind missing or failed)\n");
      return;
    }
    const double perCommand = *ours / commands, floorPerCommand = *floor / commands;
    std::printf("  N = %-6s instructions per command (callgrind): batch %.0f  floor %.0f  ratio %.2f\n", n,
                perCommand, floorPerCommand, perCommand / floorPerCommand);
    char product[64], peer[64];
    std::snprintf(product, sizeof product, "%.0f instr", perCommand);
    std::snprintf(peer, sizeof peer, "direct play %.0f instr", floorPerCommand);
    // The goal applies from N = 100, because a batch of one bears the whole cost of its request
    // and reply alone.
    bench::SummaryRow(std::string("batch play of ") + n + " gets, instructions per command", product, peer,
                      perCommand / floorPerCommand,
                      std::stod(n) >= 100 ? "<= 1.5" : "- (<= 1.5 from N = 100)");
  }
}

void RegisterAll() {
  for (const char* n : kCounts) {
    benchmark::RegisterBenchmark((std::string("batch/") + n).c_str(), BM_BatchPlayGets)
        ->Arg(std::stoi(n))
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.5);
    benchmark::RegisterBenchmark((std::string("floor/") + n).c_str(), BM_DirectGetsFloor)
        ->Arg(std::stoi(n))
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.5);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Checked before the benchmark library sees the arguments: a process started for a counted case
  // runs only that case and never gets past the next line.
  const std::string counted = bench::CountedCase(argc, argv);
  if (!counted.empty()) RunCountedCase(counted);
  benchmark::Initialize(&argc, argv);
  RegisterAll();
  bench::FastestRunReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nfastest repetition, batch play of N gets against playing them directly\n");
  for (const char* n : kCounts) {
    auto ours = reporter.Seconds(std::string("batch/") + n);
    auto floor = reporter.Seconds(std::string("floor/") + n);
    if (!ours || !floor || *floor == 0) continue;
    const double count = std::stod(n);
    // In seconds per command. At N = 100, a batch of 1.5 ms over a floor of 1.0 ms gives 5 us and
    // a ratio of 1.5. Noise can make it negative when the two are close.
    const double overhead = (*ours - *floor) / count;
    std::printf("  N = %-6s batch %10.3f ms  floor %10.3f ms  overhead per command %8.3f us  ratio %.2f\n", n,
                *ours * 1e3, *floor * 1e3, overhead * 1e6, *ours / *floor);
    bench::SummaryRow(std::string("batch play of ") + n + " gets", bench::Duration(*ours),
                      "direct play " + bench::Duration(*floor), *ours / *floor,
                      count >= 100 ? "<= 1.5" : "- (<= 1.5 from N = 100)");
  }
  PrintInstructionRows();
  benchmark::Shutdown();
  gPlugin.reset();  // shut down before the process-wide objects go
  return 0;
}
