// The object classes against the stub runtime, for what a real CPU runtime cannot show: the exact
// arguments passed, OpenGL sharing, odd texts, forced failures and reference counts.
#include <cstring>

#include "OclStubFixture.h"
#include "core/IntegerRect.h"
#include "core/Vector.h"

using namespace Vexa::OCL;

namespace {

// Stand-ins for the OpenGL object layer's buffers, textures and renderbuffers: a name and a target.
struct GLObject {
  unsigned int name;
  unsigned int glTarget;
  // The sharing constructors take the name and target through these two accessors, so a type with
  // matching members can be passed without linking OpenGL.
  unsigned int objectID() const { return name; }
  unsigned int target() const { return glTarget; }
};
// Has no target(), so the renderbuffer constructor has to manage with the name alone.
struct GLRenderbuffer {
  unsigned int name;
  unsigned int objectID() const { return name; }
};

// Four channels of one byte give 4 bytes a pixel. The pitch checks below rest on this: a row of 16
// pixels takes 64 bytes.
constexpr cl_image_format kRGBA8 = {CL_RGBA, CL_UNORM_INT8};

// Each test starts with an initialised layer. The helpers query the stub anew on every call, so a
// change to stub_ shows in the next platform() or device(). They also raise the stub's call count,
// which matters to tests that compare it.
class ObjectsOnStub : public StubRuntime {
 protected:
  // The base class has to run first: it prepares the stub state that Initialize works with.
  void SetUp() override {
    StubRuntime::SetUp();
    Initialize();
  }
  Platform platform() { return platforms().at(0); }
  Device device() { return platform().devices(Device::TYPE_ALL).at(0); }
  Context context() { return Context(ContextProperties(platform()), device()); }
};

}  // namespace

// The stub can report a size larger than the text. The extra bytes must be cut off, or the name
// would compare unequal and the profile would not be recognised. A reported size of zero gives an
// empty text and an unknown profile.
TEST_F(ObjectsOnStub, PlatformTextsEndAtTheFirstNul) {
  std::strcpy(stub_->platforms[0].name, "Padded");
  stub_->platforms[0].padding = 5;
  EXPECT_EQ("Padded", platform().name());
  EXPECT_EQ(Enum::PROFILE_FULL, platform().profile());
  stub_->platforms[0].reportZeroSize = true;
  EXPECT_EQ("", platform().name());
  EXPECT_EQ(Enum::PROFILE_UNKNOWN, platform().profile());
}

// A different case and an added suffix both give PROFILE_UNKNOWN. The same text goes to platform
// and device, so the two lookups are held to the same rule.
TEST_F(ObjectsOnStub, ProfilesCompareWholeTexts) {
  struct Case {
    const char* text;
    Enum::Profile profile;
  } cases[] = {{"FULL_PROFILE", Enum::PROFILE_FULL},
               {"EMBEDDED_PROFILE", Enum::PROFILE_EMBEDDED},
               {"full_profile", Enum::PROFILE_UNKNOWN},
               {"FULL_PROFILE_X", Enum::PROFILE_UNKNOWN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::strcpy(stub_->platforms[0].profile, c.text);
    std::strcpy(stub_->deviceProfile, c.text);
    EXPECT_EQ(c.profile, platform().profile());
    EXPECT_EQ(c.profile, device().profile());
  }
}

// The profile check matters as much as the name: with the padding kept, the text would differ from
// "FULL_PROFILE" and come out as unknown.
TEST_F(ObjectsOnStub, DeviceTextsEndAtTheFirstNul) {
  stub_->devicePadding = 3;
  EXPECT_EQ("Stub Device", device().name());
  EXPECT_EQ(Enum::PROFILE_FULL, device().profile());
}

// The lists hold near misses: "cl_khr_gl_sharing_ext" and "cl_khr_icdx" contain a searched name
// but are longer. A tab separates names as a space does, and blanks at either end do no harm.
TEST_F(ObjectsOnStub, ExtensionTestsCompareWholeNames) {
  std::strcpy(stub_->deviceExtensions, "cl_khr_gl_sharing_ext\tcl_khr_fp64");
  std::strcpy(stub_->platforms[0].extensions, " cl_khr_icdx cl_khr_gl_sharing ");
  EXPECT_FALSE(device().isSupported(Enum::EXTENSION_KHR_GL_SHARING));
  EXPECT_TRUE(device().isSupported(Enum::EXTENSION_KHR_FP64));
  EXPECT_FALSE(platform().isSupported(Enum::EXTENSION_KHR_ICD));
  EXPECT_TRUE(platform().isSupported(Enum::EXTENSION_KHR_GL_SHARING));
  EXPECT_FALSE(platform().isSupported(Enum::EXTENSION_UNKNOWN));
  // An empty device list answers false, although "supported by all of none" could be read as true.
  EXPECT_FALSE(IsSupported({}, Enum::EXTENSION_KHR_FP64));
  EXPECT_TRUE(IsSupported({device(), device()}, Enum::EXTENSION_KHR_FP64));
}

// With the layer already running, a status of -1001 from the count is taken as an empty list,
// while other failures such as CL_OUT_OF_HOST_MEMORY are thrown. During Initialize the same -1001
// is an error.
TEST_F(ObjectsOnStub, PlatformsOfAnEmptyRuntimeAreAnEmptyList) {
  stub_->platformCount = 0;
  EXPECT_TRUE(platforms().empty());
  stub_->platformCountStatus = -1001;
  EXPECT_TRUE(platforms().empty());
  stub_->platformCountStatus = CL_OUT_OF_HOST_MEMORY;
  EXPECT_OCL_STATUS(platforms(), CL_OUT_OF_HOST_MEMORY);
}

TEST_F(ObjectsOnStub, DeviceKindAndTypedQueries) {
  stub_->deviceType = CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_DEFAULT;
  // The type is a bit field and is returned whole: GPU is 4 and DEFAULT is 1, giving 5.
  EXPECT_EQ(5u, static_cast<unsigned int>(device().type()));
  EXPECT_EQ(0xFFFFFFFFull, stub_->contextDeviceType);  // TYPE_ALL widened without sign extension
  EXPECT_EQ(platform().handle(), device().platform().handle());
  EXPECT_TRUE(device().supportsImages());
  // A nonzero answer other than 1 still means true.
  stub_->imageSupport = 7;
  EXPECT_TRUE(device().supportsImages());

  // The device is fetched before the count is read, because device() makes runtime calls of its
  // own. The type mismatch must be caught from the registry, with no call reaching the stub.
  const Device d = device();
  const int calls = stub_->calls;
  EXPECT_INTERNAL(d.getInfo<size_t>(Enum::DEVICE_MAX_COMPUTE_UNITS), "property_typename == type_name");
  EXPECT_EQ(calls, stub_->calls);
  EXPECT_EQ(4u, device().getInfo<cl_uint>(Enum::DEVICE_MAX_COMPUTE_UNITS));
  // A Range<3> is read as three size_t values, so the size passed is 24 bytes where size_t has 8.
  // With four dimensions the answer no longer fits, and the runtime's CL_INVALID_VALUE is thrown.
  EXPECT_EQ(Range<3>(1024, 512, 64), device().getInfo<Range<3>>(Enum::DEVICE_MAX_WORK_ITEM_SIZES));
  EXPECT_EQ(sizeof(size_t) * 3, stub_->infoSize);
  stub_->maxWorkItemDimensions = 4;
  EXPECT_OCL_STATUS(device().getInfo<Range<3>>(Enum::DEVICE_MAX_WORK_ITEM_SIZES), CL_INVALID_VALUE);
  // Text and profile queries on an empty wrapper stop at the layer's own check, whereas devices()
  // reports an OpenCL status.
  EXPECT_INTERNAL(Device().name(), "id() != 0");
  EXPECT_INTERNAL(Platform().profile(), "id() != 0");
  EXPECT_OCL_STATUS(Platform().devices(Device::TYPE_GPU), CL_INVALID_PLATFORM);
  // Asking for a kind of device the platform lacks throws; it does not return an empty list.
  stub_->deviceType = CL_DEVICE_TYPE_CPU;
  EXPECT_OCL_STATUS(platform().devices(Device::TYPE_GPU), CL_DEVICE_NOT_FOUND);
}

TEST_F(ObjectsOnStub, ContextPropertyLists) {
  ContextProperties properties(platform());
  // Property lists store handles as integers, so expected values need the same conversion.
  const auto bits = [](auto h) { return reinterpret_cast<cl_context_properties>(h); };
  const std::vector<cl_context_properties> plain{CL_CONTEXT_PLATFORM, bits(platform().handle()), 0};
  EXPECT_EQ(plain, properties.properties());
  // A display context alone adds nothing to the list. The OpenGL entries appear once a render
  // context is set.
  properties.setDisplayContext(reinterpret_cast<HDC>(0x55));
  EXPECT_EQ(plain, properties.properties());
  properties = ContextProperties(platform());
  properties.setSharedRenderContext(reinterpret_cast<HGLRC>(0x77));
  // Three key and value pairs and the closing 0 make seven items. The display context was not set
  // on this fresh object, so its value is 0, but its key is still listed.
  const std::vector<cl_context_properties> shared{
      CL_CONTEXT_PLATFORM, bits(platform().handle()), CL_WGL_HDC_KHR, 0, CL_GL_CONTEXT_KHR, 0x77, 0};
  EXPECT_EQ(shared, properties.properties());
  // Asking twice must give equal lists; building one must not append to the previous one.
  EXPECT_EQ(properties.properties(), properties.properties());
  properties.setDisplayContext(reinterpret_cast<HDC>(0x55));
  Context context(properties, std::vector<Device>{device()});
  EXPECT_EQ(7u, stub_->contextPropertyCount);
  // Index 3 is the value after CL_WGL_HDC_KHR and index 5 the value after CL_GL_CONTEXT_KHR.
  // Without a callback, both the function and its user data are passed as null.
  EXPECT_EQ(0x55, stub_->contextProperties[3]);
  EXPECT_EQ(0x77, stub_->contextProperties[5]);
  EXPECT_EQ(nullptr, stub_->notify);
  EXPECT_EQ(nullptr, stub_->notifyUserData);
  EXPECT_EQ(platform().handle(), context.platform().handle());
  EXPECT_EQ(1u, context.devices().size());
}

// An empty device vector is passed as count 0 with a null pointer, and the runtime's refusal is
// thrown. A constructor that throws must leave no live context behind.
TEST_F(ObjectsOnStub, FailedContextKeepsNoHandle) {
  EXPECT_OCL_STATUS(Context(ContextProperties(platform()), std::vector<Device>{}), CL_INVALID_VALUE);
  EXPECT_EQ(0u, stub_->contextDeviceCount);
  EXPECT_TRUE(stub_->contextDevicesNull);
  // failFunction names the stub entry that is to fail, and failStatus is what it answers.
  std::strcpy(stub_->failFunction, "clCreateContextFromType");
  stub_->failStatus = CL_DEVICE_NOT_FOUND;
  EXPECT_OCL_STATUS(Context(ContextProperties(platform()), Device::TYPE_ACCELERATOR), CL_DEVICE_NOT_FOUND);
  EXPECT_EQ(0, stub_->live[kStubContext]);
}

// Copies share one runtime object and hold a reference each. The handle returned by creation is
// already owned, so the first copy brings the retain count to 1, and assigning an equal handle
// leaves it there.
TEST_F(ObjectsOnStub, HandleWrapperCountsReferences) {
  {
    Context first = context();
    Context copy(first);
    EXPECT_EQ(1, stub_->retains[kStubContext]);
    copy = first;  // same handle: nothing
    copy = copy;
    EXPECT_EQ(1, stub_->retains[kStubContext]);
    EXPECT_EQ(0, stub_->releases[kStubContext]);
    Context moved(std::move(copy));  // moving copies
    EXPECT_EQ(2, stub_->retains[kStubContext]);
    // A failing retain or release changes nothing visible; explicit calls report it.
    std::strcpy(stub_->failFunction, "clRetainContext");
    stub_->failStatus = CL_OUT_OF_RESOURCES;
    Context failed(first);
    EXPECT_EQ(first.handle(), failed.handle());
    // Brings retain and release into public reach, so that the status they return can be checked
    // directly.
    struct Probe : Context {
      explicit Probe(const Context& c) : Context(c) {}
      using Context::release;
      using Context::retain;
    } probe(first);
    EXPECT_EQ(CL_OUT_OF_RESOURCES, probe.retain());
    // Lifts the forced failure, so that release gets a normal answer and so do the destructors at
    // the end of the scope.
    stub_->failFunction[0] = '\0';
    EXPECT_EQ(CL_SUCCESS, probe.release());
    stub_->failFunction[0] = '\0';
  }
  EXPECT_EQ(0, stub_->live[kStubContext]);
}

// Assignment must release the old handle and skip the retain for the null one. The retain count is
// read after the Buffer has been copied into held, so that copy does not disturb the comparison.
TEST_F(ObjectsOnStub, AssigningAnEmptyWrapperReleasesWithoutRetaining) {
  Context c = context();
  Memory held = Buffer(c, Memory::MEMORY_READ_WRITE, false, 16);
  const int retains = stub_->retains[kStubMem];
  held = Memory();
  EXPECT_EQ(nullptr, held.handle());
  EXPECT_EQ(retains, stub_->retains[kStubMem]);
  EXPECT_EQ(0, stub_->live[kStubMem]);
}

// A wrapper may outlive the library. Copying it throws because the retain has no manager to go
// through, but destruction has to stay silent, since throwing from a destructor would end the
// program.
TEST_F(ObjectsOnStub, DestroyingAfterTerminationDoesNotReachTheRuntime) {
  auto leftover = std::make_unique<Context>(context());
  Library::Terminate();
  EXPECT_THROW(Context copy(*leftover), Vexa::InternalException);
  leftover.reset();  // no manager: the release is skipped, not dereferenced
  // The skipped release leaves the context counted as live in the stub, so the state is set back.
  reset_();
}

// Out-of-order execution is bit 1 and profiling is bit 2, so asking for both must give 3. The row
// with both set fails if one flag replaces the other.
TEST_F(ObjectsOnStub, QueueFlagsAreBothPassed) {
  Context c = context();
  struct Case {
    bool outOfOrder, profiling;
    cl_command_queue_properties expected;
  } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 2}, {true, true, 3}};
  for (const Case& k : cases) {
    CommandQueue queue(c, device(), k.outOfOrder, k.profiling);
    EXPECT_EQ(k.expected, stub_->queueProperties);
  }
}

TEST_F(ObjectsOnStub, KernelRunsPassRangesAndWaitLists) {
  Context c = context();
  CommandQueue queue(c, device(), false, false);
  Program program(c, "kernel void k() {}");
  Kernel kernel = program.kernel("k");

  // The ranges are global size, local size and offset, in that order. A zero offset is passed as a
  // null pointer, and so is an empty wait list, because OpenCL rejects a non-null list with a
  // count of 0.
  Event first = queue.enqueueKernel(kernel, Range<2>(1024, 768), Range<2>(16, 16), Range<2>(0));
  EXPECT_EQ(2u, stub_->workDim);
  EXPECT_TRUE(stub_->globalOffsetNull);
  EXPECT_EQ(768u, stub_->global[1]);
  EXPECT_FALSE(stub_->localNull);
  EXPECT_EQ(16u, stub_->local[1]);
  EXPECT_EQ(0u, stub_->waitCount);
  EXPECT_TRUE(stub_->waitListNull);

  // A local size whose first component is 0 is passed as null, which leaves the work-group size to
  // the runtime. The 4s in the other components are ignored.
  Event second = queue.enqueueKernel(kernel, Range<3>(8), Range<3>(0, 4, 4), Range<3>(99), {first});
  EXPECT_TRUE(stub_->localNull);
  EXPECT_EQ(1u, stub_->waitCount);
  EXPECT_FALSE(stub_->waitListNull);
  queue.enqueueKernel(kernel, Range<1>(8), Range<1>(4), Range<1>(1), {first, second});
  EXPECT_EQ(2u, stub_->waitCount);
  EXPECT_EQ(4u, stub_->local[0]);
  // Here the first component is 2, so the range is passed as it stands, with its 0 in second
  // place. The layer looks at the first component and leaves the rest to the runtime.
  Range<2> local(2, 0);
  queue.enqueueKernel(kernel, Range<2>(8, 8), local, Range<2>(0));
  EXPECT_FALSE(stub_->localNull);
  EXPECT_EQ(0u, stub_->local[1]);

  EXPECT_EQ(static_cast<unsigned int>(CL_COMMAND_NDRANGE_KERNEL), second.commandType());
  EXPECT_EQ(queue.handle(), second.commandQueue().handle());
  EXPECT_EQ(CL_COMPLETE, second.commandExecutionStatus());
  // An empty list is fine for an enqueue but an error here, as there is nothing to wait for.
  EXPECT_OCL_STATUS(Event::WaitForEvents({}), CL_INVALID_VALUE);
}

// The rectangle comes in signed while OpenCL takes size_t, so a negative origin or pitch would
// turn into a huge value. Such input has to be refused before the read is enqueued.
TEST_F(ObjectsOnStub, ImageReadsPassTheRectangleAndRefuseNegativeValues) {
  Context c = context();
  CommandQueue queue(c, device(), false, false);
  Image2D image(c, Memory::MEMORY_READ_WRITE, false, kRGBA8, 128, 128, 0);
  std::vector<unsigned char> out(256 * 64);
  queue.enqueueBlockingRead(image, Vexa::IntegerRect(Vexa::int2(10, 20), Vexa::size2(64, 32)), out.data(),
                            256);
  // The two-dimensional rectangle is widened to three components: the origin gets a z of 0 and the
  // region a depth of 1. A depth of 0 would be invalid to OpenCL.
  EXPECT_EQ((std::vector<size_t>{10, 20, 0}), std::vector<size_t>(stub_->origin, stub_->origin + 3));
  EXPECT_EQ((std::vector<size_t>{64, 32, 1}), std::vector<size_t>(stub_->region, stub_->region + 3));
  EXPECT_EQ(256u, stub_->rowPitch);
  EXPECT_EQ(0u, stub_->slicePitch);
  EXPECT_EQ(CL_TRUE, stub_->blocking);

  // The rows are a negative x, a negative y, a negative pitch, a pitch of 255 where 64 pixels of 4
  // bytes need 256, and a width for which 1 + SIZE_MAX wraps to 0.
  struct Case {
    Vexa::IntegerRect rect;
    int rowPitch;
  } refused[] = {{{Vexa::int2(-1, 0), Vexa::size2(4, 4)}, 0},
                 {{Vexa::int2(0, -5), Vexa::size2(4, 4)}, 0},
                 {{Vexa::int2(0, 0), Vexa::size2(4, 4)}, -16},
                 {{Vexa::int2(0, 0), Vexa::size2(64, 4)}, 255},
                 {{Vexa::int2(1, 0), Vexa::size2(SIZE_MAX, 1)}, 0}};
  for (const Case& k : refused) {
    SCOPED_TRACE(k.rowPitch);
    // Clears the name left by an earlier call, in the first row that of the successful read above,
    // so the check afterwards speaks for this attempt.
    std::strcpy(stub_->lastCall, "");
    EXPECT_OCL_STATUS(queue.enqueueRead(image, k.rect, out.data(), k.rowPitch), CL_INVALID_VALUE);
    EXPECT_STRNE("clEnqueueReadImage", stub_->lastCall);
  }

  // Makes the stub claim that the image uses host memory, without creating another one. The read
  // checks the image's flags first and refuses this combination.
  stub_->overrideMemFlags = true;
  stub_->memFlagsAnswer = CL_MEM_USE_HOST_PTR;
  EXPECT_INTERNAL(
      queue.enqueueRead(image, Vexa::IntegerRect(Vexa::int2(0, 0), Vexa::size2(4, 4)), out.data(), 0),
      "isCompatible");
}

TEST_F(ObjectsOnStub, BufferTransfersAndMarkers) {
  Context c = context();
  CommandQueue queue(c, device(), false, false);
  Buffer buffer(c, Memory::MEMORY_READ_WRITE, false, 64);
  int data[4] = {};
  // The arguments are byte offset, byte count and host memory. The plain form does not block, so
  // with a real runtime the memory must stay valid until the command has completed.
  queue.enqueueWrite(buffer, 8, 16, data);
  EXPECT_EQ(CL_FALSE, stub_->blocking);
  EXPECT_EQ(8u, stub_->offset);
  queue.enqueueBlockingRead(buffer, 0, 16, data);
  EXPECT_EQ(CL_TRUE, stub_->blocking);
  Event marker = queue.enqueueMarker();
  EXPECT_EQ(static_cast<unsigned int>(CL_COMMAND_MARKER), marker.commandType());
  queue.enqueueBarrier();
  // finish and flush do not pass on a runtime failure: both calls below must return without
  // throwing although the stub answers with an error.
  std::strcpy(stub_->failFunction, "clFinish");
  stub_->failStatus = CL_OUT_OF_RESOURCES;
  queue.finish();
  std::strcpy(stub_->failFunction, "clFlush");
  queue.flush();
}

TEST_F(ObjectsOnStub, BufferFlagWords) {
  Context c = context();
  char block[16];
  // The constructor form picks the host flag: a pointer without the bool means USE_HOST_PTR, a
  // pointer after it means COPY_HOST_PTR, and a true bool adds ALLOC_HOST_PTR. An access value
  // outside the enumeration, such as 7, contributes no bits.
  struct Case {
    // A callable delays construction until the loop, so that memFlags is read right after the
    // matching buffer is created.
    std::function<Buffer()> make;
    cl_mem_flags flags;
  } cases[] = {
      {[&] { return Buffer(c, Memory::MEMORY_READ_ONLY, 16, block); },
       CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR},
      {[&] { return Buffer(c, Memory::MEMORY_WRITE_ONLY, true, 16); },
       CL_MEM_WRITE_ONLY | CL_MEM_ALLOC_HOST_PTR},
      {[&] { return Buffer(c, static_cast<Memory::MemoryAccessFlags>(7), false, 16); }, 0},
      {[&] { return Buffer(c, Memory::MEMORY_READ_WRITE, false, 16, block); },
       CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR},
      {[&] { return Buffer(c, Memory::MEMORY_READ_WRITE, true, 16, block); },
       CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR | CL_MEM_ALLOC_HOST_PTR},
  };
  for (const Case& k : cases) {
    Buffer b = k.make();
    EXPECT_EQ(k.flags, stub_->memFlags);
    EXPECT_EQ(Memory::MEMORY_OBJECT_BUFFER, b.memType());
  }
  // Both pointer forms reject null with a message of their own before the runtime is called, which
  // the unchanged call count proves. A size of zero comes back as an OpenCL status instead.
  const int calls = stub_->calls;
  EXPECT_INTERNAL(Buffer(c, Memory::MEMORY_READ_ONLY, 16, nullptr),
                  "NULL host memory pointer passed to Buffer constructor.");
  EXPECT_INTERNAL(Buffer(c, Memory::MEMORY_READ_ONLY, false, 16, nullptr),
                  "Must allocate host memory passed to Buffer constructor.");
  EXPECT_EQ(calls, stub_->calls);
  EXPECT_OCL_STATUS(Buffer(c, Memory::MEMORY_READ_ONLY, false, 0), CL_INVALID_BUFFER_SIZE);
}

// The buffer call has no target parameter, so the 0 in glBuffer plays no part. For textures the
// object's own target is handed on unchanged, along with the mip level, and the name identifies
// the object.
TEST_F(ObjectsOnStub, OpenGLSharingPassesNameTargetAndLevel) {
  Context c = context();
  const GLObject glBuffer{17, 0};
  Buffer buffer(c, Memory::MEMORY_WRITE_ONLY, glBuffer);
  EXPECT_STREQ("clCreateFromGLBuffer", stub_->lastCall);
  EXPECT_EQ(17u, stub_->glName);
  EXPECT_EQ(static_cast<cl_mem_flags>(CL_MEM_WRITE_ONLY), stub_->memFlags);

  struct Case {
    unsigned int target;
  } textures[] = {{0x0DE1}, {0x84F5}};
  for (const Case& k : textures) {
    const GLObject texture{21, k.target};
    Image2D image(c, Memory::MEMORY_READ_ONLY, texture, 2);
    EXPECT_STREQ("clCreateFromGLTexture2D", stub_->lastCall);
    EXPECT_EQ(k.target, stub_->glTarget);
    EXPECT_EQ(2, stub_->glMipLevel);
    EXPECT_EQ(21u, stub_->glName);
    EXPECT_EQ(Memory::MEMORY_OBJECT_IMAGE2D, image.memType());
  }
  GLRenderbuffer renderbuffer{33};
  Image2D fromRenderbuffer(c, Memory::MEMORY_READ_WRITE, renderbuffer);
  EXPECT_STREQ("clCreateFromGLRenderbuffer", stub_->lastCall);
  EXPECT_EQ(33u, stub_->glName);
  // The three-dimensional class hands on the target in the same way, but reports itself as
  // IMAGE3D.
  const GLObject volume{44, 0x806F};
  Image3D image3d(c, Memory::MEMORY_READ_ONLY, volume, 0);
  EXPECT_EQ(0x806Fu, stub_->glTarget);
  EXPECT_EQ(Memory::MEMORY_OBJECT_IMAGE3D, image3d.memType());

  CommandQueue queue(c, device(), false, false);
  // Buffers and images can share one list, since both convert to the common memory wrapper.
  // Leaving out the wait list passes null.
  Event acquired = queue.enqueueAcquireGLObjects({buffer, fromRenderbuffer});
  EXPECT_EQ(2u, stub_->memObjectCount);
  EXPECT_FALSE(stub_->memObjectsNull);
  EXPECT_TRUE(stub_->waitListNull);
  // An empty object list becomes count 0 with a null pointer, while the wait list is still passed
  // on.
  queue.enqueueReleaseGLObjects({}, {acquired});
  EXPECT_EQ(0u, stub_->memObjectCount);
  EXPECT_TRUE(stub_->memObjectsNull);
  EXPECT_EQ(1u, stub_->waitCount);
}

TEST_F(ObjectsOnStub, ImagePitchesAreCheckedBeforeTheRuntime) {
  Context c = context();
  std::vector<unsigned char> block(64 * 64 * 4 * 4);
  // A pitch of 64 is exactly 16 pixels of 4 bytes, the smallest row that holds the data.
  Image2D fine(c, Memory::MEMORY_READ_ONLY, kRGBA8, 16, 16, 64, block.data());
  EXPECT_EQ(64u, stub_->rowPitch);
  EXPECT_EQ(static_cast<cl_mem_flags>(CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR), stub_->memFlags);
  // The refusals, in order: a pitch without host data, 60 below the 64 needed, 66 not a multiple
  // of the 4-byte pixel, a slice pitch without host data, and a slice of 60 where 4 rows of 16
  // bytes need 64. The count shows that none reaches the stub.
  const int calls = stub_->calls;
  EXPECT_OCL_STATUS(Image2D(c, Memory::MEMORY_READ_ONLY, false, kRGBA8, 16, 16, 64), CL_INVALID_IMAGE_SIZE);
  EXPECT_OCL_STATUS(Image2D(c, Memory::MEMORY_READ_ONLY, kRGBA8, 16, 16, 60, block.data()),
                    CL_INVALID_IMAGE_SIZE);
  EXPECT_OCL_STATUS(Image2D(c, Memory::MEMORY_READ_ONLY, kRGBA8, 16, 16, 66, block.data()),
                    CL_INVALID_IMAGE_SIZE);
  EXPECT_OCL_STATUS(Image3D(c, Memory::MEMORY_READ_ONLY, false, kRGBA8, 4, 4, 2, 0, 64),
                    CL_INVALID_IMAGE_SIZE);
  EXPECT_OCL_STATUS(Image3D(c, Memory::MEMORY_READ_ONLY, kRGBA8, 4, 4, 2, 16, 60, block.data()),
                    CL_INVALID_IMAGE_SIZE);
  EXPECT_EQ(calls, stub_->calls);
  // Padded rows are allowed: 32 bytes for 16 used, and 4 such rows give the slice pitch of 128.
  Image3D volume(c, Memory::MEMORY_READ_ONLY, true, kRGBA8, 4, 4, 2, 32, 128, block.data());
  EXPECT_EQ(static_cast<cl_mem_flags>(CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR | CL_MEM_ALLOC_HOST_PTR),
            stub_->memFlags);
  EXPECT_EQ(128u, stub_->slicePitch);
  EXPECT_INTERNAL(Image2D(c, Memory::MEMORY_READ_ONLY, kRGBA8, 16, 16, 0, nullptr),
                  "NULL host memory pointer passed to Image2D constructor.");
  EXPECT_INTERNAL(Image3D(c, Memory::MEMORY_READ_ONLY, true, kRGBA8, 4, 4, 2, 0, 0, nullptr),
                  "NULL host memory pointer passed to Image3D constructor.");
}

TEST_F(ObjectsOnStub, SamplerModesAndContext) {
  Context c = context();
  EXPECT_INTERNAL(Sampler(c, true, static_cast<Sampler::SamplerAddressingMode>(4), Sampler::FILTER_LINEAR),
                  "Unknown OCL addressing mode.");
  // With both modes out of range the filter error is the one reported, so the filter mode is
  // checked before the addressing mode.
  EXPECT_INTERNAL(Sampler(c, true, static_cast<Sampler::SamplerAddressingMode>(4),
                          static_cast<Sampler::SamplerFilterMode>(2)),
                  "Unknown OCL filter mode.");
  EXPECT_EQ(0, stub_->live[kStubSampler]);
  Sampler sampler(c, false, Sampler::ADDRESS_REPEAT, Sampler::FILTER_NEAREST);
  EXPECT_EQ(static_cast<cl_uint>(CL_ADDRESS_REPEAT), stub_->samplerAddressing);
  // OpenCL hands out the context of a sampler without adding a reference, so the wrapper must
  // retain it. Otherwise its destructor would release a reference that belongs to someone else.
  const int retains = stub_->retains[kStubContext];
  Context fromSampler = sampler.context();
  EXPECT_EQ(c.handle(), fromSampler.handle());
  EXPECT_EQ(retains + 1, stub_->retains[kStubContext]);
}

TEST_F(ObjectsOnStub, ProgramArgumentsAndBinaries) {
  Context c = context();
  // The string has 23 characters: 18 of source, a NUL and "tail". The length passed is 18, so the
  // source ends at the NUL.
  Program program(c, std::string("kernel void k() {}\0tail", 23));
  EXPECT_EQ(18u, stub_->sourceLength);
  // Empty options are passed as null, and this form names one device. The list form below passes
  // count 0 for an empty list and hands the blanks on untrimmed.
  program.build("");
  EXPECT_TRUE(stub_->buildOptionsNull);
  EXPECT_EQ(1u, stub_->buildDeviceCount);
  program.build({}, "  ");
  EXPECT_STREQ("  ", stub_->buildOptions);
  EXPECT_EQ(0u, stub_->buildDeviceCount);
  // User data without a callback is refused, as the OpenCL build call demands.
  EXPECT_OCL_STATUS(program.buildAsync({}, "", Program::NotifyCallback(nullptr, &c)), CL_INVALID_VALUE);
  int called = 0;
  program.buildAsync({device()}, "-w",
                     Program::NotifyCallback([](cl_program, void* n) { ++*static_cast<int*>(n); }, &called));
  // The stub runs the callback before the build call returns, so the counter can be read without
  // waiting.
  EXPECT_EQ(1, called);
  EXPECT_EQ(Program::BUILD_NONE, program.buildStatus(device()));  // the stub answers -7
  EXPECT_EQ("", program.buildLog(device()));

  std::vector<Kernel> kernels = program.kernels();
  EXPECT_EQ(2u, kernels.size());
  EXPECT_EQ(2, stub_->live[kStubKernel]);
  // The vector's elements own the kernels, so clearing it must release both.
  kernels.clear();
  EXPECT_EQ(0, stub_->live[kStubKernel]);
  // A program without kernels gives an empty vector, not an error.
  stub_->kernelCount = 0;
  EXPECT_TRUE(program.kernels().empty());

  Device d = device();
  // The three lists must have equal lengths, and a size may not exceed its block: 5 is refused for
  // 4 bytes. Each case breaks one of the rules.
  EXPECT_INTERNAL(Program::BinaryArray({d, d}, {4}, {{1, 2, 3, 4}}), "devs.size() == sizes.size()");
  EXPECT_INTERNAL(Program::BinaryArray({d, d}, {4, 4}, {{1, 2, 3, 4}}), "sizes.size() == binaries.size()");
  EXPECT_INTERNAL(Program::BinaryArray({d}, {5}, {{1, 2, 3, 4}}), "sizes[i] <= binaries[i].size()");
  const unsigned char bytes[] = {9, 8, 7};
  const unsigned char* pointers[] = {bytes};
  const size_t sizes[] = {3};
  Program::BinaryArray binaries({d.handle()}, sizes, pointers);
  EXPECT_EQ(1u, binaries.nBinary());
  // The array keeps a copy of the bytes, so its pointer differs from the caller's and the caller's
  // memory need not outlive it.
  EXPECT_NE(bytes, binaries.binaries()[0]);
  Program fromBinary(c, binaries);
  EXPECT_EQ(1u, stub_->binaryCount);
  EXPECT_EQ(3u, stub_->binarySizes[0]);

  const int programRetains = stub_->retains[kStubProgram];
  const int contextRetains = stub_->retains[kStubContext];
  // A program also holds its context. Moving copies both wrappers, which adds one retain to each
  // and leaves the source as a full owner.
  Program moved(std::move(program));
  EXPECT_EQ(programRetains + 1, stub_->retains[kStubProgram]);
  EXPECT_EQ(contextRetains + 1, stub_->retains[kStubContext]);
  program.build("");  // the source of a move stays usable
}

TEST_F(ObjectsOnStub, KernelArgumentsFromLibraryTypes) {
  Context c = context();
  Program program(c, "kernel void k() {}");
  Kernel kernel = program.kernel("k");
  // Vectors are passed as their packed components: four floats give 16 bytes, and index 2 reads
  // back the third value, 3. The two-component types below give 8.
  kernel.setArg(2, Vexa::float4(1.f, 2.f, 3.f, 4.f));
  EXPECT_EQ(2u, stub_->argIndex);
  EXPECT_EQ(16u, stub_->argSize);
  float floats[4];
  // Copied out with memcpy because the stub records the argument as raw bytes.
  std::memcpy(floats, stub_->argValue, sizeof(floats));
  EXPECT_EQ(3.f, floats[2]);
  kernel.setArg(0, Vexa::int2(-1, 5));
  EXPECT_EQ(8u, stub_->argSize);
  int ints[2];
  std::memcpy(ints, stub_->argValue, sizeof(ints));
  EXPECT_EQ(5, ints[1]);
  kernel.setArg(1, Vexa::float2(0.5f, 1.5f));
  EXPECT_EQ(8u, stub_->argSize);
  kernel.setArg(1, Vexa::int4(1, 2, 3, 4));
  EXPECT_EQ(16u, stub_->argSize);
  Buffer buffer(c, Memory::MEMORY_READ_WRITE, false, 16);
  // A memory object is passed as its cl_mem handle, not as the wrapper: the size is that of a
  // pointer, 8 on a 64-bit build, and the bytes equal handle().
  kernel.setArg(3, buffer);
  EXPECT_EQ(8u, stub_->argSize);
  cl_mem passed;
  std::memcpy(&passed, stub_->argValue, sizeof(passed));
  EXPECT_EQ(buffer.handle(), passed);
}
