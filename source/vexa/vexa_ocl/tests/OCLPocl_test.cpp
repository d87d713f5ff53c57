// The OpenCL layer on a real runtime: the system's loader with PoCL as its CPU platform.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>

#include "core/CoreLibrary.h"
#include "core/IntegerRect.h"
#include "core/Vector.h"
#include "vexa_ocl/VexaOCL.h"

using namespace Vexa::OCL;

namespace {

// Runs the OpenCL layer against the system's runtime and, in one test, a stub, checking both
// results and error statuses. The Pocl fixture initialises the layer once, builds one program from
// kSource and shares platform, device, context and program among its tests, which create their own
// queues, buffers and kernels. The PoclLifetime and NoPlatform tests stand outside the fixture
// because they initialise and terminate the layer themselves. EXPECT_OCL_STATUS passes only if the
// statement throws ExceptionOCL with the given status; other exceptions leave the macro.
#define EXPECT_OCL_STATUS(statement, status)                       \
  try {                                                            \
    statement;                                                     \
    ADD_FAILURE() << "no exception from " #statement;              \
  } catch (const ExceptionOCL& e) {                                \
    EXPECT_EQ(static_cast<unsigned int>(status), e.errorNumber()); \
  }

// Three kernels, a number ProgramsBuildsAndKernels relies on. The vectors kernel ignores the
// work-item id, so one work item suffices; sample stores row by row, e.g. x 7, y 5 in a width of
// 16 goes to element 87.
constexpr const char* kSource = R"(
kernel void saxpy(float a, global const float* x, global float* y) {
  size_t i = get_global_id(0);
  y[i] = a * x[i] + y[i];
}
kernel void vectors(global float* out, float4 f, int2 i) {
  out[0] = f.x + f.y + f.z + f.w;
  out[1] = (float)(i.x * i.y);
}
kernel void sample(read_only image2d_t src, sampler_t s, global float4* out) {
  int2 p = (int2)(get_global_id(0), get_global_id(1));
  out[p.y * get_global_size(0) + p.x] = read_imagef(src, s, p);
}
)";

constexpr cl_image_format kRGBA8 = {CL_RGBA, CL_UNORM_INT8};

// The runtime's own allocations outlive the layer's unloading; keeping the loader mapped lets the
// leak checker attribute them to it.
void PinRuntime() {
  static void* pinned = dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_LOCAL);
  (void)pinned;
}

// One initialisation of the layer and one built program for the whole suite.
class Pocl : public ::testing::Test {
 protected:
  // The order is fixed by dependence: each object is built from ones made before it, and the
  // runtime calls need the initialised layer. at(0) throws when nothing is listed, and the
  // blocking build leaves the program ready for kernel creation.
  static void SetUpTestSuite() {
    PinRuntime();
    Library::InitializeIfNecessary();
    platform_ = std::make_unique<Platform>(platforms().at(0));
    device_ = std::make_unique<Device>(platform_->devices(Device::TYPE_ALL).at(0));
    context_ = std::make_unique<Context>(ContextProperties(*platform_), *device_);
    program_ = std::make_unique<Program>(*context_, kSource);
    program_->build("");
  }
  static void TearDownTestSuite() {
    // Released before Terminate, since a wrapper destroyed after the layer is gone no longer
    // releases its handle.
    program_.reset();
    context_.reset();
    device_.reset();
    platform_.reset();
    Library::Terminate();
  }

  static cl_uint ReferenceCount(const Memory& memory) {
    cl_uint count = 0;
    memory.getInfo(Memory::MEMORY_INFO_REFERENCE_COUNT, sizeof(count), &count, nullptr);
    return count;
  }

  static std::unique_ptr<Platform> platform_;
  static std::unique_ptr<Device> device_;
  static std::unique_ptr<Context> context_;
  static std::unique_ptr<Program> program_;
};
std::unique_ptr<Platform> Pocl::platform_;
std::unique_ptr<Device> Pocl::device_;
std::unique_ptr<Context> Pocl::context_;
std::unique_ptr<Program> Pocl::program_;

}  // namespace

TEST(PoclLifetime, TerminationForgetsTheProbedDirectory) {
  PinRuntime();
  // Probing the stub's directory makes the following Initialize load from it; the first name check
  // proves that, the second that Terminate dropped the choice.
  ASSERT_TRUE(Library::IsOpenCLAvailable(std::string(OCL_STUB_ROOT) + "/full/"));
  Library::Initialize();
  EXPECT_EQ("Stub Platform", platforms().at(0).name());
  Library::Terminate();
  // The next initialisation loads the system's runtime again.
  Library::Initialize();
  EXPECT_NE("Stub Platform", platforms().at(0).name());
  Library::Terminate();
}

TEST_F(Pocl, InitialisesTheCoreLayerToo) {
  EXPECT_TRUE(Library::IsInitialized());
  EXPECT_TRUE(Vexa::Core::Library::IsInitialized());
  Library::InitializeIfNecessary();  // already initialised: nothing happens
}

TEST_F(Pocl, PlatformsAndDevices) {
  // rfind limited to position 0 is a prefix test: it returns 0 for a text starting with "OpenCL "
  // and npos otherwise.
  EXPECT_EQ(0u, platform_->version().rfind("OpenCL ", 0));
  EXPECT_EQ(Enum::PROFILE_FULL, platform_->profile());
  EXPECT_FALSE(platform_->name().empty());
  EXPECT_TRUE(platform_->isSupported(Enum::EXTENSION_KHR_ICD));
  EXPECT_FALSE(platform_->isSupported(Enum::EXTENSION_KHR_GL_SHARING));

  // The type is a bit field and may carry further bits, such as CL_DEVICE_TYPE_DEFAULT, so only
  // the CPU bit is compared.
  EXPECT_EQ(Device::TYPE_CPU, device_->type() & Device::TYPE_CPU);
  EXPECT_EQ(platform_->handle(), device_->platform().handle());
  const std::string name = device_->name();
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(std::string::npos, name.find('\0'));
  EXPECT_EQ(Enum::PROFILE_FULL, device_->profile());
  EXPECT_TRUE(device_->supportsImages());
  EXPECT_GT(device_->getInfo<cl_uint>(Enum::DEVICE_MAX_COMPUTE_UNITS), 0u);
  EXPECT_GT(device_->getInfo<Range<3>>(Enum::DEVICE_MAX_WORK_ITEM_SIZES)[0], 0u);
  device_->getInfo<cl_ulong>(Enum::DEVICE_DOUBLE_FP_CONFIG);
  device_->getInfo<cl_uint>(Enum::DEVICE_PREFERRED_VECTOR_WIDTH_HALF);
  // Asking for a cl_uint property as size_t is rejected by the library itself, hence
  // InternalException and not a runtime status.
  EXPECT_THROW(device_->getInfo<size_t>(Enum::DEVICE_MAX_COMPUTE_UNITS), Vexa::InternalException);
  // The macro compares statuses as unsigned, so CL_DEVICE_NOT_FOUND, which is -1, is expected as
  // 4294967295.
  EXPECT_OCL_STATUS(platform_->devices(Device::TYPE_GPU), CL_DEVICE_NOT_FOUND);
}

TEST_F(Pocl, Contexts) {
  Context byType(ContextProperties(*platform_), Device::TYPE_CPU);
  EXPECT_EQ(platform_->handle(), byType.platform().handle());
  ASSERT_EQ(1u, context_->devices().size());
  EXPECT_EQ(device_->handle(), context_->devices()[0].handle());
  EXPECT_OCL_STATUS(Context(ContextProperties(*platform_), std::vector<Device>{}), CL_INVALID_VALUE);
  {
    Context copy(byType);
    // This object first shares context_ and then switches to byType, so its old reference is given
    // up and a new one taken; both originals must still work after the block.
    Context assigned = *context_;
    assigned = copy;
    EXPECT_EQ(byType.handle(), assigned.handle());
  }
  EXPECT_EQ(1u, byType.devices().size());
}

TEST_F(Pocl, BuffersCountReferencesAndMoveData) {
  Buffer buffer(*context_, Memory::MEMORY_READ_WRITE, false, 64);
  EXPECT_EQ(1u, ReferenceCount(buffer));
  {
    Buffer copy(buffer);
    // Moving retains instead of emptying the source: buffer, copy and moved each hold one
    // reference, which gives 3, and leaving the block returns the count to 1.
    Buffer moved(std::move(copy));
    EXPECT_EQ(3u, ReferenceCount(buffer));
    EXPECT_EQ(buffer.handle(), copy.handle());
  }
  EXPECT_EQ(1u, ReferenceCount(buffer));
  EXPECT_EQ(Memory::MEMORY_OBJECT_BUFFER, buffer.memType());
  cl_uint dummy;
  EXPECT_OCL_STATUS(buffer.getInfo(static_cast<Memory::MemoryInfo>(9), sizeof(dummy), &dummy, nullptr),
                    CL_INVALID_VALUE);
  EXPECT_OCL_STATUS(Buffer(*context_, Memory::MEMORY_READ_ONLY, false, 0), CL_INVALID_BUFFER_SIZE);

  CommandQueue queue(*context_, *device_, false, false);
  const int in[4] = {1, 2, 3, 4};
  int out[4] = {};
  queue.enqueueBlockingWrite(buffer, 16, sizeof(in), in);
  queue.enqueueBlockingRead(buffer, 16, sizeof(out), out);
  EXPECT_EQ(3, out[2]);
  int copied[4] = {5, 6, 7, 8};
  Buffer fromHost(*context_, Memory::MEMORY_READ_ONLY, true, sizeof(copied), copied);
  Event read = queue.enqueueRead(fromHost, 0, sizeof(out), out);
  // The runtime may fill out in the background, so it may be read only after this wait.
  read.wait();
  EXPECT_EQ(8, out[3]);
}

TEST_F(Pocl, SaxpyRunsThroughEvents) {
  constexpr size_t kCount = 1024;
  std::vector<float> x(kCount), y(kCount, 1.f);
  // x[i] is i and y[i] is 1, so with a = 2 element 100 becomes 2 * 100 + 1 = 201.
  std::iota(x.begin(), x.end(), 0.f);
  Buffer bx(*context_, Memory::MEMORY_READ_ONLY, false, kCount * sizeof(float), x.data());
  Buffer by(*context_, Memory::MEMORY_READ_WRITE, kCount * sizeof(float), y.data());
  Kernel saxpy = program_->kernel("saxpy");
  const float a = 2.f;
  saxpy.setArg(0, &a, sizeof(a));
  saxpy.setArg(1, bx);
  saxpy.setArg(2, by);

  CommandQueue queue(*context_, *device_, false, true);
  Event marker = queue.enqueueMarker();
  // The marker, the kernel run and the later read form a chain through their wait lists, so their
  // order does not depend on the queue executing commands in sequence.
  Event run = queue.enqueueKernel(saxpy, Range<1>(kCount), Range<1>(0), Range<1>(0), {marker});
  run.wait();
  EXPECT_EQ(CL_COMPLETE, run.commandExecutionStatus());
  EXPECT_EQ(static_cast<unsigned int>(CL_COMMAND_NDRANGE_KERNEL), run.commandType());
  {
    CommandQueue owner = run.commandQueue();
    EXPECT_EQ(queue.handle(), owner.handle());
  }
  std::vector<float> result(kCount);
  Event read = queue.enqueueRead(by, 0, kCount * sizeof(float), result.data(), {run});
  Event::WaitForEvents({read, run});
  EXPECT_FLOAT_EQ(2.f * 100.f + 1.f, result[100]);
  queue.enqueueBarrier();
  queue.flush();
  queue.finish();
  EXPECT_OCL_STATUS(Event::WaitForEvents({}), CL_INVALID_VALUE);
}

TEST_F(Pocl, KernelArgumentsFromVectorTypes) {
  Kernel vectors = program_->kernel("vectors");
  Buffer out(*context_, Memory::MEMORY_WRITE_ONLY, false, 2 * sizeof(float));
  vectors.setArg(0, out);
  vectors.setArg(1, Vexa::float4(1.f, 2.f, 3.f, 4.5f));
  vectors.setArg(2, Vexa::int2(-3, 7));
  CommandQueue queue(*context_, *device_, false, false);
  // The run is not waited for: the blocking read below is enqueued after it on the same queue and
  // depends on in-order execution.
  queue.enqueueKernel(vectors, Range<1>(1), Range<1>(1), Range<1>(0));
  float result[2] = {};
  queue.enqueueBlockingRead(out, 0, sizeof(result), result);
  EXPECT_FLOAT_EQ(10.5f, result[0]);
  EXPECT_FLOAT_EQ(-21.f, result[1]);
}

TEST_F(Pocl, ProgramsBuildsAndKernels) {
  EXPECT_EQ(Program::BUILD_SUCCESS, program_->buildStatus(*device_));
  EXPECT_EQ(3u, program_->kernels().size());
  EXPECT_OCL_STATUS(program_->kernel("missing"), CL_INVALID_KERNEL_NAME);

  // Creating a program does not compile it, so the broken text is accepted here, and the status
  // goes from BUILD_NONE to BUILD_ERROR only through build().
  Program broken(*context_, "kernel void k( { }");
  EXPECT_EQ(Program::BUILD_NONE, broken.buildStatus(*device_));
  EXPECT_OCL_STATUS(broken.kernels(), CL_INVALID_PROGRAM_EXECUTABLE);
  EXPECT_OCL_STATUS(broken.build({*device_}, ""), CL_BUILD_PROGRAM_FAILURE);
  EXPECT_EQ(Program::BUILD_ERROR, broken.buildStatus(*device_));
  EXPECT_FALSE(broken.buildLog(*device_).empty());

  // The binary of the built program makes a second program.
  const FunctionTable& t = ExtensionManager::instance()->table();
  // One size_t and one pointer are enough because the context has a single device; with more, the
  // runtime would need room for one per device.
  size_t size = 0;
  ASSERT_EQ(CL_SUCCESS,
            t.clGetProgramInfo(program_->handle(), CL_PROGRAM_BINARY_SIZES, sizeof(size), &size, nullptr));
  std::vector<unsigned char> binary(size);
  unsigned char* pointer = binary.data();
  // The runtime writes through the pointer it finds in the array, so it is given the address of
  // pointer, and binary must already have its full size.
  ASSERT_EQ(CL_SUCCESS,
            t.clGetProgramInfo(program_->handle(), CL_PROGRAM_BINARIES, sizeof(pointer), &pointer, nullptr));
  Program fromBinary(*context_, Program::BinaryArray({*device_}, {size}, {binary}));
  fromBinary.build("");
  EXPECT_EQ(Program::BUILD_SUCCESS, fromBinary.buildStatus(*device_));
  fromBinary.kernel("saxpy");
}

TEST_F(Pocl, ImagesReadRectanglesAndSample) {
  std::vector<unsigned char> pixels(16 * 16 * 4);
  // The bytes repeat every 256, so a pixel's expected value is its byte offset modulo 256.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i);
  Image2D image(*context_, Memory::MEMORY_READ_ONLY, false, kRGBA8, 16, 16, 0, pixels.data());
  EXPECT_EQ(Memory::MEMORY_OBJECT_IMAGE2D, image.memType());
  size_t width = 0;
  image.getInfo(Image::IMAGE_INFO_WIDTH, sizeof(width), &width, nullptr);
  EXPECT_EQ(16u, width);
  EXPECT_OCL_STATUS(image.getInfo(static_cast<Image::ImageInfo>(7), sizeof(width), &width, nullptr),
                    CL_INVALID_VALUE);

  CommandQueue queue(*context_, *device_, false, false);
  std::vector<unsigned char> rect(4 * 2 * 4);
  queue.enqueueBlockingRead(image, Vexa::IntegerRect(Vexa::int2(2, 3), Vexa::size2(4, 2)), rect.data(), 16);
  // Pixel (2, 3) starts at byte (3 * 16 + 2) * 4 = 200. The rectangle's last pixel is (5, 4),
  // whose fourth byte is at 279 and holds 23; in rect it sits at 31.
  EXPECT_EQ(pixels[(3 * 16 + 2) * 4], rect[0]);
  EXPECT_EQ(pixels[(4 * 16 + 5) * 4 + 3], rect[7 * 4 + 3]);
  // PoCL itself lets these through and reads outside the image.
  EXPECT_OCL_STATUS(queue.enqueueBlockingRead(image, Vexa::IntegerRect(Vexa::int2(-1, 0), Vexa::size2(4, 2)),
                                              rect.data(), 0),
                    CL_INVALID_VALUE);
  // A row of 4 pixels takes 16 bytes, so a pitch of 8 cannot hold it.
  EXPECT_OCL_STATUS(queue.enqueueBlockingRead(image, Vexa::IntegerRect(Vexa::int2(0, 0), Vexa::size2(4, 2)),
                                              rect.data(), 8),
                    CL_INVALID_VALUE);
  EXPECT_OCL_STATUS(Image2D(*context_, Memory::MEMORY_READ_ONLY, false, kRGBA8, 16, 16, 100),
                    CL_INVALID_IMAGE_SIZE);

  // The kernel passes integer pixel positions, which OpenCL allows only with unnormalised
  // coordinates.
  Sampler sampler(*context_, false, Sampler::ADDRESS_CLAMP_TO_EDGE, Sampler::FILTER_NEAREST);
  Buffer out(*context_, Memory::MEMORY_WRITE_ONLY, false, 16 * 16 * 4 * sizeof(float));
  Kernel sample = program_->kernel("sample");
  sample.setArg(0, image);
  sample.setArg(1, &sampler.handle(), sizeof(cl_sampler));
  sample.setArg(2, out);
  queue.enqueueKernel(sample, Range<2>(16, 16), Range<2>(0), Range<2>(0));
  std::vector<float> texels(16 * 16 * 4);
  queue.enqueueBlockingRead(out, 0, texels.size() * sizeof(float), texels.data());
  // Pixel x 7, y 5, second channel: byte (5 * 16 + 7) * 4 + 1 = 349 holds 93, which reads as about
  // 0.365.
  EXPECT_NEAR(pixels[(5 * 16 + 7) * 4 + 1] / 255.f, texels[(5 * 16 + 7) * 4 + 1], 1e-6);

  const cl_image_format r32 = {CL_R, CL_FLOAT};
  Image3D volume(*context_, Memory::MEMORY_READ_WRITE, false, r32, 4, 4, 4, 0, 0);
  EXPECT_EQ(Memory::MEMORY_OBJECT_IMAGE3D, volume.memType());
}

TEST_F(Pocl, SamplersReadTheirModesBack) {
  for (int a = 0; a < 4; ++a) {
    for (int f = 0; f < 2; ++f) {
      for (bool normalized : {false, true}) {
        // Repeat needs normalised coordinates.
        if (a == Sampler::ADDRESS_REPEAT && !normalized) continue;
        const Sampler sampler(*context_, normalized, static_cast<Sampler::SamplerAddressingMode>(a),
                              static_cast<Sampler::SamplerFilterMode>(f));
        EXPECT_EQ(a, sampler.addressingMode());
        EXPECT_EQ(f, sampler.filterMode());
        EXPECT_EQ(normalized, sampler.usesNormalizedCoordinates());
        // Each context() result drops its reference at the end of the statement; without one of
        // its own it would eat into the shared context's count.
        EXPECT_EQ(context_->handle(), sampler.context().handle());
      }
    }
  }
}

TEST_F(Pocl, QueueWithBothFlagsAsksForBoth) {
  CommandQueue queue(*context_, *device_, true, true);
  cl_command_queue_properties properties = 0;
  ASSERT_EQ(CL_SUCCESS, ExtensionManager::instance()->table().clGetCommandQueueInfo(
                            queue.handle(), CL_QUEUE_PROPERTIES, sizeof(properties), &properties, nullptr));
  // Out-of-order execution has the value 1 and profiling 2, together 3.
  EXPECT_EQ(static_cast<cl_command_queue_properties>(3), properties);
}

// Run with OCL_ICD_VENDORS naming an empty folder: the loader reports no platform.
TEST(NoPlatform, InitialisationFailsCleanlyAndCanBeRetried) {
  PinRuntime();
  EXPECT_FALSE(Library::IsOpenCLAvailable(""));
  // The second round shows that a failed Initialize leaves nothing behind: it must fail in the
  // same way, with no manager instance remaining.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_THROW(Library::Initialize(), Vexa::InternalException);
    EXPECT_FALSE(Library::IsInitialized());
    EXPECT_EQ(nullptr, ExtensionManager::instance());
  }
  // Since no attempt succeeded there is nothing to terminate, and that is an error rather than a
  // no-op.
  EXPECT_THROW(Library::Terminate(), Vexa::InternalException);
}
