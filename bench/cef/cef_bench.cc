// Helper start-up: from CreateBrowserSync to the first script of the page running in a new helper
// process (its console line back in the browser process), against spawning a trivial process (the
// floor any child process pays). Then the memory a decoded message holds per byte on the wire, for the
// costliest message the budget allows (one-byte nulls) and for one long string.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "cef_app.h"
#include "cef_client.h"
#include "common/fastest_runs.h"
#include "common/summary.h"
#include "standin/cef_message_wire.h"
#include "standin/cef_runtime_testing.h"

extern char** environ;

namespace {

class Client : public CefClient, public CefLifeSpanHandler, public CefDisplayHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  bool OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString&, const CefString&, int) override {
    context_created = true;
    return true;
  }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override { closed = true; }
  bool context_created = false;
  bool closed = false;
  IMPLEMENT_REFCOUNTING(Client);
};

template <class Done>
void Pump(Done done) {
  while (!done()) {
    CefDoMessageLoopWork();
    if (!done()) cef_standin::WaitForUiWorkForTesting(5);
  }
}

void BM_HelperStartToFirstScript(benchmark::State& state) {
  for (auto _ : state) {
    CefRefPtr<Client> client = new Client();
    CefWindowInfo info;
    info.SetAsWindowless(nullptr, false);
    auto start = std::chrono::steady_clock::now();
    auto browser = CefBrowserHost::CreateBrowserSync(
        info, client.get(), "data:text/html,<script>console.log(1)</script>", CefBrowserSettings(), nullptr);
    Pump([&] { return client->context_created; });
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    browser->GetHost()->CloseBrowser(true);
    Pump([&] { return client->closed; });
  }
}
BENCHMARK(BM_HelperStartToFirstScript)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_SpawnTrivialProcess(benchmark::State& state) {
  char prog[] = "/bin/true";
  char* argv[] = {prog, nullptr};
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawn(&pid, prog, nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("posix_spawn failed");
      break;
    }
    int status;
    waitpid(pid, &status, 0);
  }
}
BENCHMARK(BM_SpawnTrivialProcess)->Unit(benchmark::kMillisecond)->Repetitions(3);

// Bytes the heap holds for |message| once decoded from its wire form, per byte of that form.
void WireMemoryRow(const char* figure, CefRefPtr<CefProcessMessage> message) {
  std::vector<uint8_t> wire;
  if (!cef_standin::WriteProcessMessage(message, wire)) return;
  message = nullptr;
  // Large blocks are mapped on their own and counted apart from the heap's.
  auto in_use = [] {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
  };
  const size_t before = in_use();
  CefRefPtr<CefProcessMessage> decoded = cef_standin::ReadProcessMessage(wire.data(), wire.size());
  const double held = static_cast<double>(in_use() - before);
  if (!decoded) return;
  const double per_byte = held / static_cast<double>(wire.size());
  std::printf("  %s: %zu wire bytes hold %.1f MB, %.1f bytes per wire byte\n", figure, wire.size(),
              held / 1e6, per_byte);
  char product[64];
  std::snprintf(product, sizeof product, "%.1f MB", held / 1e6);
  bench::SummaryRow(figure, product, std::to_string(wire.size()) + " wire bytes", per_byte,
                    "bounded by the budget");
}

void WireMemoryRows() {
  std::printf("\nmemory of one decoded message\n");
  auto nulls = CefProcessMessage::Create("n");
  for (uint32_t k = 0; k + 1 < cef_standin::kMaxWireValues; ++k) nulls->GetArgumentList()->SetNull(k);
  WireMemoryRow("message of nulls at the value budget", nulls);
  auto text = CefProcessMessage::Create("n");
  text->GetArgumentList()->SetString(0, std::string(30000000, 'u'));
  WireMemoryRow("message of one 30 MB string", text);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CefSettings settings;
  settings.browser_subprocess_path = HALVYN_HELPER;
  settings.external_message_pump = 1;
  if (!CefInitialize(CefMainArgs(argc, argv), settings, nullptr, nullptr)) return 1;
  bench::FastestRunReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ours = reporter.Seconds("BM_HelperStartToFirstScript");
  auto floor = reporter.Seconds("BM_SpawnTrivialProcess");
  if (ours && floor && *floor > 0) {
    std::printf(
        "\nfastest repetition\n  helper to first script context %8.3f ms  spawn /bin/true %8.3f ms  "
        "ratio %.1f\n",
        *ours * 1e3, *floor * 1e3, *ours / *floor);
    bench::SummaryRow("helper start-up to first script", bench::Duration(*ours),
                      "spawn of /bin/true " + bench::Duration(*floor), *ours / *floor, "floor");
  }
  WireMemoryRows();
  CefShutdown();
  benchmark::Shutdown();
  return 0;
}
