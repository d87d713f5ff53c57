// A 40 MB string argument through the real helper: a page of the plug-in's folder calls
// _halvyn.os.writeFile with it and measures how long the call holds the page (Date.now around the call,
// which converts the argument and writes the message to the browser process); the browser process
// checks the text it received and answers as the plug-in does. Beside it, one copy of as many bytes
// between two buffers this process keeps: the speed of memory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cef_app.h"
#include "cef_client.h"
#include "common/summary.h"
#include "jsonx_markers.h"
#include "standin/cef_runtime_testing.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kBytes = 40u << 20;

struct Text {
  const char* name;
  const char* unitScript;  // the repeated unit, as a script literal
  std::string unit;        // the same in UTF-8
};
// ASCII, which the engine keeps eight bits a character, and text in several scripts, which it keeps in
// UTF-16 with surrogate pairs and which takes one to four bytes a character in UTF-8.
const Text kTexts[] = {
    {"ascii", "'0123456789abcdef'", "0123456789abcdef"},
    {"multilingual", "'Gr\\u00fc\\u00dfe \\u4e16\\u754c \\ud83d\\ude00 '",
     "Gr\xC3\xBC\xC3\x9F" "e \xE4\xB8\x96\xE7\x95\x8C \xF0\x9F\x98\x80 "},
};

class PluginApp : public CefApp, public CefBrowserProcessHandler {
 public:
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) override {
    auto info = CefDictionaryValue::Create();
    auto version = CefDictionaryValue::Create();
    version->SetInt("major", 1);
    info->SetDictionary("version", version);
    extra_info->SetDictionary(0, info);
  }
  IMPLEMENT_REFCOUNTING(PluginApp);
};

// Answers each file write as the plug-in does, after checking that its contents came whole.
class PluginClient : public CefClient, public CefDisplayHandler, public CefLifeSpanHandler {
 public:
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId,
                                CefRefPtr<CefProcessMessage> message) override {
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    if (message->GetName().ToString() != "osWriteFile" || args->GetType(1) != VTYPE_DICTIONARY) return false;
    const CefString contents = args->GetDictionary(1)->GetString("contents");
    intact = contents.ToString() == expected;
    CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create("kstInvokeCallback");
    reply->GetArgumentList()->SetInt(0, args->GetInt(0));
    reply->GetArgumentList()->SetDictionary(1, MakeJsonxUndefined());
    browser->SendProcessMessage(PID_RENDERER, reply);
    return true;
  }
  bool OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString& message, const CefString&, int) override {
    console.push_back(message.ToString());
    return true;
  }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override { closed = true; }

  // The number after |prefix| in a console line, once one came.
  bool Take(const std::string& prefix, double& value) {
    for (auto it = console.begin(); it != console.end(); ++it) {
      if (it->rfind(prefix, 0) != 0) continue;
      value = std::atof(it->c_str() + prefix.size());
      console.erase(it);
      return true;
    }
    return false;
  }

  std::string expected;
  bool intact = false;
  bool closed = false;
  std::vector<std::string> console;
  IMPLEMENT_REFCOUNTING(PluginClient);
};

bool PumpUntil(const std::function<bool()>& done) {
  auto limit = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < limit) {
    CefDoMessageLoopWork();
    if (done()) return true;
    cef_standin::WaitForUiWorkForTesting(5);
  }
  return false;
}

const char* kPage = R"(<!doctype html><script>
var texts = {};
function make(name, unit, count) { texts[name] = unit.repeat(count); console.log('made 1'); }
function call(name) {
  var start = Date.now();
  _halvyn.os.writeFile({filePath: 'large.txt', contents: texts[name]}, function (err) {
    console.log('answered ' + (err ? 0 : 1));
  });
  console.log('held ' + (Date.now() - start));
}
console.log('ready 1');
</script>
)";

class Runtime {
 public:
  Runtime() {
    root_ = fs::temp_directory_path() / ("halvyn-large-argument-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "plugin" / "www");
    fs::copy_file(HALVYN_HELPER, root_ / "plugin" / "Vantrel Halvyn Helper");
    std::ofstream(root_ / "plugin" / "www" / "index.html") << kPage;
    CefSettings settings;
    settings.browser_subprocess_path = (root_ / "plugin" / "Vantrel Halvyn Helper").string();
    settings.external_message_pump = 1;
    settings.no_sandbox = 1;
    app_ = new PluginApp();
    ok_ = CefInitialize(CefMainArgs(), settings, app_.get(), nullptr);
    client_ = new PluginClient();
    CefWindowInfo info;
    info.SetAsWindowless(nullptr, false);
    browser_ = CefBrowserHost::CreateBrowserSync(info, client_.get(),
                                                 "file://" + (root_ / "plugin" / "www" / "index.html").string(),
                                                 CefBrowserSettings(), nullptr);
    double ready = 0;
    ok_ = ok_ && browser_ && PumpUntil([&] { return client_->Take("ready ", ready); });
  }
  ~Runtime() {
    if (browser_) {
      browser_->GetHost()->CloseBrowser(true);
      PumpUntil([&] { return client_->closed; });
      browser_ = nullptr;
    }
    CefShutdown();
    fs::remove_all(root_);
  }

  bool Make(const Text& text) {
    const size_t count = kBytes / text.unit.size();
    client_->expected.clear();
    client_->expected.reserve(count * text.unit.size());
    for (size_t k = 0; k < count; ++k) client_->expected += text.unit;
    Run(std::string("make('") + text.name + "', " + text.unitScript + ", " + std::to_string(count) + ")");
    double made = 0;
    return ok_ && PumpUntil([&] { return client_->Take("made ", made); });
  }

  // One call; |heldMs| is how long it held the page. False unless the text arrived whole and was answered.
  bool Call(const Text& text, double& heldMs) {
    client_->intact = false;
    Run(std::string("call('") + text.name + "')");
    double answered = 0;
    return PumpUntil([&] { return client_->Take("answered ", answered); }) && answered == 1 &&
           client_->Take("held ", heldMs) && client_->intact;
  }

 private:
  void Run(const std::string& code) { browser_->GetMainFrame()->ExecuteJavaScript(code, "bench.js", 1); }

  fs::path root_;
  bool ok_ = false;
  CefRefPtr<PluginApp> app_;
  CefRefPtr<PluginClient> client_;
  CefRefPtr<CefBrowser> browser_;
};

// Made by the first benchmark, ended before the program ends.
std::unique_ptr<Runtime> gRuntime;
Runtime& TheRuntime() {
  if (!gRuntime) gRuntime = std::make_unique<Runtime>();
  return *gRuntime;
}

std::map<std::string, std::vector<double>> gHeld, gCopy;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Each iteration is one call with the large string and one copy of as many bytes.
void BM_LargeStringArgument(benchmark::State& state) {
  const Text& text = kTexts[state.range(0)];
  if (!TheRuntime().Make(text)) {
    state.SkipWithError("the page did not make its text");
    return;
  }
  static std::vector<char> from(kBytes, 'x'), to(kBytes, 'y');
  for (auto _ : state) {
    double held = 0;
    if (!TheRuntime().Call(text, held)) {
      state.SkipWithError("the call failed, or its text did not arrive whole");
      break;
    }
    gHeld[text.name].push_back(held);
    Clock::time_point start = Clock::now();
    std::memcpy(to.data(), from.data(), kBytes);
    benchmark::DoNotOptimize(to.data());
    gCopy[text.name].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  state.SetLabel(text.name);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

BENCHMARK(BM_LargeStringArgument)->DenseRange(0, 1)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  gRuntime.reset();
  std::printf("\nthe page's call of writeFile with a 40 MB string, held (ms, by the page's clock)\n");
  std::printf("  %-14s %8s %8s %8s | %8s\n", "text", "median", "min", "max", "copy");
  for (const Text& text : kTexts) {
    const auto& held = gHeld[text.name];
    if (held.empty()) continue;
    std::printf("  %-14s %8.1f %8.1f %8.1f | %8.2f\n", text.name, Median(held),
                *std::min_element(held.begin(), held.end()), *std::max_element(held.begin(), held.end()),
                Median(gCopy[text.name]));
  }
  for (const Text& text : kTexts) {
    const auto& held = gHeld[text.name];
    if (held.empty()) continue;
    const double ms = Median(held), copy = Median(gCopy[text.name]);
    bench::SummaryRow(std::string("page's call with a 40 MB ") + text.name + " string (median) vs copying 40 MB",
                      bench::Duration(ms * 1e-3), bench::Duration(copy * 1e-3), copy > 0 ? ms / copy : 0.0,
                      "call < 100 ms");
  }
  return 0;
}
