// Nanoseconds and bytes per traced call for a fixed workload of 100,000 mixed OpenGL calls:
// through Vexa's chain with and without an OpenGLTracer writing to a file, and made directly
// with and without `apitrace trace` (run on this same program in a child process); printed
// side by side with the ratios. Both sides are warm when timed (the child runs the workload once
// before its timed run), the tracer's file is flushed inside the timed span, and the bytes are
// set side by side as what they are: our text per call against apitrace's compressed binary.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/summary.h"
#include "core/CoreLibrary.h"
#include "vexa_ogl/extensionator/LibraryOGL.h"
#include "vexa_ogl/extensionator/OpenGLInterceptor.h"
#include "vexa_ogl/extensionator/OpenGLTracer.h"
#include "vexa_ogl/extensionator/VexaGL.h"
#include "vexa_ogl/extensionator/tests/GLWindow.h"

extern "C" {
void glEnable(GLenum cap);
void glDisable(GLenum cap);
void glBlendFunc(GLenum sfactor, GLenum dfactor);
void glBindTexture(GLenum target, GLuint texture);
void glGenTextures(GLsizei n, GLuint* textures);
void glTexParameteri(GLenum target, GLenum pname, GLint param);
void glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
void glGetIntegerv(GLenum pname, GLint* data);
void glFinish(void);
}

namespace {

using Vexa::OGL::OpenGLInterceptor;
using Vexa::OGL::OpenGLTracer;
namespace fs = std::filesystem;

constexpr int kCalls = 100000;
constexpr int kKinds = 10;  // call kinds per round of the workload

template <class F>
F Proc(const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(wglGetProcAddress(name)));
}

// A context with a program in use (one uniform), a buffer and a texture.
struct Scene {
  std::unique_ptr<Vexa::OGL::testing::GLWindow> window = std::make_unique<Vexa::OGL::testing::GLWindow>();
  int location = -1;
  GLuint buffer = 0;
  GLuint texture = 0;
  float data[4] = {1, 2, 3, 4};
  GLint viewport[4] = {};

  Scene() {
    OpenGLInterceptor* gl = OpenGLInterceptor::Instance();
    const char* vs = "#version 120\nuniform float u; void main() { gl_Position = vec4(u); }";
    const char* fs = "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }";
    const GLuint program = gl->cgmCreateProgram(__FILE__, __LINE__);
    for (auto [kind, text] :
         {std::pair{GLenum{GL_VERTEX_SHADER}, vs}, std::pair{GLenum{GL_FRAGMENT_SHADER}, fs}}) {
      const GLuint shader = gl->cgmCreateShader(__FILE__, __LINE__, kind);
      gl->cgmShaderSource(__FILE__, __LINE__, shader, 1, &text, nullptr);
      gl->cgmCompileShader(__FILE__, __LINE__, shader);
      gl->cgmAttachShader(__FILE__, __LINE__, program, shader);
    }
    gl->cgmLinkProgram(__FILE__, __LINE__, program);
    gl->cgmUseProgram(__FILE__, __LINE__, program);
    location = gl->cgmGetUniformLocation(__FILE__, __LINE__, program, "u");
    gl->cgmGenBuffers(__FILE__, __LINE__, 1, &buffer);
    gl->cgmBindBuffer(__FILE__, __LINE__, GL_ARRAY_BUFFER, buffer);
    gl->cgmBufferData(__FILE__, __LINE__, GL_ARRAY_BUFFER, sizeof(data), data, GL_DYNAMIC_DRAW);
    gl->cgmGenTextures(__FILE__, __LINE__, 1, &texture);
  }
};

// The workload through the chain, each call fetching the head as the library does.
void ChainWorkload(Scene& s) {
  for (int i = 0; i < kCalls / kKinds; ++i) {
    OpenGLInterceptor::Instance()->cgmUniform1f(__FILE__, __LINE__, s.location, static_cast<float>(i));
    OpenGLInterceptor::Instance()->cgmBindBuffer(__FILE__, __LINE__, GL_ARRAY_BUFFER, s.buffer);
    OpenGLInterceptor::Instance()->cgmBufferSubData(__FILE__, __LINE__, GL_ARRAY_BUFFER, 0, sizeof(s.data),
                                                    s.data);
    OpenGLInterceptor::Instance()->cgmEnable(__FILE__, __LINE__, GL_BLEND);
    OpenGLInterceptor::Instance()->cgmBlendFunc(__FILE__, __LINE__, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    OpenGLInterceptor::Instance()->cgmDisable(__FILE__, __LINE__, GL_BLEND);
    OpenGLInterceptor::Instance()->cgmBindTexture(__FILE__, __LINE__, GL_TEXTURE_2D, s.texture);
    OpenGLInterceptor::Instance()->cgmTexParameteri(__FILE__, __LINE__, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                                                    GL_LINEAR);
    OpenGLInterceptor::Instance()->cgmClearColor(__FILE__, __LINE__, 0.25f, 0.5f, 0.75f, 1.0f);
    OpenGLInterceptor::Instance()->cgmGetIntegerv(__FILE__, __LINE__, GL_VIEWPORT, s.viewport);
  }
  OpenGLInterceptor::Instance()->cgmFinish(__FILE__, __LINE__);
}

// The same workload made directly, for apitrace to see.
void DirectWorkload(Scene& s) {
  auto uniform1f = Proc<void (*)(GLint, GLfloat)>("glUniform1f");
  auto bindBuffer = Proc<void (*)(GLenum, GLuint)>("glBindBuffer");
  auto bufferSubData = Proc<void (*)(GLenum, GLintptr, GLsizeiptr, const void*)>("glBufferSubData");
  for (int i = 0; i < kCalls / kKinds; ++i) {
    uniform1f(s.location, static_cast<float>(i));
    bindBuffer(GL_ARRAY_BUFFER, s.buffer);
    bufferSubData(GL_ARRAY_BUFFER, 0, sizeof(s.data), s.data);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, s.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glGetIntegerv(GL_VIEWPORT, s.viewport);
  }
  glFinish();
}

Scene* gScene = nullptr;
fs::path gOutDir;

struct Figures {
  double nsPerCall = 0;
  double bytesPerCall = 0;
};
Figures gChain, gTraced;

void BM_Chain(benchmark::State& state) {
  for (auto _ : state) ChainWorkload(*gScene);
  state.counters["calls"] = kCalls;
}

void BM_ChainTraced(benchmark::State& state) {
  std::ofstream file(gOutDir / "vexa_tracer_bench.trace", std::ios::trunc);
  OpenGLTracer tracer(file);
  OpenGLInterceptor::Instance()->addInterceptor(&tracer);
  std::streamoff bytes = 0;
  for (auto _ : state) {
    const std::streamoff before = file.tellp();
    ChainWorkload(*gScene);
    file.flush();
    bytes = file.tellp() - before;
  }
  OpenGLInterceptor::Instance()->popInterceptor();
  gTraced.bytesPerCall = static_cast<double>(bytes) / kCalls;
  state.counters["bytes_per_call"] = gTraced.bytesPerCall;
}

// Keeps the median per-call time of each benchmark, for the summary.
class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      const double ns = run.GetAdjustedRealTime() / kCalls;  // the default unit is ns
      if (run.run_name.function_name == "BM_Chain") gChain.nsPerCall = ns;
      if (run.run_name.function_name == "BM_ChainTraced") gTraced.nsPerCall = ns;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// Child mode: one warm-up workload, then one timed; prints the nanoseconds per call.
int RunDirectChild() {
  Scene scene;
  DirectWorkload(scene);
  const auto start = std::chrono::steady_clock::now();
  DirectWorkload(scene);
  const auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  std::printf("%f\n", ns / kCalls);
  return 0;
}

// Runs this program in child mode, optionally under a prefix command; the child's figure or -1.
double RunChild(const std::string& prefix) {
  const std::string command =
      prefix + "'" + fs::read_symlink("/proc/self/exe").string() + "' --direct-workload";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  double ns = -1;
  if (std::fscanf(pipe, "%lf", &ns) != 1) ns = -1;
  return pclose(pipe) == 0 ? ns : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

void CompareWithApitrace() {
  const fs::path traceFile = gOutDir / "apitrace_bench.trace";
  std::vector<double> direct, traced;
  std::uintmax_t bytes = 0;
  for (int i = 0; i < 3; ++i) {
    direct.push_back(RunChild(""));
    fs::remove(traceFile);
    traced.push_back(RunChild("apitrace trace --api egl -o '" + traceFile.string() + "' "));
    std::error_code ec;
    bytes = fs::file_size(traceFile, ec);
    if (ec) bytes = 0;
  }
  const double directNs = Median(direct), apitraceNs = Median(traced);
  const double apitraceBytes = static_cast<double>(bytes) / (2 * kCalls);  // warm-up and timed run
  std::printf("\n%d mixed calls        ns/call   bytes/call\n", kCalls);
  std::printf("Vexa chain, untraced    %8.1f   %10s\n", gChain.nsPerCall, "-");
  std::printf("Vexa chain + tracer     %8.1f   %10.1f  (text, one line per call)\n", gTraced.nsPerCall,
              gTraced.bytesPerCall);
  std::printf("direct GL, untraced     %8.1f   %10s\n", directNs, "-");
  if (apitraceNs <= 0 || bytes == 0) {
    std::printf("apitrace trace          not available (scripts/setup --bench installs apitrace)\n");
    return;
  }
  std::printf("direct GL + apitrace    %8.1f   %10.1f  (compressed binary)\n", apitraceNs, apitraceBytes);
  const double ours = gTraced.nsPerCall - gChain.nsPerCall, theirs = apitraceNs - directNs;
  std::printf(
      "ratios Vexa tracer / apitrace: time %.2f, added time %.2f; bytes are text against compressed "
      "binary, %.1f to %.1f per call, not one kind\n",
      gTraced.nsPerCall / apitraceNs, ours / theirs, gTraced.bytesPerCall, apitraceBytes);
  if (theirs > 0) {
    char product[48], peer[48];
    std::snprintf(product, sizeof product, "+%.1f ns per call", ours);
    std::snprintf(peer, sizeof peer, "apitrace +%.1f ns per call", theirs);
    bench::SummaryRow("GL call tracing, added time", product, peer, ours / theirs, "<= 1.0");
  }
}

}  // namespace

BENCHMARK(BM_Chain)->Unit(benchmark::kNanosecond)->Repetitions(3);
BENCHMARK(BM_ChainTraced)->Unit(benchmark::kNanosecond)->Repetitions(3);

int main(int argc, char** argv) {
  // Extension calls on a context the host made need the OpenGL layer initialised.
  Vexa::Core::AutoInitializer core;
  Vexa::OGL::AutoInitializer layer;
  if (argc > 1 && std::string(argv[1]) == "--direct-workload") return RunDirectChild();
  benchmark::Initialize(&argc, argv);
  gOutDir = fs::read_symlink("/proc/self/exe").parent_path();
  gScene = new Scene;
  Recorder reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  CompareWithApitrace();
  OpenGLInterceptor::Instance()->popInterceptor();
  delete gScene;
  OpenGLInterceptor::Destroy();
  benchmark::Shutdown();
  return 0;
}
