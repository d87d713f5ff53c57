// A burst of forwarded calls from a page: the plug-in on the real engine with its helper, the panel's
// page makes N `get` or `batchPlay` calls at once, and the time runs until its last callback. The
// floor is a raw socketpair ping-pong of the same messages (the request and the reply as the wire
// carries them), N round trips between two threads. The goal: time linear in N, the ratio to the
// floor not growing with N.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "cef_process_message.h"
#include "common/summary.h"
#include "page_host.h"
#include "standin/cef_message_wire.h"

namespace {

enum Kind { kGet = 0, kBatchPlay = 1 };
const char* const kKindNames[] = {"get", "batchPlay"};

// Seconds of the one run of each case, by kind (or "floor") and N.
std::map<std::pair<std::string, int64_t>, double>& Results() {
  static std::map<std::pair<std::string, int64_t>, double> results;
  return results;
}

// The page's bursts, on the plug-in and its helper.
class BurstHost {
 public:
  bool Start() { return host_.Start("burst-bench", HALVYN_HELPER); }
  void Stop() { host_.Stop(); }

  // Runs the page's burst of |n| calls; the seconds until its last callback, or -1.
  double Burst(Kind kind, int64_t n) {
    const std::string done = "burst " + std::to_string(++bursts_) + " done";
    const char* call = kind == kGet ? "_halvyn.ib.descriptor.get(ref, {}, back);"
                                    : "_halvyn.ib.descriptor.batchPlay([{name: 'get', descriptor: {null: ref}}], "
                                      "{}, back);";
    std::ostringstream script;
    script << "(function () { var n = " << n << ", answered = 0, failed = 0;"
           << "var ref = {_ref: [{_property: 'name'}, {_ref: 'application'}]};"
           << "function back(err) { if (err) ++failed;"
           << "  if (++answered === n) console.log('" << done << ", ' + failed + ' failed'); }"
           << "for (var i = 0; i < n; ++i) " << call << "})();";
    auto start = std::chrono::steady_clock::now();
    host_.Run(script.str());
    if (!host_.RunUntilConsole(done + ", 0 failed", 1800)) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

 private:
  bench::PageHost host_;
  int bursts_ = 0;
};

BurstHost* gHost = nullptr;

void BM_PageBurst(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const int64_t n = state.range(1);
  for (auto _ : state) {
    double seconds = gHost->Burst(kind, n);
    if (seconds < 0) {
      state.SkipWithError("the burst's last callback did not come");
      return;
    }
    state.SetIterationTime(seconds);
    Results()[{kKindNames[kind], n}] = seconds;
  }
  state.SetLabel(kKindNames[kind]);
}
BENCHMARK(BM_PageBurst)
    ->ArgsProduct({{kGet, kBatchPlay}, {1000, 10000, 100000}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The wire form of the messages a `get` call makes: the request to the browser and the reply.
std::vector<uint8_t> Wire(CefRefPtr<CefProcessMessage> message) {
  std::vector<uint8_t> bytes;
  cef_standin::WriteProcessMessage(message, bytes);
  return bytes;
}
std::vector<uint8_t> RequestBytes() {
  auto m = CefProcessMessage::Create("ibDescGet");
  auto args = m->GetArgumentList();
  args->SetInt(0, 12345);
  auto property = CefDictionaryValue::Create();
  property->SetString("_property", "name");
  auto application = CefDictionaryValue::Create();
  application->SetString("_ref", "application");
  auto refs = CefListValue::Create();
  refs->SetDictionary(0, property);
  refs->SetDictionary(1, application);
  auto ref = CefDictionaryValue::Create();
  ref->SetList("_ref", refs);
  args->SetDictionary(1, ref);
  args->SetDictionary(2, CefDictionaryValue::Create());
  return Wire(m);
}
std::vector<uint8_t> ReplyBytes() {
  auto m = CefProcessMessage::Create("kstInvokeCallback");
  auto args = m->GetArgumentList();
  args->SetInt(0, 12345);
  args->SetDictionary(1, CefDictionaryValue::Create());
  auto result = CefDictionaryValue::Create();
  result->SetString("name", "Imbrast");
  args->SetDictionary(2, result);
  return Wire(m);
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  for (size_t off = 0; off < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}
bool ReadExactly(int fd, std::vector<uint8_t>& buffer) {
  for (size_t off = 0; off < buffer.size();) {
    ssize_t n = ::read(fd, buffer.data() + off, buffer.size() - off);
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

void BM_SocketPairPingPong(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::vector<uint8_t> request = RequestBytes(), reply = ReplyBytes();
  for (auto _ : state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
      state.SkipWithError("socketpair failed");
      return;
    }
    auto start = std::chrono::steady_clock::now();
    std::thread peer([&] {
      std::vector<uint8_t> in(request.size());
      for (int64_t i = 0; i < n && ReadExactly(fds[1], in); ++i) WriteAll(fds[1], reply);
    });
    std::vector<uint8_t> in(reply.size());
    for (int64_t i = 0; i < n; ++i)
      if (!WriteAll(fds[0], request) || !ReadExactly(fds[0], in)) break;
    peer.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fds[0]);
    ::close(fds[1]);
    state.SetIterationTime(seconds);
    Results()[{"floor", n}] = seconds;
  }
  state.counters["request_bytes"] = static_cast<double>(request.size());
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
}
BENCHMARK(BM_SocketPairPingPong)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  BurstHost host;
  gHost = &host;
  if (!host.Start()) {
    std::fprintf(stderr, "burst_bench: the panel's page did not load\n");
    host.Stop();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  host.Stop();
  std::printf("\ntime to the last callback against the socketpair ping-pong of the same messages\n");
  for (const char* kind : kKindNames)
    for (int64_t n : {1000, 10000, 100000}) {
      auto ours = Results().find({kind, n});
      auto floor = Results().find({"floor", n});
      if (ours == Results().end() || floor == Results().end() || floor->second <= 0) continue;
      const double ratio = ours->second / floor->second;
      std::printf("  %-9s N=%-6lld %10.1f ms  floor %8.1f ms  ratio %6.1f  per call %7.1f us\n", kind,
                  static_cast<long long>(n), ours->second * 1e3, floor->second * 1e3, ratio,
                  ours->second / static_cast<double>(n) * 1e6);
      if (n == 100000)
        bench::SummaryRow(std::string("burst of 100k ") + kind + " calls to the last callback",
                          bench::Duration(ours->second), "socketpair ping-pong " + bench::Duration(floor->second),
                          ratio, "small, flat in N");
    }
  benchmark::Shutdown();
  return 0;
}
