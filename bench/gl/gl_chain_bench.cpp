// Nanoseconds per cheap OpenGL call (glUniform1f, glBindBuffer) made raw through the driver's
// pointer, through Vexa's chain with the error checker alone and behind one and three
// pass-through decorators, and through glbinding with and without an after-callback that asks
// glGetError; printed as ratios to the raw call.
#include <benchmark/benchmark.h>

#include <glbinding/Binding.h>
#include <glbinding/callbacks.h>
#include <glbinding/gl/gl.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/CoreLibrary.h"
#include "vexa_ogl/extensionator/LibraryOGL.h"
#include "vexa_ogl/extensionator/OpenGLInterceptor.h"
#include "vexa_ogl/extensionator/testing/ForwardingDecorator.h"
#include "vexa_ogl/extensionator/tests/GLWindow.h"

namespace {

using Vexa::OGL::OpenGLInterceptor;

constexpr unsigned int kArrayBuffer = 0x8892;
constexpr unsigned int kVertexShader = 0x8B31;
constexpr unsigned int kFragmentShader = 0x8B30;

struct Pass {
  void operator()(unsigned int, const char*, unsigned int) const {}
};
using PassThrough = Vexa::OGL::testing::ForwardingDecorator<Pass>;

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
  PassThrough decorators[3];
};
Scene* gScene = nullptr;

template <class F>
F Proc(const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(wglGetProcAddress(name)));
}

void SetUpScene() {
  gScene = new Scene;
  gScene->window = std::make_unique<Vexa::OGL::testing::GLWindow>();
  gScene->raw.uniform1f = Proc<void (*)(int, float)>("glUniform1f");
  gScene->raw.bindBuffer = Proc<void (*)(unsigned int, unsigned int)>("glBindBuffer");
  OpenGLInterceptor* gl = OpenGLInterceptor::Instance();
  const char* vs = "#version 120\nuniform float u; void main() { gl_Position = vec4(u); }";
  const char* fs = "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }";
  const unsigned int program = gl->cgmCreateProgram(__FILE__, __LINE__);
  for (auto [kind, text] : {std::pair{kVertexShader, vs}, std::pair{kFragmentShader, fs}}) {
    const unsigned int shader = gl->cgmCreateShader(__FILE__, __LINE__, kind);
    gl->cgmShaderSource(__FILE__, __LINE__, shader, 1, &text, nullptr);
    gl->cgmCompileShader(__FILE__, __LINE__, shader);
    gl->cgmAttachShader(__FILE__, __LINE__, program, shader);
  }
  gl->cgmLinkProgram(__FILE__, __LINE__, program);
  gl->cgmUseProgram(__FILE__, __LINE__, program);
  gScene->location = gl->cgmGetUniformLocation(__FILE__, __LINE__, program, "u");
  gl->cgmGenBuffers(__FILE__, __LINE__, 1, &gScene->buffer);
  glbinding::Binding::initialize(1, true, true);
}

void UseDecorators(int count) {
  while (OpenGLInterceptor::Instance()->popInterceptor() != nullptr) {
  }
  for (int i = 0; i < count; ++i) OpenGLInterceptor::Instance()->addInterceptor(&gScene->decorators[i]);
}

void BM_Raw_Uniform1f(benchmark::State& state) {
  float v = 0.f;
  for (auto _ : state) gScene->raw.uniform1f(gScene->location, v += 1.f);
}
void BM_Raw_BindBuffer(benchmark::State& state) {
  for (auto _ : state) gScene->raw.bindBuffer(kArrayBuffer, gScene->buffer);
}

void BM_Chain_Uniform1f(benchmark::State& state) {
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

void SetGlbindingCallback(bool afterGetError) {
  if (afterGetError) {
    glbinding::setCallbackMaskExcept(glbinding::CallbackMask::After, {"glGetError"});
    glbinding::setAfterCallback(
        [](const glbinding::FunctionCall&) { benchmark::DoNotOptimize(gl::glGetError()); });
  } else {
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

BENCHMARK(BM_Raw_Uniform1f);
BENCHMARK(BM_Chain_Uniform1f)->ArgName("decorators")->Arg(0)->Arg(1)->Arg(3);
BENCHMARK(BM_Glbinding_Uniform1f)->ArgName("getError")->Arg(0)->Arg(1);
BENCHMARK(BM_Raw_BindBuffer);
BENCHMARK(BM_Chain_BindBuffer)->ArgName("decorators")->Arg(0)->Arg(1)->Arg(3);
BENCHMARK(BM_Glbinding_BindBuffer)->ArgName("getError")->Arg(0)->Arg(1);

// Keeps each run's time per call, to print the ratios after the usual table; with repetitions
// the medians stand for their runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median")
          medians_.emplace_back(run.run_name.str(), run.GetAdjustedRealTime());
      } else {
        times_.emplace_back(run.run_name.str(), run.GetAdjustedRealTime());
      }
    }
  }
  void printRatios() const {
    const auto& times = medians_.empty() ? times_ : medians_;
    std::printf("\nns per call%s, as a ratio to the raw call through the driver's pointer:\n",
                medians_.empty() ? "" : " (medians)");
    for (const char* call : {"Uniform1f", "BindBuffer"}) {
      const std::string raw = std::string("BM_Raw_") + call;
      double base = 0;
      for (const auto& [name, t] : times) {
        if (name == raw) base = t;
      }
      for (const auto& [name, t] : times) {
        if (name.find(call) != std::string::npos && base > 0) {
          std::printf("  %-40s %8.1f ns  x%.2f\n", name.c_str(), t, t / base);
        }
      }
    }
  }

 private:
  std::vector<std::pair<std::string, double>> times_;
  std::vector<std::pair<std::string, double>> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Extension calls on a context the host made need the OpenGL layer initialised.
  Vexa::Core::AutoInitializer core;
  Vexa::OGL::AutoInitializer layer;
  SetUpScene();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  UseDecorators(0);
  OpenGLInterceptor::Destroy();
  gScene->window.reset();
  return 0;
}
