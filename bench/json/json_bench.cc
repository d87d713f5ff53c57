// Parse and write of a 600 KB panel-style JSON document through the ib::json tree beside rapidjson's
// own DOM, and descriptor JSON to host descriptor and back, in descriptors per second. The parse is
// compared two ways: both reading the text from a stream, and the tree's stream reading against
// rapidjson's in-memory Document::Parse of the same text. Ratios use the fastest repetition.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/istreamwrapper.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "common/fastest_runs.h"
#include "common/instructions.h"
#include "common/summary.h"
#include "descriptor_json.h"
#include "host_glue.h"
#include "imbrast/ib_sim.h"
#include "json_value.h"

namespace {

// Panels with bounds, flags, menus and a stored descriptor, repeated to about 600 KB.
std::string PanelDocument(size_t targetBytes) {
  std::string out = R"({"version":{"major":3,"minor":1,"patch":10},"panels":[)";
  // Adds whole panels until the target is reached, so the result exceeds it by less than one panel
  // plus the closing brackets. The numbers derive from the index, which makes the text the same on
  // every run: panel 5 is not visible and has left 15.5, top 35, right 415 and bottom 335.
  for (int i = 0; out.size() < targetBytes; ++i) {
    if (i) out += ",";
    char panel[1200];
    std::snprintf(
        panel, sizeof panel,
        R"({"id":%d,"name":"Panel %d","url":"file:///www/panel%d/index.html","visible":%s,)"
        R"("bounds":{"left":%d.5,"top":%d,"right":%d,"bottom":%d},"scale":1.25,)"
        R"("features":{"gpu":false,"overscroll":%d,"tags":["tools","layers","history"]},)"
        R"("menu":[{"label":"Copy","command":2,"enabled":true,"shortcut":"Ctrl+C"},)"
        R"({"label":"Paste","command":3,"enabled":false,"shortcut":"Ctrl+V"},)"
        R"({"label":"Select All \u00e9","command":4,"enabled":true,"shortcut":"Ctrl+A"}],)"
        R"("descriptor":{"_obj":"layer","name":"Layer %d","opacity":{"_unit":"percentUnit","_value":%d},)"
        R"("mode":{"_enum":"blendMode","_value":"normal"},"target":{"_ref":"layer","_id":%d}}})",
        i, i, i, i % 2 ? "true" : "false", i * 3, i * 7, i * 3 + 400, i * 7 + 300, i % 3, i, i % 100, i);
    out += panel;
  }
  return out + "]}";
}

// Built on first use and then shared, so every benchmark works on the same 614,400 bytes or
// slightly more.
const std::string& Document() {
  static const std::string doc = PanelDocument(600 * 1024);
  return doc;
}

void BM_ParseIbJson(benchmark::State& state) {
  for (auto _ : state) {
    // Constructing the stream copies the whole text, and that copy is timed. The rapidjson stream
    // benchmark does the same, the in-memory one does not.
    std::istringstream in(Document());
    ib::json::JsonValue v;
    ib::json::JsonParseError e;
    if (!ib::json::ParseJson(v, in, e, 500, 0)) state.SkipWithError(e.message.c_str());
    benchmark::DoNotOptimize(v);
  }
  // Total bytes read, from which the library derives a rate per second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Document().size()));
}

void BM_ParseRapidjsonDom(benchmark::State& state) {
  for (auto _ : state) {
    std::istringstream in(Document());  // read from a stream, as the tree is
    rapidjson::IStreamWrapper stream(in);
    rapidjson::Document d;
    // Full precision makes rapidjson convert decimals to correctly rounded doubles instead of
    // using its faster default. All the rapidjson parses here use it.
    d.ParseStream<rapidjson::kParseFullPrecisionFlag>(stream);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Document().size()));
}

void BM_ParseRapidjsonDomInMemory(benchmark::State& state) {
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse<rapidjson::kParseFullPrecisionFlag>(Document().c_str(), Document().size());
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Document().size()));
}

// Parses once before the loop, so only the writing is timed, into a fresh string on each pass. The
// byte rate refers to the length of the source document, not to that of the output.
void BM_WriteIbJson(benchmark::State& state) {
  std::istringstream in(Document());
  ib::json::JsonValue v;
  ib::json::JsonParseError e;
  ib::json::ParseJson(v, in, e, 500, 0);
  for (auto _ : state) {
    std::string out;
    v.ToString(out, false);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Document().size()));
}

void BM_WriteRapidjsonDom(benchmark::State& state) {
  rapidjson::Document d;
  d.Parse<rapidjson::kParseFullPrecisionFlag>(Document().c_str());
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    d.Accept(w);
    // The copy into a std::string gives both writers the same kind of result; without it rapidjson
    // would be spared a step the tree's writer includes.
    std::string out(buffer.GetString(), buffer.GetSize());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Document().size()));
}

// One panel descriptor to the host and back to JSON, through the simulated host's suites.
void BM_DescriptorJsonToHostAndBack(benchmark::State& state) {
  imbrast::sim::Reset();
  // The suites are acquired before the pointers to them are passed on below, and released again
  // after the loop. The simulator is reset at both ends, so the benchmark neither depends on
  // earlier state nor leaves any behind.
  ib::AcquireHostSuites(imbrast::sim::BasicSuite());
  ib::SetActionControlSuite(ib::gHostActionControlSuite);
  ib::SetActionSuites(ib::gHostDescriptorSuite, ib::gHostReferenceSuite, ib::gHostListSuite,
                      ib::gHostActionControlSuite, ib::gHostUtilitiesSuite, ib::gHostHandleSuite,
                      ib::gHostStringSuite);
  // One small descriptor that mixes the value kinds: string, boolean, integer, unit value,
  // enumeration, a reference of two parts, a list with a class in it and a nested object.
  std::istringstream in(R"({"_obj":"layer","name":"Layer 7","visible":true,"count":12,
      "opacity":{"_unit":"percentUnit","_value":80},"mode":{"_enum":"blendMode","_value":"normal"},
      "target":{"_ref":[{"_ref":"layer","_id":7},{"_ref":"document","_enum":"ordinal","_value":"targetEnum"}]},
      "tags":["a","b",{"_class":"layer"}],"bounds":{"_obj":"rectangle","left":1,"top":2,"right":3,"bottom":4}})");
  ib::json::JsonValue v;
  ib::json::JsonParseError e;
  ib::json::ParseJson(v, in, e, 500, 0);
  for (auto _ : state) {
    // Each pass builds a new descriptor from the same parsed tree and turns it back into a new
    // tree; the text parse stays outside the loop.
    ib::ActionDescriptorFacade d = ib::ActionDescriptorFacade::FromJsonValue(v);
    ib::json::JsonValue back;
    ib::DescriptorToJsonValue(d, back);
    benchmark::DoNotOptimize(back);
  }
  // One item per pass, which makes the reported rate descriptors per second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  ib::ReleaseHostSuites(imbrast::sim::BasicSuite());
  imbrast::sim::Reset();
}

BENCHMARK(BM_ParseIbJson)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ParseRapidjsonDom)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ParseRapidjsonDomInMemory)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_WriteIbJson)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_WriteRapidjsonDom)->Unit(benchmark::kMillisecond)->Repetitions(5);
// Has no peer to be compared with, so it runs without repetitions and does not appear in the ratio
// table.
BENCHMARK(BM_DescriptorJsonToHostAndBack)->Unit(benchmark::kMicrosecond);

// One parse or write per call, for the instruction counts.
void CountedCase(const std::string& name) {
  // Must equal the constant of the same name in PrintInstructionRows, which passes it to
  // CountInstructions.
  constexpr int kCalls = 3;
  // Fetched here so that building the document is not part of the counted calls.
  const std::string& text = Document();
  if (name == "parse-ib")
    bench::RunCountedCase(kCalls, [&] {
      std::istringstream in(text);
      ib::json::JsonValue v;
      ib::json::JsonParseError e;
      ib::json::ParseJson(v, in, e, 500, 0);
    });
  if (name == "parse-rapidjson")
    bench::RunCountedCase(kCalls, [&] {
      rapidjson::Document d;
      d.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str(), text.size());
    });
  // The tree is parsed outside the callback, which holds only the writing. The rapidjson case
  // below is arranged the same way.
  if (name == "write-ib") {
    std::istringstream in(text);
    ib::json::JsonValue v;
    ib::json::JsonParseError e;
    ib::json::ParseJson(v, in, e, 500, 0);
    bench::RunCountedCase(kCalls, [&] {
      std::string out;
      v.ToString(out, false);
      benchmark::DoNotOptimize(out);
    });
  }
  if (name == "write-rapidjson") {
    rapidjson::Document d;
    d.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str());
    bench::RunCountedCase(kCalls, [&] {
      rapidjson::StringBuffer buffer;
      rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
      d.Accept(w);
      std::string out(buffer.GetString(), buffer.GetSize());
      benchmark::DoNotOptimize(out);
    });
  }
  // A name that matches none of the four cases ends the process with status 2.
  std::exit(2);
}

void PrintInstructionRows() {
  constexpr int kCalls = 3;
  for (const char* what : {"parse", "write"}) {
    // The names are put together from the verb and a suffix, "parse-ib" or "write-rapidjson" for
    // example, and must match those in CountedCase. If either count is missing, the row is left
    // out.
    const auto ours = bench::CountInstructions(std::string(what) + "-ib", kCalls);
    const auto peer = bench::CountInstructions(std::string(what) + "-rapidjson", kCalls);
    if (!ours || !peer) continue;
    std::printf("  JSON %s, instructions (callgrind)  ib::json %.3gM  rapidjson %.3gM  ratio %.2f\n", what,
                *ours / 1e6, *peer / 1e6, *ours / *peer);
    char product[32], other[48];
    std::snprintf(product, sizeof product, "%.2fM instr", *ours / 1e6);
    std::snprintf(other, sizeof other, "rapidjson %.2fM instr", *peer / 1e6);
    bench::SummaryRow(std::string("JSON ") + what + " in memory, instructions", product, other, *ours / *peer,
                      "<= 1.25");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A counted run is decided before anything is benchmarked, and CountedCase ends in an exit, so
  // it does not fall through to the code below.
  if (const std::string counted = bench::CountedCase(argc, argv); !counted.empty()) CountedCase(counted);
  benchmark::Initialize(&argc, argv);
  bench::FastestRunReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nfastest repetition, document of %zu bytes\n", Document().size());
  // Prints a pair only if both benchmarks ran and the peer's time is not 0, so a filter simply
  // drops rows. Seconds become milliseconds for the table: 0.006 s against 0.005 s reads 6.000 ms,
  // 5.000 ms, ratio 1.20. The names given must be those of the registered functions.
  auto ratio = [&](const char* figure, const char* ours, const char* peer, const char* peerName) {
    auto a = reporter.Seconds(ours), b = reporter.Seconds(peer);
    if (!a || !b || *b == 0) return;
    std::printf("  %-34s ib::json %8.3f ms  %s %8.3f ms  ratio %.2f\n", figure, *a * 1e3, peerName, *b * 1e3,
                *a / *b);
    bench::SummaryRow(figure, bench::Duration(*a), std::string(peerName) + " " + bench::Duration(*b), *a / *b,
                      "<= 1.25");
  };
  // The tree's stream parse appears in two rows, once against rapidjson's stream reading and once
  // against its in-memory parse, which has no stream to go through.
  ratio("JSON parse, stream to tree", "BM_ParseIbJson", "BM_ParseRapidjsonDom", "rapidjson stream");
  ratio("JSON parse vs in-memory", "BM_ParseIbJson", "BM_ParseRapidjsonDomInMemory", "rapidjson Parse");
  ratio("JSON write", "BM_WriteIbJson", "BM_WriteRapidjsonDom", "rapidjson Writer");
  PrintInstructionRows();
  benchmark::Shutdown();
  return 0;
}
