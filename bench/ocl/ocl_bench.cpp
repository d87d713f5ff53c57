// Enqueue-plus-finish latency of a trivial kernel and saxpy bandwidth over 16M floats, each through
// the Vexa OpenCL layer, the raw C API and the Khronos C++ bindings, with the ratios to the C API.
#include <benchmark/benchmark.h>

#define CL_HPP_TARGET_OPENCL_VERSION 120
#define CL_HPP_MINIMUM_OPENCL_VERSION 120
#define CL_HPP_ENABLE_EXCEPTIONS
#include <CL/opencl.hpp>

#include <stdlib.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/summary.h"
#include "vexa_ocl/VexaOCL.h"

namespace {

// All three setups build this same source. nop ignores its buffer, but the argument must still be
// set before the kernel can be enqueued.
constexpr const char* kSource = R"(
kernel void nop(global float* a) {}
kernel void saxpy(float a, global const float* x, global float* y) {
  size_t i = get_global_id(0);
  y[i] = a * x[i] + y[i];
}
)";
// 16 x 1,048,576 = 16,777,216 floats, or 64 MiB in each buffer.
constexpr size_t kSaxpyCount = size_t{16} << 20;
// 3 x 16,777,216 x 4 = 201,326,592 bytes moved per run, about 0.2 GB.
constexpr size_t kSaxpyBytes = 3 * kSaxpyCount * sizeof(float);  // read x and y, write y

// Seconds per iteration of each benchmark (the best reported repetition, as the machine is shared;
// Google Benchmark's runs that only estimate the iteration count are left out): wall time, and the
// calling thread's CPU time, which is the host-side cost of the API calls.
std::map<std::string, double> gSeconds;
std::map<std::string, double> gCpuSeconds;

// Keeps the smallest value seen for a name; the first one is stored as it is.
void KeepBest(std::map<std::string, double>& table, const std::string& name, double value) {
  const auto it = table.find(name);
  if (it == table.end() || value < it->second) table[name] = value;
}

// The running benchmark's table key ("latency/raw+event"); its repetitions are reported before the
// next benchmark starts.
std::string gCurrentKey;

// Sets the key under which the reporter files the results, then runs the body once per iteration.
// Callers fetch their setup before this call, so building programs and filling buffers stays out
// of the timing.
template <class Body>
void Measure(benchmark::State& state, const std::string& name, Body body) {
  gCurrentKey = name;
  for (auto _ : state) body();
}

// Takes the reported repetitions only; the benchmark thread's CPU time is Google Benchmark's own.
class RepetitionReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // This reporter replaces the default one, so the console table appears just because of this
    // call.
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Besides failed runs, this drops the aggregate rows (mean, median, deviation) that
      // repetitions add, which are not measurements of their own.
      if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations <= 0) continue;
      if (gCurrentKey.empty()) continue;
      // The accumulated times are totals in seconds over the whole run: 0.5 s over 100,000
      // iterations is stored as 0.000005.
      const double n = static_cast<double>(run.iterations);
      KeepBest(gSeconds, gCurrentKey, run.real_accumulated_time / n);
      KeepBest(gCpuSeconds, gCurrentKey, run.cpu_accumulated_time / n);
    }
  }
};

// --- Vexa ---------------------------------------------------------------------------------------
struct VexaSetup {
  // Members are initialised in the order of their declaration, whatever the order of this list.
  // The program is built inside nop's initialiser, by the comma expression, so nop must stay
  // declared after program and before saxpy; otherwise a kernel would be taken from an unbuilt
  // program.
  VexaSetup()
      : device(Vexa::OCL::platforms().at(0).devices(Vexa::OCL::Device::TYPE_ALL).at(0)),
        context(Vexa::OCL::ContextProperties(device.platform()), device),
        queue(context, device, false, false),
        program(context, kSource),
        x(context, Vexa::OCL::Memory::MEMORY_READ_ONLY, false, kSaxpyCount * sizeof(float)),
        y(context, Vexa::OCL::Memory::MEMORY_READ_WRITE, false, kSaxpyCount * sizeof(float)),
        nop((program.build(""), program.kernel("nop"))),
        saxpy(program.kernel("saxpy")) {
    const std::vector<float> ones(kSaxpyCount, 1.f);
    // The blocking writes finish before the constructor returns and frees the source vector.
    queue.enqueueBlockingWrite(x, 0, kSaxpyCount * sizeof(float), ones.data());
    queue.enqueueBlockingWrite(y, 0, kSaxpyCount * sizeof(float), ones.data());
    nop.setArg(0, x);
    // With x all ones, each run adds 0.5 to y: 1, 1.5, 2 and so on. The values carry over between
    // iterations, but the work per element stays the same.
    const float a = 0.5f;
    saxpy.setArg(0, &a, sizeof(a));
    saxpy.setArg(1, x);
    saxpy.setArg(2, y);
  }
  Vexa::OCL::Device device;
  Vexa::OCL::Context context;
  Vexa::OCL::CommandQueue queue;
  Vexa::OCL::Program program;
  Vexa::OCL::Buffer x, y;
  Vexa::OCL::Kernel nop, saxpy;
};
// Builds the setup on first use and keeps it for the life of the process, so repetitions and both
// benchmarks share it. The name does not clash with the library's namespace, because lookup of a
// name before :: ignores functions.
VexaSetup& Vexa() {
  static VexaSetup* setup = [] {
    Vexa::OCL::Library::InitializeIfNecessary();
    return new VexaSetup;
  }();
  return *setup;
}

void BM_Latency_Vexa(benchmark::State& state) {
  VexaSetup& s = Vexa();
  Measure(state, "latency/vexa", [&] {
    // The ranges match the raw call, which gives a global and a local size of one and no offset.
    s.queue.enqueueKernel(s.nop, Vexa::OCL::Range<1>(1), Vexa::OCL::Range<1>(1), Vexa::OCL::Range<1>(0));
    s.queue.finish();
  });
}

void BM_Saxpy_Vexa(benchmark::State& state) {
  VexaSetup& s = Vexa();
  Measure(state, "saxpy/vexa", [&] {
    s.queue.enqueueKernel(s.saxpy, Vexa::OCL::Range<1>(kSaxpyCount), Vexa::OCL::Range<1>(0),
                          Vexa::OCL::Range<1>(0));
    s.queue.finish();
  });
  // Google Benchmark divides this total by the elapsed time, wall time as registered below, to
  // show a bandwidth.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSaxpyBytes));
}

// --- raw C API ----------------------------------------------------------------------------------
struct RawSetup {
  RawSetup() {
    cl_platform_id platform;
    // The first platform and its first device of any type, as in the other two setups, so that the
    // ratios compare one device with itself.
    clGetPlatformIDs(1, &platform, nullptr);
    clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr);
    cl_int status;
    context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
    queue = clCreateCommandQueue(context, device, 0, &status);
    const char* source = kSource;
    program = clCreateProgramWithSource(context, 1, &source, nullptr, &status);
    clBuildProgram(program, 1, &device, nullptr, nullptr, nullptr);
    const std::vector<float> ones(kSaxpyCount, 1.f);
    // COPY_HOST_PTR copies the data while the buffer is created, so the vector may go afterwards.
    // The cast is needed just because the parameter is not const.
    x = clCreateBuffer(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, kSaxpyCount * sizeof(float),
                       const_cast<float*>(ones.data()), &status);
    y = clCreateBuffer(context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, kSaxpyCount * sizeof(float),
                       const_cast<float*>(ones.data()), &status);
    nop = clCreateKernel(program, "nop", &status);
    saxpy = clCreateKernel(program, "saxpy", &status);
    // For a buffer the argument is the address of the handle, with the handle's size. Kernels keep
    // their arguments between enqueues, so setting them once here keeps that cost out of the timed
    // loops.
    clSetKernelArg(nop, 0, sizeof(cl_mem), &x);
    const float a = 0.5f;
    clSetKernelArg(saxpy, 0, sizeof(a), &a);
    clSetKernelArg(saxpy, 1, sizeof(cl_mem), &x);
    clSetKernelArg(saxpy, 2, sizeof(cl_mem), &y);
  }
  cl_device_id device;
  cl_context context;
  cl_command_queue queue;
  cl_program program;
  cl_mem x, y;
  cl_kernel nop, saxpy;
};
RawSetup& Raw() {
  static RawSetup* setup = new RawSetup;
  return *setup;
}

void BM_Latency_Raw(benchmark::State& state) {
  RawSetup& s = Raw();
  const size_t one = 1;
  Measure(state, "latency/raw", [&] {
    // The final null asks for no event, which makes this the cheapest form of the call and the
    // base of the latency ratios.
    clEnqueueNDRangeKernel(s.queue, s.nop, 1, nullptr, &one, &one, 0, nullptr, nullptr);
    clFinish(s.queue);
  });
}

// The same calls as the layer makes: the command's event is requested and released.
void BM_Latency_RawEvent(benchmark::State& state) {
  RawSetup& s = Raw();
  const size_t one = 1;
  Measure(state, "latency/raw+event", [&] {
    cl_event event = nullptr;
    clEnqueueNDRangeKernel(s.queue, s.nop, 1, nullptr, &one, &one, 0, nullptr, &event);
    // Releasing before the finish is allowed: it gives up the caller's reference, and the runtime
    // keeps the event until the command is done.
    clReleaseEvent(event);
    clFinish(s.queue);
  });
}

void BM_Saxpy_Raw(benchmark::State& state) {
  RawSetup& s = Raw();
  const size_t count = kSaxpyCount;
  Measure(state, "saxpy/raw", [&] {
    // The null local size leaves the work-group size to the runtime, as the other two saxpy
    // benchmarks do.
    clEnqueueNDRangeKernel(s.queue, s.saxpy, 1, nullptr, &count, nullptr, 0, nullptr, nullptr);
    clFinish(s.queue);
  });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSaxpyBytes));
}

// --- Khronos C++ bindings -----------------------------------------------------------------------
struct HppSetup {
  HppSetup() {
    std::vector<cl::Platform> platforms;
    cl::Platform::get(&platforms);
    std::vector<cl::Device> devices;
    platforms.at(0).getDevices(CL_DEVICE_TYPE_ALL, &devices);
    device = devices.at(0);
    context = cl::Context(device);
    queue = cl::CommandQueue(context, device);
    program = cl::Program(context, kSource);
    program.build({device});
    std::vector<float> ones(kSaxpyCount, 1.f);
    // The last argument means read-only, so x and y get the same access flags as in the raw setup.
    // The contents are copied from the vector.
    x = cl::Buffer(context, ones.begin(), ones.end(), true);
    y = cl::Buffer(context, ones.begin(), ones.end(), false);
    nop = cl::Kernel(program, "nop");
    saxpy = cl::Kernel(program, "saxpy");
    nop.setArg(0, x);
    // The f suffix matters: the argument's size comes from the C++ type, and a double would not
    // fit the kernel's float parameter.
    saxpy.setArg(0, 0.5f);
    saxpy.setArg(1, x);
    saxpy.setArg(2, y);
  }
  cl::Device device;
  cl::Context context;
  cl::CommandQueue queue;
  cl::Program program;
  cl::Buffer x, y;
  cl::Kernel nop, saxpy;
};
HppSetup& Hpp() {
  static HppSetup* setup = new HppSetup;
  return *setup;
}

void BM_Latency_ClHpp(benchmark::State& state) {
  HppSetup& s = Hpp();
  Measure(state, "latency/clhpp", [&] {
    // The order here is offset, global size, local size; NullRange stands for no offset.
    s.queue.enqueueNDRangeKernel(s.nop, cl::NullRange, cl::NDRange(1), cl::NDRange(1));
    s.queue.finish();
  });
}

void BM_Saxpy_ClHpp(benchmark::State& state) {
  HppSetup& s = Hpp();
  Measure(state, "saxpy/clhpp", [&] {
    s.queue.enqueueNDRangeKernel(s.saxpy, cl::NullRange, cl::NDRange(kSaxpyCount), cl::NullRange);
    s.queue.finish();
  });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSaxpyBytes));
}

// Wall time decides when the minimum time is reached, since the calling thread may sleep in finish
// while the kernel runs elsewhere. The four repetitions give KeepBest several runs to choose from.
BENCHMARK(BM_Latency_Raw)->MinTime(0.5)->Repetitions(4)->UseRealTime();
BENCHMARK(BM_Latency_RawEvent)->MinTime(0.5)->Repetitions(4)->UseRealTime();
BENCHMARK(BM_Latency_Vexa)->MinTime(0.5)->Repetitions(4)->UseRealTime();
BENCHMARK(BM_Latency_ClHpp)->MinTime(0.5)->Repetitions(4)->UseRealTime();
BENCHMARK(BM_Saxpy_Raw)->MinTime(1.0)->Repetitions(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Saxpy_Vexa)->MinTime(1.0)->Repetitions(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Saxpy_ClHpp)->MinTime(1.0)->Repetitions(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// Prints one line for a group of benchmarks, or nothing without the raw result that the ratios
// divide by. With rate set, scale is an amount per run: 0.2013 GB in 0.02 s prints as 10.07 GB/s.
// Otherwise it converts seconds to the unit.
void PrintRow(const std::map<std::string, double>& table, const char* what, const std::string& key,
              double scale, const char* unit, bool rate) {
  const auto raw = table.find(key + "/raw");
  if (raw == table.end()) return;
  std::printf("%-34s", what);
  for (const char* peer : {"raw", "raw+event", "vexa", "clhpp"}) {
    const auto it = table.find(key + "/" + peer);
    // Skips a variant that was not run; saxpy has no raw+event entry at all.
    if (it == table.end()) continue;
    const double value = rate ? scale / it->second : it->second * scale;
    // The ratio compares times even when the value is a rate, so above 1 means slower in both
    // cases.
    std::printf("  %s %.2f %s (x%.3f)", peer, value, unit, it->second / raw->second);
  }
  std::printf("\n");
}

void PrintRatios() {
  std::printf("\nTime relative to the raw C API (x1.000 = same; goal: vexa under x1.020)\n");
  PrintRow(gCpuSeconds, "enqueue+finish, calling thread CPU", "latency", 1e6, "us", false);
  PrintRow(gSeconds, "enqueue+finish latency (wall)", "latency", 1e6, "us", false);
  PrintRow(gSeconds, "saxpy 16M floats", "saxpy", static_cast<double>(kSaxpyBytes) / 1e9, "GB/s", true);
  // The layer's enqueue returns an event, so the raw call that asks for one is its peer.
  const auto vexa = gCpuSeconds.find("latency/vexa"), peer = gCpuSeconds.find("latency/raw+event");
  // Without both results, as under a filter, or with a zero CPU time to divide by, the summary row
  // is left out.
  if (vexa != gCpuSeconds.end() && peer != gCpuSeconds.end() && peer->second > 0)
    bench::SummaryRow("OpenCL enqueue+finish, thread CPU", bench::Duration(vexa->second),
                      "raw C API + event " + bench::Duration(peer->second), vexa->second / peer->second,
                      "<= 1.02");
}

}  // namespace

// The setting goes in before the first OpenCL call, which comes when a benchmark first asks for
// its setup. The final 0 keeps a value the user has already set.
int main(int argc, char** argv) {
  // PoCL binds its worker threads to cores when asked, which steadies the numbers on a busy machine.
  setenv("POCL_AFFINITY", "1", 0);
  benchmark::Initialize(&argc, argv);
  RepetitionReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Must follow the run, as the reporter fills both tables during it.
  PrintRatios();
  benchmark::Shutdown();
  return 0;
}
