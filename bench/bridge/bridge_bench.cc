// One _halvyn request's round trip across a process boundary: the page calls a forwarded native, the
// helper's handler converts the arguments into a process message, the message goes over a socket pair in
// its wire form (its large strings written from where the message holds them, as the render process
// writes them) to a second process that answers it as the plug-in does (kstInvokeCallback with the
// payload as result), and the reply is dispatched to the page's callback. Beside it, the transport floor:
// the same bytes ping-ponged between the same two processes without any conversion.
// Each iteration runs both, alternating, so that a change of load on the machine moves both alike.
// Prints p50 and p99 per payload size, the split into conversion, wire and dispatch, and the ratio.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <win32_resources.h>

#include "client_app.h"
#include "common/summary.h"
#include "extension_code.h"
#include "jsonx_markers.h"
#include "page_origin.h"
#include "standin/cef_message_wire.h"
#include "standin/cef_v8_owner.h"
#include "standin/cef_v8_runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

bool WriteAll(int fd, const void* data, size_t size) {
  auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t size) {
  auto* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    ssize_t n = read(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteFrame(int fd, const std::vector<uint8_t>& bytes) {
  uint32_t size = static_cast<uint32_t>(bytes.size());
  return WriteAll(fd, &size, 4) && WriteAll(fd, bytes.data(), bytes.size());
}

// A frame whose large runs are written in place, with one gathered write.
bool WriteFrame(int fd, const std::vector<uint8_t>& bytes, const std::vector<cef_standin::WireReference>& refs) {
  uint32_t size = static_cast<uint32_t>(bytes.size());
  for (const auto& r : refs) size += static_cast<uint32_t>(r.size);
  std::vector<iovec> pieces = {{&size, 4}};
  size_t at = 0;
  for (const auto& r : refs) {
    pieces.push_back({const_cast<uint8_t*>(bytes.data()) + at, r.offset - at});
    pieces.push_back({const_cast<void*>(r.data), r.size});
    at = r.offset;
  }
  pieces.push_back({const_cast<uint8_t*>(bytes.data()) + at, bytes.size() - at});
  // The socket may take it in parts.
  for (size_t next = 0; next < pieces.size();) {
    ssize_t n = writev(fd, pieces.data() + next, static_cast<int>(pieces.size() - next));
    if (n < 0) return false;
    auto done = static_cast<size_t>(n);
    while (next < pieces.size() && done >= pieces[next].iov_len) done -= pieces[next++].iov_len;
    if (next < pieces.size()) {
      pieces[next].iov_base = static_cast<uint8_t*>(pieces[next].iov_base) + done;
      pieces[next].iov_len -= done;
    }
  }
  return true;
}

bool ReadFrame(int fd, std::vector<uint8_t>& bytes) {
  uint32_t size = 0;
  if (!ReadAll(fd, &size, 4)) return false;
  bytes.resize(size);
  return ReadAll(fd, bytes.data(), size);
}

// The answering process: frames starting with 'R' are echoed raw; others are requests answered with
// kstInvokeCallback [id, undefined, the "contents" option]. Like a channel, it keeps its buffers.
[[noreturn]] void Answerer(int fd) {
  std::vector<uint8_t> frame, out;
  while (ReadFrame(fd, frame)) {
    if (!frame.empty() && frame[0] == 'R') {
      WriteFrame(fd, frame);
      continue;
    }
    CefRefPtr<CefProcessMessage> request = cef_standin::ReadProcessMessage(frame.data(), frame.size());
    if (!request) break;
    CefRefPtr<CefListValue> args = request->GetArgumentList();
    CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create("kstInvokeCallback");
    reply->GetArgumentList()->SetInt(0, args->GetInt(0));
    reply->GetArgumentList()->SetDictionary(1, MakeJsonxUndefined());
    reply->GetArgumentList()->SetString(2, args->GetDictionary(1)->GetString("contents"));
    out.clear();
    cef_standin::WriteProcessMessage(reply, out);
    WriteFrame(fd, out);
  }
  _exit(0);
}

struct Samples {
  std::vector<double> total, conversion, wire, dispatch;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

class Bridge {
 public:
  Bridge() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
    child_ = fork();
    if (child_ == 0) {
      close(fds[0]);
      Answerer(fds[1]);
    }
    close(fds[1]);
    fd_ = fds[0];
    // This process stands in for the render process; the answerer for the plug-in's, which keeps its heap.
    cef_standin::KeepRendererHeap();
    zel::SetPluginFolderForTesting("/plug");
    zel::SetProcessInstance(GetModuleHandleW(nullptr));
    app_ = new zel::ClientApp();
    app_->OnRenderThreadCreated(nullptr);
    app_->OnWebKitInitialized();
    browser_ = cef_standin::CreateRendererBrowserForTesting(1, "file:///plug/www/index.html",
                                                            [this](CefRefPtr<CefProcessMessage> m) {
                                                              sentAt_ = Clock::now();
                                                              outgoing_ = m;
                                                              return true;
                                                            });
    app_->OnBrowserCreated(browser_);
    context_ = cef_standin::CreateV8Context();
    cef_standin::SetV8ContextOwner(context_, browser_, browser_->GetMainFrame(), nullptr);
    app_->OnContextCreated(browser_, browser_->GetMainFrame(), context_);
    Eval("var received = 0; function cb(err, contents) { received += contents.length; }");
  }
  ~Bridge() {
    close(fd_);
    waitpid(child_, nullptr, 0);
    app_->OnContextReleased(browser_, browser_->GetMainFrame(), context_);
    cef_standin::ReleaseV8Context(context_);
    app_->OnBrowserDestroyed(browser_);
  }

  void SetPayload(size_t bytes) {
    Eval("var payload = '" + std::string(bytes, 'x') + "';");
    raw_.assign(bytes + 64, 'R');
  }

  // One request and its reply; false when something broke.
  bool RoundTrip(Samples& samples) {
    Clock::time_point start = Clock::now();
    outgoing_ = nullptr;
    Eval("_halvyn.os.writeFile({contents: payload}, cb);");
    if (!outgoing_) return false;
    wire_.clear();
    refs_.clear();
    if (!cef_standin::WriteProcessMessageReferring(outgoing_, wire_, refs_) || !WriteFrame(fd_, wire_, refs_) ||
        !ReadFrame(fd_, wire_))
      return false;
    CefRefPtr<CefProcessMessage> reply = cef_standin::ReadProcessMessage(wire_.data(), wire_.size());
    Clock::time_point arrived = Clock::now();
    if (!reply || !app_->OnProcessMessageReceived(browser_, PID_BROWSER, reply)) return false;
    Clock::time_point done = Clock::now();
    samples.total.push_back(Micros(done - start));
    samples.conversion.push_back(Micros(sentAt_ - start));
    samples.wire.push_back(Micros(arrived - sentAt_));
    samples.dispatch.push_back(Micros(done - arrived));
    return true;
  }

  bool RawPingPong(std::vector<double>& samples) {
    Clock::time_point start = Clock::now();
    if (!WriteFrame(fd_, raw_) || !ReadFrame(fd_, back_)) return false;
    samples.push_back(Micros(Clock::now() - start));
    return true;
  }

 private:
  void Eval(const std::string& code) {
    CefRefPtr<CefV8Value> result;
    CefRefPtr<CefV8Exception> exception;
    context_->Eval(code, "bench.js", 0, result, exception);
  }

  int fd_ = -1;
  pid_t child_ = 0;
  CefRefPtr<zel::ClientApp> app_;
  CefRefPtr<CefBrowser> browser_;
  CefRefPtr<CefV8Context> context_;
  CefRefPtr<CefProcessMessage> outgoing_;
  Clock::time_point sentAt_;
  // The channel's buffers, kept between messages as a channel keeps them.
  std::vector<uint8_t> wire_, raw_, back_;
  std::vector<cef_standin::WireReference> refs_;
};

Bridge& TheBridge() {
  static Bridge bridge;
  return bridge;
}

std::map<size_t, Samples> gBridge;
std::map<size_t, std::vector<double>> gRaw;

// Each iteration is one round trip and one raw ping-pong of the same bytes, so both see the same load.
void BM_RoundTrip(benchmark::State& state) {
  size_t bytes = static_cast<size_t>(state.range(0));
  TheBridge().SetPayload(bytes);
  for (auto _ : state) {
    if (!TheBridge().RoundTrip(gBridge[bytes])) state.SkipWithError("round trip failed");
    if (!TheBridge().RawPingPong(gRaw[bytes])) state.SkipWithError("ping-pong failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes * 4));
}

BENCHMARK(BM_RoundTrip)->Arg(16)->Arg(4 << 10)->Arg(64 << 10)->Arg(512 << 10)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf(
      "\nround trip page -> helper -> plug-in process -> page callback, against a raw socket-pair "
      "ping-pong\n");
  std::printf("  %-8s %10s %10s | %10s %10s %10s | %10s %10s | %7s\n", "payload", "p50 us", "p99 us",
              "convert", "wire", "dispatch", "raw p50", "raw p99", "ratio");
  for (auto& [bytes, s] : gBridge) {
    const auto& raw = gRaw[bytes];
    double p50 = Percentile(s.total, 0.5), rawP50 = Percentile(raw, 0.5);
    std::printf("  %-8zu %10.1f %10.1f | %10.1f %10.1f %10.1f | %10.1f %10.1f | %7.2f\n", bytes, p50,
                Percentile(s.total, 0.99), Percentile(s.conversion, 0.5), Percentile(s.wire, 0.5),
                Percentile(s.dispatch, 0.5), rawP50, Percentile(raw, 0.99), rawP50 > 0 ? p50 / rawP50 : 0.0);
  }
  for (auto& [bytes, s] : gBridge) {
    double p50 = Percentile(s.total, 0.5), rawP50 = Percentile(gRaw[bytes], 0.5);
    std::string size = bytes >= 1024 ? std::to_string(bytes >> 10) + " KB" : std::to_string(bytes) + " B";
    const char* goal = bytes >= (64u << 10) ? "<= 2" : bytes <= 16 ? "<= 3" : "none set";
    bench::SummaryRow("bridge round trip " + size + " (p50) vs socket-pair ping-pong", bench::Duration(p50 * 1e-6),
                      bench::Duration(rawP50 * 1e-6), rawP50 > 0 ? p50 / rawP50 : 0.0, goal);
  }
  return 0;
}
