// One batch play whose descriptor holds N keys, through the command registry into the simulated host:
// a set of the current layer's properties to N values and a get of the layer back. The cost per key,
// in time and in instructions, should not grow with N.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bench_plugin.h"
#include "common/fastest_runs.h"
#include "common/instructions.h"
#include "common/summary.h"

namespace {

std::unique_ptr<bench::Plugin> gPlugin;

bench::Plugin& ThePlugin() {
  if (!gPlugin) gPlugin = std::make_unique<bench::Plugin>("bench-wide-batch");
  return *gPlugin;
}

CefRefPtr<CefDictionaryValue> Command(const char* name, CefRefPtr<CefDictionaryValue> descriptor) {
  CefRefPtr<CefDictionaryValue> command = CefDictionaryValue::Create();
  command->SetString("name", name);
  command->SetDictionary("descriptor", descriptor);
  return command;
}

CefRefPtr<CefDictionaryValue> Target(const char* cls) {
  CefRefPtr<CefDictionaryValue> reference = CefDictionaryValue::Create();
  reference->SetString("_ref", cls);
  reference->SetString("_enum", "ordinal");
  reference->SetString("_value", "targetEnum");
  CefRefPtr<CefDictionaryValue> descriptor = CefDictionaryValue::Create();
  descriptor->SetDictionary("null", reference);
  return descriptor;
}

// The layer's new properties as a page's object arrives: keys in the page's order (k0, k1, ..., which
// is not their byte order), numbers and texts in turn.
CefRefPtr<CefListValue> WideCommands(int n) {
  CefRefPtr<CefDictionaryValue> to = CefDictionaryValue::Create();
  to->SetString("_obj", "layer");
  for (int i = 0; i < n; ++i) {
    const std::string key = "k" + std::to_string(i);
    if (i % 2 == 0)
      to->SetDouble(key, i + 0.5);
    else
      to->SetString(key, "value " + std::to_string(i));
  }
  CefRefPtr<CefDictionaryValue> set = Target("layer");
  set->SetDictionary("to", to);
  CefRefPtr<CefListValue> commands = CefListValue::Create();
  commands->SetDictionary(0, Command("set", set));
  commands->SetDictionary(1, Command("get", Target("layer")));
  return commands;
}

// A document with one layer for the batches to set and get.
void MakeLayer(bench::Plugin& plugin, kst::cef::ExtensionManager& registry) {
  CefRefPtr<CefDictionaryValue> document = CefDictionaryValue::Create();
  document->SetString("_ref", "document");
  CefRefPtr<CefDictionaryValue> makeDocument = CefDictionaryValue::Create();
  makeDocument->SetDictionary("null", document);
  CefRefPtr<CefDictionaryValue> layer = CefDictionaryValue::Create();
  layer->SetString("_ref", "layer");
  CefRefPtr<CefDictionaryValue> makeLayer = CefDictionaryValue::Create();
  makeLayer->SetDictionary("null", layer);
  CefRefPtr<CefListValue> commands = CefListValue::Create();
  commands->SetDictionary(0, Command("make", makeDocument));
  commands->SetDictionary(1, Command("make", makeLayer));
  bench::PlayBatch(plugin, registry, commands, 0);
}

// The reply's result list holds the get's answer, the layer in the host's stream form: at least six
// bytes a key.
bool AnsweredWithTheKeys(const bench::Plugin& plugin, int n) {
  if (!plugin.view->last) return false;
  CefRefPtr<CefListValue> reply = plugin.view->last->GetArgumentList();
  for (size_t i = 0; i < reply->GetSize(); ++i) {
    if (reply->GetType(i) != VTYPE_LIST) continue;
    CefRefPtr<CefListValue> results = reply->GetList(i);
    if (results->GetSize() != 2 || results->GetType(1) != VTYPE_DICTIONARY) continue;
    CefRefPtr<CefBinaryValue> stream = results->GetDictionary(1)->GetBinary("_actionStream");
    return stream && stream->GetSize() >= 6 * static_cast<size_t>(n);
  }
  return false;
}

void BM_WideBatchPlay(benchmark::State& state) {
  bench::Plugin& plugin = ThePlugin();
  const int n = static_cast<int>(state.range(0));
  auto registry = kst::cef::GetActiveRegistry();
  static bool made = false;
  if (!made) MakeLayer(plugin, *registry);
  made = true;
  CefRefPtr<CefListValue> commands = WideCommands(n);
  int id = 0;
  for (auto _ : state) bench::PlayBatch(plugin, *registry, commands, ++id);
  if (!AnsweredWithTheKeys(plugin, n)) state.SkipWithError("the layer did not come back with its keys");
  state.SetItemsProcessed(state.iterations() * n);
}

const int kSizes[] = {1000, 10000, 100000};
constexpr int kCountedBatches = 2;

std::string Name(int n) { return "wide/" + std::to_string(n); }

// Under callgrind: batches of one size ("wide-N") after one that sets the layer's keys.
[[noreturn]] void RunCountedCase(const std::string& name) {
  const int n = std::stoi(name.substr(name.find('-') + 1));
  bench::Plugin& plugin = ThePlugin();
  std::filesystem::remove_all(plugin.folder);  // the counted run ends without shutting down
  auto registry = kst::cef::GetActiveRegistry();
  MakeLayer(plugin, *registry);
  CefRefPtr<CefListValue> commands = WideCommands(n);
  int id = 0;
  bench::RunCountedCase(kCountedBatches, [&] { bench::PlayBatch(plugin, *registry, commands, ++id); });
}

// Instructions per key, which the machine's load does not move.
void PrintInstructionRows() {
  std::optional<double> smallest;
  for (int n : kSizes) {
    const auto counted = bench::CountInstructions("wide-" + std::to_string(n), kCountedBatches);
    if (!counted) {
      std::printf("  instructions per key: not counted (valgrind missing or failed)\n");
      return;
    }
    const double perKey = *counted / n;
    if (!smallest) smallest = perKey;
    std::printf("  N = %-7d instructions per key (callgrind) %8.0f  against N = %d: %.2f\n", n, perKey,
                kSizes[0], perKey / *smallest);
    if (n == kSizes[0]) continue;
    char product[64], peer[64];
    std::snprintf(product, sizeof product, "%.0f instr", perKey);
    std::snprintf(peer, sizeof peer, "%d keys %.0f instr", kSizes[0], *smallest);
    bench::SummaryRow("batch play of one descriptor of " + std::to_string(n) + " keys, instructions per key",
                      product, peer, perKey / *smallest, "<= 1.5");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string counted = bench::CountedCase(argc, argv);
  if (!counted.empty()) RunCountedCase(counted);
  benchmark::Initialize(&argc, argv);
  for (int n : kSizes)
    benchmark::RegisterBenchmark(Name(n).c_str(), BM_WideBatchPlay)
        ->Arg(n)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.3)
        ->Repetitions(3);
  bench::FastestRunReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nfastest repetition, one batch play setting and getting N keys, per key\n");
  const auto smallest = reporter.Seconds(Name(kSizes[0]));
  for (int n : kSizes) {
    const auto seconds = reporter.Seconds(Name(n));
    if (!seconds || !smallest) continue;
    const double perKey = *seconds / n, smallestPerKey = *smallest / kSizes[0];
    std::printf("  N = %-7d batch %10.3f ms  per key %8.3f us  against N = %d: %.2f\n", n, *seconds * 1e3,
                perKey * 1e6, kSizes[0], perKey / smallestPerKey);
    if (n == kSizes[0]) continue;
    bench::SummaryRow("batch play of one descriptor of " + std::to_string(n) + " keys, per key",
                      bench::Duration(perKey),
                      std::to_string(kSizes[0]) + " keys " + bench::Duration(smallestPerKey),
                      perKey / smallestPerKey, "<= 1.5");
  }
  PrintInstructionRows();
  benchmark::Shutdown();
  gPlugin.reset();  // shut down before the process-wide objects go
  return 0;
}
