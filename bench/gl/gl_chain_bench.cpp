// Nanoseconds per cheap OpenGL call (glUniform1f, glBindBuffer) made raw through the driver's
// pointer, raw followed by glGetError (what the error checker adds at the least), through Vexa's
// chain with the error checker alone and behind one and three pass-through decorators, and through
// glbinding with and without an after-callback that asks glGetError. Each runs in repetitions;
// the fastest and the median are printed, with ratios to the raw call and the time the chain adds
// over raw + glGetError.
#include <benchmark/benchmark.h>

#include <glbinding/Binding.h>
#include <glbinding/callbacks.h>
#include <glbinding/gl/gl.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/instructions.h"
#include "common/summary.h"
#include "core/CoreLibrary.h"
#include "vexa_ogl/extensionator/LibraryOGL.h"
#include "vexa_ogl/extensionator/OpenGLInterceptor.h"
#include "vexa_ogl/extensionator/testing/ForwardingDecorator.h"
#include "vexa_ogl/extensionator/tests/GLWindow.h"

// The system library's export, which the error checker calls directly.
extern "C" unsigned int glGetError(void);

namespace {

using Vexa::OGL::OpenGLInterceptor;

constexpr unsigned int kArrayBuffer = 0x8892;
constexpr unsigned int kVertexShader = 0x8B31;
constexpr unsigned int kFragmentShader = 0x8B30;

// Does nothing with its three arguments, so a decorator built on it adds only the cost of being in
// the chain.
struct Pass {
  void operator()(unsigned int, const char*, unsigned int) const {}
};
using PassThrough = Vexa::OGL::testing::ForwardingDecorator<Pass>;

// Entry points fetched by name and called with no interceptor or binding library in between; their
// times are the divisor of the printed ratios.
struct Raw {
  void (*uniform1f)(int, float);
  void (*bindBuffer)(unsigned int, unsigned int);
};

// What every benchmark shares: a context, a program in use with one uniform, one buffer.
struct Scene {
  std::unique_ptr<Vexa::OGL::testing::GLWindow> window;
  Raw raw{};
  int location = -1;
  unsigned int buffer = 0;
  // The interceptor is given the addresses of these objects, so they must stay in place while they
  // are in the chain. Their number is also the highest count UseDecorators accepts.
  PassThrough decorators[3];
};
Scene* gScene = nullptr;

template <class F>
F Proc(const char* name) {
  // wglGetProcAddress needs a current context, which is why the window is created before the first
  // lookup. The cast goes through void (*)() because GCC's cast-function-type warning treats that
  // type as matching any function type.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(wglGetProcAddress(name)));
}

// Builds the state in the order OpenGL asks for: context, entry points, compiled and attached
// shaders, linked program, and then the uniform's location, which exists only after linking. The
// objects are made through Vexa's chain, so the OpenGL layer must be initialised before this runs.
void SetUpScene() {
  gScene = new Scene;
  gScene->window = std::make_unique<Vexa::OGL::testing::GLWindow>();
  gScene->raw.uniform1f = Proc<void (*)(int, float)>("glUniform1f");
  gScene->raw.bindBuffer = Proc<void (*)(unsigned int, unsigned int)>("glBindBuffer");
  OpenGLInterceptor* gl = OpenGLInterceptor::Instance();
  // The uniform feeds gl_Position so that it stays active. A uniform without effect may be removed
  // by the linker; its location would then be -1, and glUniform1f silently ignores that location.
  const char* vs = "#version 120\nuniform float u; void main() { gl_Position = vec4(u); }";
  const char* fs = "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }";
  const unsigned int program = gl->cgmCreateProgram(__FILE__, __LINE__);
  for (auto [kind, text] : {std::pair{kVertexShader, vs}, std::pair{kFragmentShader, fs}}) {
    const unsigned int shader = gl->cgmCreateShader(__FILE__, __LINE__, kind);
    // One string and no length array: the text is read up to its terminating zero.
    gl->cgmShaderSource(__FILE__, __LINE__, shader, 1, &text, nullptr);
    gl->cgmCompileShader(__FILE__, __LINE__, shader);
    gl->cgmAttachShader(__FILE__, __LINE__, program, shader);
  }
  gl->cgmLinkProgram(__FILE__, __LINE__, program);
  // glUniform1f writes to the program in use, so the program stays current for all the uniform
  // benchmarks.
  gl->cgmUseProgram(__FILE__, __LINE__, program);
  gScene->location = gl->cgmGetUniformLocation(__FILE__, __LINE__, program, "u");
  gl->cgmGenBuffers(__FILE__, __LINE__, 1, &gScene->buffer);
  // glbinding looks its functions up through the current context, so this too has to come after
  // the window.
  glbinding::Binding::initialize(1, true, true);
}

// Sets the exact number of decorators, whatever was there before: it pops until the chain reports
// null, then adds the first ones of the scene. Going from 3 to 1 pops three and adds decorators[0]
// again. A count of 0 just empties the chain.
void UseDecorators(int count) {
  while (OpenGLInterceptor::Instance()->popInterceptor() != nullptr) {
  }
  for (int i = 0; i < count; ++i) OpenGLInterceptor::Instance()->addInterceptor(&gScene->decorators[i]);
}

void BM_Raw_Uniform1f(benchmark::State& state) {
  // Starts at 0 and adds 1 before each call, so the driver sees 1, 2, 3 and so on. The other
  // uniform benchmarks pass the same sequence, which keeps their times comparable.
  float v = 0.f;
  for (auto _ : state) gScene->raw.uniform1f(gScene->location, v += 1.f);
}
void BM_Raw_BindBuffer(benchmark::State& state) {
  for (auto _ : state) gScene->raw.bindBuffer(kArrayBuffer, gScene->buffer);
}
void BM_RawGetError_Uniform1f(benchmark::State& state) {
  float v = 0.f;
  for (auto _ : state) {
    gScene->raw.uniform1f(gScene->location, v += 1.f);
    // The leading :: picks the system library's function declared above, not glbinding's
    // gl::glGetError.
    benchmark::DoNotOptimize(::glGetError());
  }
}
void BM_RawGetError_BindBuffer(benchmark::State& state) {
  for (auto _ : state) {
    gScene->raw.bindBuffer(kArrayBuffer, gScene->buffer);
    benchmark::DoNotOptimize(::glGetError());
  }
}

void BM_Chain_Uniform1f(benchmark::State& state) {
  // The argument of the registration, 0, 1 or 3, is the number of decorators. The chain is set up
  // and emptied outside the timed loop, so the next benchmark does not inherit them. The
  // Instance() lookup is inside the loop and counts as part of the chain's cost.
  UseDecorators(static_cast<int>(state.range(0)));
  float v = 0.f;
  for (auto _ : state)
    OpenGLInterceptor::Instance()->cgmUniform1f(__FILE__, __LINE__, gScene->location, v += 1.f);
  UseDecorators(0);
}
void BM_Chain_BindBuffer(benchmark::State& state) {
  UseDecorators(static_cast<int>(state.range(0)));
  for (auto _ : state)
    OpenGLInterceptor::Instance()->cgmBindBuffer(__FILE__, __LINE__, kArrayBuffer, gScene->buffer);
  UseDecorators(0);
}

// Switches glbinding between plain calls and calls followed by an error query. Both glbinding
// benchmarks turn it off again when they finish, so the setting does not leak into the next one.
void SetGlbindingCallback(bool afterGetError) {
  if (afterGetError) {
    // glGetError is left out of the mask because the callback itself calls it through glbinding.
    // Without the exception each query would trigger the callback again and recurse without end.
    glbinding::setCallbackMaskExcept(glbinding::CallbackMask::After, {"glGetError"});
    glbinding::setAfterCallback(
        [](const glbinding::FunctionCall&) { benchmark::DoNotOptimize(gl::glGetError()); });
  } else {
    // Clearing the mask is enough: a callback set earlier stays registered but is no longer
    // called.
    glbinding::setCallbackMask(glbinding::CallbackMask::None);
  }
}

void BM_Glbinding_Uniform1f(benchmark::State& state) {
  SetGlbindingCallback(state.range(0) != 0);
  float v = 0.f;
  for (auto _ : state) gl::glUniform1f(gScene->location, v += 1.f);
  SetGlbindingCallback(false);
}
void BM_Glbinding_BindBuffer(benchmark::State& state) {
  SetGlbindingCallback(state.range(0) != 0);
  for (auto _ : state) gl::glBindBuffer(gl::GL_ARRAY_BUFFER, gScene->buffer);
  SetGlbindingCallback(false);
}

constexpr int kRepetitions = 7;
// Used both by the counted run and by PrintInstructionRow, which passes it to CountInstructions;
// the two have to agree for the count per call to be right.
constexpr int kCountedCalls = 10000;

// Under callgrind: one kind of call, counted.
[[noreturn]] void RunCountedCase(const std::string& name) {
  float v = 0.f;
  // The names are a contract with PrintInstructionRow, which asks for these same two strings. A
  // name that matches neither ends the process with status 2.
  if (name == "chain-uniform1f")
    bench::RunCountedCase(kCountedCalls, [&] {
      OpenGLInterceptor::Instance()->cgmUniform1f(__FILE__, __LINE__, gScene->location, v += 1.f);
    });
  if (name == "raw-geterror-uniform1f")
    bench::RunCountedCase(kCountedCalls, [&] {
      gScene->raw.uniform1f(gScene->location, v += 1.f);
      benchmark::DoNotOptimize(::glGetError());
    });
  std::exit(2);
}
// The function names are also keys: printRatios builds "BM_Raw_" and "BM_RawGetError_" plus the
// call name, and recognises the chain by "BM_Chain_". Renaming a benchmark means changing the
// lookups there.
BENCHMARK(BM_Raw_Uniform1f)->Repetitions(kRepetitions);
BENCHMARK(BM_RawGetError_Uniform1f)->Repetitions(kRepetitions);
// ArgName puts the label into the run's name, as in "BM_Chain_Uniform1f/decorators:0", the key
// under which printRatios fetches the chain without decorators.
BENCHMARK(BM_Chain_Uniform1f)->ArgName("decorators")->Arg(0)->Arg(1)->Arg(3)->Repetitions(kRepetitions);
BENCHMARK(BM_Glbinding_Uniform1f)->ArgName("getError")->Arg(0)->Arg(1)->Repetitions(kRepetitions);
BENCHMARK(BM_Raw_BindBuffer)->Repetitions(kRepetitions);
BENCHMARK(BM_RawGetError_BindBuffer)->Repetitions(kRepetitions);
BENCHMARK(BM_Chain_BindBuffer)->ArgName("decorators")->Arg(0)->Arg(1)->Arg(3)->Repetitions(kRepetitions);
BENCHMARK(BM_Glbinding_BindBuffer)->ArgName("getError")->Arg(0)->Arg(1)->Repetitions(kRepetitions);

// Keeps every repetition's CPU time per call (the machine may be shared: waiting is not cost), to print the
// fastest and the median of each benchmark after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions the library also reports aggregate rows such as mean and median. They are
      // skipped along with failed runs, so that only measured repetitions enter the statistics.
      if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations <= 0) continue;
      // Built from the function name and arguments alone, without the repetition suffix, so all
      // repetitions of one benchmark gather under one key.
      const std::string name =
          run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
      std::vector<double>& t = times_[name];
      if (t.empty()) order_.push_back(name);
      // Total CPU seconds over iterations, in nanoseconds: 0.5 s for 10,000,000 iterations gives
      // 50.
      t.push_back(run.cpu_accumulated_time / double(run.iterations) * 1e9);
    }
  }
  struct Stat {
    double fastest = 0, median = 0;
  };
  // Sorts a copy, so the stored times stay as they came. With 7 repetitions the index 7 / 2 = 3
  // picks the fourth smallest, the median; an even number would give the upper of the two middle
  // values. A benchmark that did not run, for example because of a filter, yields no value.
  std::optional<Stat> stat(const std::string& name) const {
    auto found = times_.find(name);
    if (found == times_.end() || found->second.empty()) return std::nullopt;
    std::vector<double> t = found->second;
    std::sort(t.begin(), t.end());
    return Stat{t.front(), t[t.size() / 2]};
  }
  void printRatios() const {
    std::printf(
        "\nns per call, fastest and median of the repetitions, ratio of the fastest to the raw call:\n");
    for (const char* call : {"Uniform1f", "BindBuffer"}) {
      const auto raw = stat(std::string("BM_Raw_") + call);
      const auto rawGetError = stat(std::string("BM_RawGetError_") + call);
      // Without the raw time there is no divisor, so the whole group for this call is left out.
      if (!raw) continue;
      for (const std::string& name : order_) {
        // Matches by substring, so the raw benchmark is listed as well, with a ratio of 1.00.
        if (name.find(call) == std::string::npos) continue;
        // Dereferenced without a check because a name enters order_ only together with its first
        // time.
        const Stat s = *stat(name);
        std::printf("  %-40s fastest %7.1f  median %7.1f  x%.2f", name.c_str(), s.fastest, s.median,
                    s.fastest / raw->fastest);
        // rfind with position 0 tests for a prefix: only the chain rows get the added time.
        if (rawGetError && name.rfind("BM_Chain_", 0) == 0)
          std::printf("  adds %+.1f ns over raw + glGetError", s.fastest - rawGetError->fastest);
        std::printf("\n");
      }
    }
    const auto chain = stat("BM_Chain_Uniform1f/decorators:0");
    const auto base = stat("BM_RawGetError_Uniform1f");
    // With a chain at 30.0 ns and a base of 27.0 ns the row shows "30.0 ns (+3.0 ns)" and the
    // ratio 1.11. The limit in the last column is only text; nothing here compares against it.
    if (chain && base) {
      char product[64], peer[64];
      std::snprintf(product, sizeof product, "%.1f ns (%+.1f ns)", chain->fastest,
                    chain->fastest - base->fastest);
      std::snprintf(peer, sizeof peer, "raw+glGetError %.1f ns", base->fastest);
      bench::SummaryRow("GL call through the chain", product, peer, chain->fastest / base->fastest,
                        "<= +5 ns added");
    }
    PrintInstructionRow();
  }

  // The same comparison in instructions per call, which the machine's load does not move.
  static void PrintInstructionRow() {
    // The strings must be the ones RunCountedCase knows. If either count is missing, one line says
    // so and no summary row is printed, since both the difference and the ratio need the two
    // values.
    const auto chain = bench::CountInstructions("chain-uniform1f", kCountedCalls);
    const auto base = bench::CountInstructions("raw-geterror-uniform1f", kCountedCalls);
    if (!chain || !base) {
      std::printf("instructions per call: not counted (valgrind missing or failed)\n");
      return;
    }
    std::printf("instructions per glUniform1f (callgrind): chain %.0f, raw + glGetError %.0f, added %+.0f\n", *chain,
                *base, *chain - *base);
    char product[64], peer[64];
    std::snprintf(product, sizeof product, "%.0f instr (%+.0f)", *chain, *chain - *base);
    std::snprintf(peer, sizeof peer, "raw+glGetError %.0f instr", *base);
    bench::SummaryRow("GL call through the chain, instructions", product, peer, *chain / *base,
                      "added time <= +5 ns");
  }

 private:
  std::map<std::string, std::vector<double>> times_;
  // Names in the order they first reported, because the map alone would list them alphabetically.
  std::vector<std::string> order_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Extension calls on a context the host made need the OpenGL layer initialised.
  Vexa::Core::AutoInitializer core;
  // Declared after the core object, so it is destroyed before it when main returns.
  Vexa::OGL::AutoInitializer layer;
  SetUpScene();
  // Comes after SetUpScene because the counted calls use its context, uniform location and raw
  // pointers. RunCountedCase does not return, so a counted run does not reach the benchmarks.
  if (const std::string counted = bench::CountedCase(argc, argv); !counted.empty()) RunCountedCase(counted);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  // Teardown order matters: the chain lets go of the scene's decorators first, then the
  // interceptor is destroyed while the window still exists, and the window goes last.
  UseDecorators(0);
  OpenGLInterceptor::Destroy();
  gScene->window.reset();
  return 0;
}
