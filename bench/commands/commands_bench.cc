// Batch play of N gets through the command registry into the simulated host, against the floor of
// playing the same pre-converted descriptors directly and serialising their results.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/fastest_runs.h"
#include "common/summary.h"
#include "extension_manager.h"
#include "host_callbacks.h"
#include "host_glue.h"
#include "host_session.h"
#include "imbrast/ib_sim.h"
#include "plugin_main.h"
#include "plugin_state.h"
#include "process_messages.h"
#include "settings.h"

namespace {

namespace sim = imbrast::sim;

class BenchView : public kst::cef::BrowserView {
 public:
  bool SendProcessMessage(CefRefPtr<CefProcessMessage> message) override {
    last = message;
    ++replies;
    return true;
  }
  CefRefPtr<CefProcessMessage> last;
  int replies = 0;
  IMPLEMENT_REFCOUNTING(BenchView);
};

class BenchSession : public kst::cef::HostSession {
 public:
  explicit BenchSession(std::shared_ptr<kst::cef::ExtensionManager> registry)
      : registry_(std::move(registry)) {}
  bool IsActive() const override { return active_; }
  std::shared_ptr<kst::cef::ExtensionManager> GetRegistry() const override { return registry_; }
  void Close() override { active_ = false; }

 private:
  bool active_ = true;
  std::shared_ptr<kst::cef::ExtensionManager> registry_;
};

class BenchRuntime : public kst::cef::RuntimeFactory {
 public:
  std::shared_ptr<kst::cef::HostSession> StartHostSession(const kst::cef::RuntimeStartup& startup) override {
    return std::make_shared<BenchSession>(startup.registry);
  }
};

// The plug-in started in the simulated host with one open panel, so that commands run.
struct Plugin {
  int pluginRef = 0;
  IBPluginMessage message{};
  std::filesystem::path folder;
  CefRefPtr<BenchView> view = new BenchView;

  Plugin() {
    sim::Reset();
    folder = std::filesystem::temp_directory_path() / ("bench-commands-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "icudtl.dat") << "ICU data file";
    kst::SetPluginFolderForTest(folder.string() + "/");
    kst::ResetSettingsForTest();
    kst::cef::SetRuntimeFactory(std::make_shared<BenchRuntime>());
    message = IBPluginMessage{1, &pluginRef, 0, sim::BasicSuite()};
    PluginMain("KJ Interface", "Startup", &message);
    sim::RunIdle();
    reinterpret_cast<int32_t (*)(int32_t)>(sim::UI().callbacks.entries[0])(2);
    kst::cef::EnsureRuntime();
    int32_t panel = 0;
    kst::OnHostCreatePanel("p", nullptr, 0, 0, 1, 1, 1, nullptr, nullptr, &panel, 1, nullptr, 0);
  }
  ~Plugin() {
    PluginMain("KJ Interface", "Shutdown", &message);
    kst::cef::SetRuntimeFactory(nullptr);
    std::filesystem::remove_all(folder);
  }
};

std::unique_ptr<Plugin> gPlugin;

Plugin& ThePlugin() {
  if (!gPlugin) gPlugin = std::make_unique<Plugin>();
  return *gPlugin;
}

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

void BM_BatchPlayGets(benchmark::State& state) {
  Plugin& plugin = ThePlugin();
  const int n = static_cast<int>(state.range(0));
  CefRefPtr<CefListValue> commands = CefListValue::Create();
  for (int i = 0; i < n; ++i) commands->SetDictionary(i, GetCommand());
  auto registry = kst::cef::GetActiveRegistry();
  int id = 0;
  const int before = plugin.view->replies;
  for (auto _ : state) {
    sim::ClearCallLog();
    CefRefPtr<CefProcessMessage> request = CefProcessMessage::Create("ibDescBatchPlay");
    CefRefPtr<CefListValue> list = request->GetArgumentList();
    list->SetInt(0, ++id);
    list->SetList(1, commands->Copy());
    list->SetDictionary(2, CefDictionaryValue::Create());
    kst::cef::DispatchRequestMessage(*registry, plugin.view, request);
    kst::RunIdleTasks();
    benchmark::DoNotOptimize(plugin.view->last);
  }
  if (plugin.view->replies - before != id) state.SkipWithError("a batch was not answered");
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_DirectGetsFloor(benchmark::State& state) {
  ThePlugin();
  const int n = static_cast<int>(state.range(0));
  std::vector<ib::ActionDescriptorFacade> descriptors;
  const IBKey forceNotify = ib::StringIDToTypeID("forceNotify");
  for (int i = 0; i < n; ++i) {
    descriptors.push_back(ib::DeserializeDescriptor(GetCommand()->GetDictionary("descriptor")));
    descriptors.back().PutBoolean(forceNotify, true);
  }
  for (auto _ : state) {
    sim::ClearCallLog();
    for (auto& d : descriptors) {
      ib::ActionDescriptorFacade result;
      std::string text;
      ib::PlayHostEvent(IB_FOURCC('g', 'e', 't', 'd'), d, 2, result, text);
      benchmark::DoNotOptimize(ib::SerializeDescriptor(result));
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

const char* const kCounts[] = {"1", "100", "10000"};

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
    const double overhead = (*ours - *floor) / count;
    std::printf("  N = %-6s batch %10.3f ms  floor %10.3f ms  overhead per command %8.3f us  ratio %.2f\n", n,
                *ours * 1e3, *floor * 1e3, overhead * 1e6, *ours / *floor);
    bench::SummaryRow(std::string("batch play of ") + n + " gets", bench::Duration(*ours),
                      "direct play " + bench::Duration(*floor), *ours / *floor,
                      count >= 100 ? "<= 1.5" : "- (<= 1.5 from N = 100)");
  }
  benchmark::Shutdown();
  gPlugin.reset();  // shut down before the process-wide objects go
  return 0;
}
