// Conversion speed: a 1,000-element nested panel message between V8 and CEF, and action-stream write and read.
#include <benchmark/benchmark.h>

#include "action_stream.h"
#include "standin/cef_v8_runtime.h"
#include "v8_cef_conversion.h"

namespace {

// The context is created and entered once, on the first call, and stays entered, so everything the
// benchmarks evaluate or convert lives in this one context. CEF needs an entered context to create
// V8 objects.
CefRefPtr<CefV8Context> Context() {
  static CefRefPtr<CefV8Context> context = [] {
    auto c = cef_standin::CreateV8Context();
    c->Enter();
    return c;
  }();
  return context;
}

// Suits scripts known to succeed, because the outcome and the exception are not passed on.
CefRefPtr<CefV8Value> Eval(const char* code) {
  CefRefPtr<CefV8Value> r;
  CefRefPtr<CefV8Exception> e;
  Context()->Eval(code, "", 0, r, e);
  return r;
}

// 1,000 layer records as a panel would send them: numbers, strings, a nested rectangle and a small list.
constexpr const char* kPanelMessage =
    "(function () { var a = []; for (var i = 0; i < 1000; ++i) a.push({id: i, name: 'Layer ' + i, visible: i % 2 == 0,"
    " opacity: i / 1000, bounds: {left: i, top: 2 * i, right: i + 100.5, bottom: 2 * i + 50},"
    " tags: ['a', 'b', i]}); return {_obj: 'layers', list: a}; })()";

void BM_V8ToCef(benchmark::State& state) {
  // Built before the loop, so script evaluation stays out of the timing.
  auto value = Eval(kPanelMessage);
  for (auto _ : state) benchmark::DoNotOptimize(V8ObjectToCefDictionary(value));
}
BENCHMARK(BM_V8ToCef)->Unit(benchmark::kMillisecond);

void BM_CefToV8(benchmark::State& state) {
  auto dictionary = V8ObjectToCefDictionary(Eval(kPanelMessage));
  for (auto _ : state) benchmark::DoNotOptimize(CefDictionaryToV8(dictionary, Context()));
}
BENCHMARK(BM_CefToV8)->Unit(benchmark::kMillisecond);

void BM_ActionStreamWrite(benchmark::State& state) {
  auto value = Eval(kPanelMessage);
  size_t bytes = 0;
  for (auto _ : state) {
    // A new stream for each pass makes every pass write one message from empty; creating it is
    // part of the measured time.
    auto stream = norvik::serialize::MemorySerializeWriteStream::Create();
    WriteActionStream(value, *stream);
    // Each pass writes the same message, so the last size holds for all of them and can be
    // multiplied by the iteration count below.
    stream->GetData(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ActionStreamWrite)->Unit(benchmark::kMillisecond);

void BM_ActionStreamRead(benchmark::State& state) {
  auto writer = norvik::serialize::MemorySerializeWriteStream::Create();
  WriteActionStream(Eval(kPanelMessage), *writer);
  size_t size = 0;
  const auto* data = static_cast<const uint8_t*>(writer->GetData(size));
  // An own copy of the written bytes, so the reads do not depend on the writer's buffer.
  std::vector<uint8_t> bytes(data, data + size);
  for (auto _ : state) {
    // A new stream per pass starts again at the first byte.
    auto stream = norvik::serialize::SerializeReadStream::Create(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(ReadActionStream(*stream, bytes.size(), Context()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ActionStreamRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
