// A stub OpenCL runtime for the tests: configurable platforms and texts, every entry point the
// layer knows (some left out on purpose in variants), reference counts and recorded arguments.
#include "OclStub.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

// C linkage keeps the names unmangled so that dlsym can find them, and default visibility exports
// them even when the library is built with hidden symbols.
#define STUB_API extern "C" __attribute__((visibility("default")))

namespace {

// One struct serves all object kinds, and the handle given to the caller is its address. Fields
// that do not apply to a kind stay zero.
struct StubObject {
  // Checked by Find, so a live handle of the wrong kind, such as a kernel passed as a memory
  // object, is rejected as invalid.
  OclStubKind kind;
  // Starts at 1 in Make; the object is deleted when Release brings it to 0.
  int refs;
  // A plain copy of the creating handle. No reference is taken on the context, so its count shows
  // only what callers did.
  cl_context context;
  // Set for events only, where it answers CL_EVENT_COMMAND_QUEUE.
  cl_command_queue queue;
  cl_mem_object_type memType;
  cl_mem_flags flags;
  cl_uint samplerNormalized, samplerAddressing, samplerFilter;
  cl_command_type commandType;
};

// Invented addresses that are compared and handed out but not dereferenced. Their position in the
// array is the platform index used for gState.platforms.
struct _cl_platform_id* const kPlatforms[3] = {reinterpret_cast<cl_platform_id>(0x1010),
                                               reinterpret_cast<cl_platform_id>(0x1020),
                                               reinterpret_cast<cl_platform_id>(0x1030)};
// Device i belongs to platform i, so both arrays must keep the same length and order.
struct _cl_device_id* const kDevices[3] = {reinterpret_cast<cl_device_id>(0x2010),
                                           reinterpret_cast<cl_device_id>(0x2020),
                                           reinterpret_cast<cl_device_id>(0x2030)};

// Settings and recordings shared by all entry points. Tests hold a pointer to it, so a reset
// assigns new contents in place and the address stays valid.
OclStubState gState;
// Recursive because clBuildProgram runs the caller's callback with the lock held, and that
// callback may enter the stub again on the same thread.
std::recursive_mutex gMutex;
// The objects currently alive. Membership here decides whether a handle may be dereferenced.
std::set<StubObject*> gObjects;

// Returns the index of an enabled platform or -1. With platformCount at 1, the second address is
// rejected although it exists in the table.
int PlatformIndex(cl_platform_id p) {
  for (cl_uint i = 0; i < gState.platformCount && i < 3; ++i)
    if (kPlatforms[i] == p) return static_cast<int>(i);
  return -1;
}

// Uses platformCount as well, since each enabled platform has one device.
int DeviceIndex(cl_device_id d) {
  for (cl_uint i = 0; i < gState.platformCount && i < 3; ++i)
    if (kDevices[i] == d) return static_cast<int>(i);
  return -1;
}

// Records the call and returns the status the test wants forced for this function, or CL_SUCCESS.
// As success is zero, callers can treat any nonzero result as a forced failure; with failFunction
// set to "clFinish", only clFinish gets failStatus.
cl_int Enter(const char* name) {
  // Copies at most one byte less than the array holds, so the last byte keeps the zero from the
  // reset and the name stays terminated.
  std::strncpy(gState.lastCall, name, sizeof(gState.lastCall) - 1);
  ++gState.calls;
  return std::strcmp(gState.failFunction, name) == 0 ? gState.failStatus : CL_SUCCESS;
}

// Creates an object with one reference, owned by the caller of the API function, and registers it
// so that Find accepts its handle.
StubObject* Make(OclStubKind kind) {
  auto* o = new StubObject{};
  o->kind = kind;
  o->refs = 1;
  gObjects.insert(o);
  // Goes up here and down in Release when the last reference goes, so a test can see leaked
  // objects by kind.
  ++gState.live[kind];
  return o;
}

template <class H>
StubObject* Find(H handle, OclStubKind kind) {
  auto* o = reinterpret_cast<StubObject*>(handle);
  // The set lookup must come first: it compares addresses only, so a stale or foreign handle is
  // rejected before its kind is read.
  return (gObjects.count(o) && o->kind == kind) ? o : nullptr;
}

template <class H>
cl_int Retain(const char* name, H handle, OclStubKind kind, cl_int invalid) {
  // The forced status is held back until the handle is checked, so an invalid handle is reported
  // as such even when a failure is forced.
  cl_int forced = Enter(name);
  StubObject* o = Find(handle, kind);
  if (!o) return invalid;
  // Counts attempts on valid handles. With a forced failure, retains goes up by one while the
  // reference count stays as it was.
  ++gState.retains[kind];
  if (forced) return forced;
  ++o->refs;
  return CL_SUCCESS;
}

template <class H>
cl_int Release(const char* name, H handle, OclStubKind kind, cl_int invalid) {
  // Same order as Retain: the handle is checked first, then the attempt is counted, then a forced
  // failure leaves the object and its references untouched.
  cl_int forced = Enter(name);
  StubObject* o = Find(handle, kind);
  if (!o) return invalid;
  ++gState.releases[kind];
  if (forced) return forced;
  // An object with two references survives the first release with one left; the second release
  // removes it.
  if (--o->refs == 0) {
    // Leaves the set before the delete, so the set holds no dangling address and a further release
    // of this handle is answered as invalid.
    gObjects.erase(o);
    --gState.live[kind];
    delete o;
  }
  return CL_SUCCESS;
}

// Writes value to a caller's buffer by the OpenCL information-query rules.
cl_int Answer(const void* value, size_t valueSize, size_t size, void* out, size_t* sizeRet) {
  gState.infoSize = size;
  // The needed size is reported even if the buffer turns out too small. For a 16-byte value and an
  // 8-byte buffer the caller gets 16 and CL_INVALID_VALUE, with the buffer unchanged; a null
  // buffer makes it a pure size query.
  if (sizeRet) *sizeRet = valueSize;
  if (out) {
    if (size < valueSize) return CL_INVALID_VALUE;
    std::memcpy(out, value, valueSize);
  }
  return CL_SUCCESS;
}

// A text, reported with padding NULs after its terminator.
cl_int AnswerText(const char* text, size_t padding, size_t size, void* out, size_t* sizeRet) {
  // Zero-filled, so the bytes after the text are the terminator and the padding. Text, terminator
  // and padding together must fit in 512 bytes. "Stub Device" with padding 3 is reported as 11 + 1
  // + 3 = 15 bytes.
  char buffer[512] = {};
  const size_t length = std::strlen(text);
  std::memcpy(buffer, text, length);
  return Answer(buffer, length + 1 + padding, size, out, sizeRet);
}

// The reported size follows from the argument's type, so callers must pass exactly the type OpenCL
// defines for the query; a cl_uint answers with 4 bytes.
template <class T>
cl_int AnswerValue(const T& value, size_t size, void* out, size_t* sizeRet) {
  return Answer(&value, sizeof(T), size, out, sizeRet);
}

// The error pointer is optional in the creation functions, so null is simply skipped.
void SetError(cl_int* errcode, cl_int status) {
  if (errcode) *errcode = status;
}

// Keeps only the length and whether the pointer was null, which lets a test tell an empty list
// passed as null from one passed as an address.
void RecordWaitList(cl_uint count, const cl_event* list) {
  gState.waitCount = count;
  gState.waitListNull = list == nullptr;
}

// Makes an event only when the caller asked for one. The new event carries one reference that the
// caller must release; without the pointer the live count stays unchanged.
cl_event NewEvent(cl_command_queue queue, cl_command_type type, cl_event* event) {
  if (!event) return nullptr;
  StubObject* e = Make(kStubEvent);
  e->queue = queue;
  e->commandType = type;
  *event = reinterpret_cast<cl_event>(e);
  return *event;
}

// Shared by the buffer, image and OpenGL creation functions. The flags are recorded before any
// check, an invalid context wins over a forced failure, and no object is made on either path.
cl_mem NewMem(const char* name, cl_context context, cl_mem_flags flags, cl_mem_object_type type,
              cl_int* errcode) {
  cl_int forced = Enter(name);
  gState.memFlags = flags;
  if (!Find(context, kStubContext)) {
    SetError(errcode, CL_INVALID_CONTEXT);
    return nullptr;
  }
  if (forced) {
    SetError(errcode, forced);
    return nullptr;
  }
  StubObject* m = Make(kStubMem);
  m->context = context;
  m->memType = type;
  m->flags = flags;
  SetError(errcode, CL_SUCCESS);
  return reinterpret_cast<cl_mem>(m);
}

// The caller must hold gMutex, except during static initialisation. Remaining objects are deleted,
// so handles still held by a test become invalid.
void ResetLocked() {
  // The objects are freed before the set is cleared, because the set holds the only addresses the
  // stub has for them.
  for (StubObject* o : gObjects) delete o;
  gObjects.clear();
  // Clears counters, recordings and forced failures in one assignment; the lines after it put back
  // the settings that need a usable default.
  gState = OclStubState{};
  gState.platformCount = 1;
  // All entries are filled although only one platform is enabled, so a test can raise
  // platformCount without describing the others.
  for (OclStubPlatform& p : gState.platforms) {
    std::strcpy(p.version, "OpenCL 1.1 Stub");
    std::strcpy(p.profile, "FULL_PROFILE");
    std::strcpy(p.name, "Stub Platform");
    std::strcpy(p.extensions, "cl_khr_icd cl_khr_gl_sharing");
  }
  std::strcpy(gState.deviceName, "Stub Device");
  std::strcpy(gState.deviceProfile, "FULL_PROFILE");
  std::strcpy(gState.deviceExtensions, "cl_khr_gl_sharing cl_khr_fp64");
  // Determines how many entries CL_DEVICE_MAX_WORK_ITEM_SIZES returns.
  gState.maxWorkItemDimensions = 3;
  gState.imageSupport = 1;
  gState.deviceType = CL_DEVICE_TYPE_GPU;
  gState.imageElementSize = 4;
  gState.kernelCount = 2;
}

// Applies the defaults when the library is loaded. It has to stay below gState and gObjects, since
// objects in one source file are constructed in order of definition and the reset uses both.
struct Init {
  Init() { ResetLocked(); }
} gInit;

}  // namespace

// Hands out the live state without taking the lock; tests change settings and read recordings
// directly through it.
STUB_API OclStubState* oclStubState() { return &gState; }
STUB_API void oclStubReset() {
  std::lock_guard<std::recursive_mutex> lock(gMutex);
  ResetLocked();
}

// Holds the mutex until the end of the enclosing function, so recordings and object changes of one
// call are not mixed with those of another thread.
#define LOCK std::lock_guard<std::recursive_mutex> lock(gMutex)

// Platforms and devices.
STUB_API cl_int clGetPlatformIDs(cl_uint entries, cl_platform_id* platforms, cl_uint* count) {
  LOCK;
  // A forced failure returns before the outputs are written, so the caller's count keeps its old
  // value.
  if (cl_int forced = Enter("clGetPlatformIDs")) return forced;
  // A second way to fail, which also sets the count to zero, unlike the forced failure above.
  if (gState.platformCountStatus) {
    if (count) *count = 0;
    return gState.platformCountStatus;
  }
  // An array with no room for entries is invalid, and so is a call that asks for neither the array
  // nor the count.
  if ((entries == 0 && platforms) || (!platforms && !count)) return CL_INVALID_VALUE;
  if (count) *count = gState.platformCount;
  // The count above reports all platforms while the copy stops at the caller's capacity: with
  // three platforms and room for one, the count is 3 and one handle is written. platformCount must
  // not exceed the three addresses in kPlatforms.
  for (cl_uint i = 0; platforms && i < entries && i < gState.platformCount; ++i) platforms[i] = kPlatforms[i];
  return CL_SUCCESS;
}

STUB_API cl_int clGetPlatformInfo(cl_platform_id platform, cl_platform_info param, size_t size, void* value,
                                  size_t* sizeRet) {
  LOCK;
  if (cl_int forced = Enter("clGetPlatformInfo")) return forced;
  const int i = PlatformIndex(platform);
  if (i < 0) return CL_INVALID_PLATFORM;
  const OclStubPlatform& p = gState.platforms[i];
  // Answers all other parameters with success and size zero. The version is exempt, so such a
  // platform can still report its version.
  if (p.reportZeroSize && param != CL_PLATFORM_VERSION) return Answer("", 0, size, value, sizeRet);
  switch (param) {
    case CL_PLATFORM_VERSION:
      // Fails the version query of this one platform, while the others and its remaining texts
      // still answer.
      if (p.versionStatus) return p.versionStatus;
      return AnswerText(p.version, p.padding, size, value, sizeRet);
    case CL_PLATFORM_PROFILE:
      return AnswerText(p.profile, p.padding, size, value, sizeRet);
    case CL_PLATFORM_NAME:
      return AnswerText(p.name, p.padding, size, value, sizeRet);
    case CL_PLATFORM_VENDOR:
      return AnswerText("Stub Vendor", p.padding, size, value, sizeRet);
    case CL_PLATFORM_EXTENSIONS:
      return AnswerText(p.extensions, p.padding, size, value, sizeRet);
    default:
      return CL_INVALID_VALUE;
  }
}

STUB_API cl_int clGetDeviceIDs(cl_platform_id platform, cl_device_type type, cl_uint entries,
                               cl_device_id* devices, cl_uint* count) {
  LOCK;
  if (cl_int forced = Enter("clGetDeviceIDs")) return forced;
  // Shares its field with clCreateContextFromType, so it holds the type from whichever of the two
  // ran last.
  gState.contextDeviceType = type;
  const int i = PlatformIndex(platform);
  if (i < 0) return CL_INVALID_PLATFORM;
  // The type is a bit mask, so one common bit is enough. Asking for CPU devices fails with the
  // default GPU setting, while CL_DEVICE_TYPE_ALL passes whatever the setting is.
  if (!(type & gState.deviceType) && type != CL_DEVICE_TYPE_ALL) return CL_DEVICE_NOT_FOUND;
  if ((entries == 0 && devices) || (!devices && !count)) return CL_INVALID_VALUE;
  if (count) *count = 1;
  // Each platform has exactly one device, found at the platform's own index.
  if (devices) devices[0] = kDevices[i];
  return CL_SUCCESS;
}

STUB_API cl_int clGetDeviceInfo(cl_device_id device, cl_device_info param, size_t size, void* value,
                                size_t* sizeRet) {
  LOCK;
  if (cl_int forced = Enter("clGetDeviceInfo")) return forced;
  // Recorded before the device is checked, so the parameter is visible even when the handle is
  // rejected.
  gState.infoParam = param;
  const int i = DeviceIndex(device);
  if (i < 0) return CL_INVALID_DEVICE;
  switch (param) {
    case CL_DEVICE_NAME:
      return AnswerText(gState.deviceName, gState.devicePadding, size, value, sizeRet);
    case CL_DEVICE_VENDOR:
      return AnswerText("Stub Vendor", gState.devicePadding, size, value, sizeRet);
    case CL_DEVICE_PROFILE:
      return AnswerText(gState.deviceProfile, gState.devicePadding, size, value, sizeRet);
    case CL_DEVICE_EXTENSIONS:
      return AnswerText(gState.deviceExtensions, gState.devicePadding, size, value, sizeRet);
    case CL_DEVICE_TYPE:
      return AnswerValue(gState.deviceType, size, value, sizeRet);
    case CL_DEVICE_IMAGE_SUPPORT:
      return AnswerValue(gState.imageSupport, size, value, sizeRet);
    case CL_DEVICE_PLATFORM:
      // Returns the platform with the device's index, which keeps this answer consistent with
      // clGetDeviceIDs.
      return AnswerValue(kPlatforms[i], size, value, sizeRet);
    case CL_DEVICE_MAX_COMPUTE_UNITS:
      return AnswerValue(cl_uint{4}, size, value, sizeRet);
    case CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS:
      return AnswerValue(gState.maxWorkItemDimensions, size, value, sizeRet);
    case CL_DEVICE_MAX_WORK_ITEM_SIZES: {
      // The values differ so that a test can notice swapped or missing entries.
      size_t sizes[8] = {1024, 512, 64, 32, 16, 8, 4, 2};
      // The answer's length follows the configured dimension count, capped at the eight entries
      // available. The default of 3 returns 1024, 512 and 64.
      return Answer(sizes, sizeof(size_t) * std::min<cl_uint>(gState.maxWorkItemDimensions, 8), size, value,
                    sizeRet);
    }
    default:
      // Parameters without a case succeed with an 8-byte zero. A caller whose buffer is smaller,
      // such as one for a cl_uint, gets CL_INVALID_VALUE from Answer.
      return AnswerValue(cl_ulong{0}, size, value, sizeRet);
  }
}

// Contexts.
STUB_API cl_context clCreateContext(const cl_context_properties* properties, cl_uint count,
                                    const cl_device_id* devices,
                                    void(CL_CALLBACK* notify)(const char*, const void*, size_t, void*),
                                    void* userData, cl_int* errcode) {
  LOCK;
  // The forced status is only kept here, so that the arguments are recorded before the call fails.
  cl_int forced = Enter("clCreateContext");
  gState.contextPropertyCount = 0;
  // Copies the property list up to and including its terminator, with 16 entries as the limit. A
  // null list leaves the count at zero.
  for (cl_uint i = 0; properties && i < 16; ++i) {
    gState.contextProperties[i] = properties[i];
    gState.contextPropertyCount = i + 1;
    // Names sit at even positions and values at odd ones, so only a zero at an even position ends
    // the list. One name, its value and the terminator give a count of 3; a zero value does not
    // stop the copy.
    if (i % 2 == 0 && properties[i] == 0) break;
  }
  gState.contextDeviceCount = count;
  // Kept apart from the count so that a test can see whether the array itself was passed.
  gState.contextDevicesNull = devices == nullptr;
  gState.notify = reinterpret_cast<void*>(notify);
  gState.notifyUserData = userData;
  // Invalid arguments are reported ahead of a forced failure.
  if (count == 0 || !devices) {
    SetError(errcode, CL_INVALID_VALUE);
    return nullptr;
  }
  if (forced) {
    SetError(errcode, forced);
    return nullptr;
  }
  SetError(errcode, CL_SUCCESS);
  return reinterpret_cast<cl_context>(Make(kStubContext));
}

STUB_API cl_context clCreateContextFromType(const cl_context_properties* properties, cl_device_type type,
                                            void(CL_CALLBACK* notify)(const char*, const void*, size_t,
                                                                      void*),
                                            void* userData, cl_int* errcode) {
  LOCK;
  cl_int forced = Enter("clCreateContextFromType");
  // Recorded before the forced failure is applied, like the callback and properties below.
  gState.contextDeviceType = type;
  gState.notify = reinterpret_cast<void*>(notify);
  gState.notifyUserData = userData;
  gState.contextPropertyCount = 0;
  // Same walk as in clCreateContext: the terminator is copied and counted, and only even positions
  // can end the list.
  for (cl_uint i = 0; properties && i < 16; ++i) {
    gState.contextProperties[i] = properties[i];
    gState.contextPropertyCount = i + 1;
    if (i % 2 == 0 && properties[i] == 0) break;
  }
  if (forced) {
    SetError(errcode, forced);
    return nullptr;
  }
  SetError(errcode, CL_SUCCESS);
  return reinterpret_cast<cl_context>(Make(kStubContext));
}

STUB_API cl_int clRetainContext(cl_context c) {
  LOCK;
  return Retain("clRetainContext", c, kStubContext, CL_INVALID_CONTEXT);
}
STUB_API cl_int clReleaseContext(cl_context c) {
  LOCK;
  return Release("clReleaseContext", c, kStubContext, CL_INVALID_CONTEXT);
}

STUB_API cl_int clGetContextInfo(cl_context context, cl_context_info param, size_t size, void* value,
                                 size_t* sizeRet) {
  LOCK;
  if (cl_int forced = Enter("clGetContextInfo")) return forced;
  if (!Find(context, kStubContext)) return CL_INVALID_CONTEXT;
  // Reports the first device whatever devices the context was created with.
  if (param == CL_CONTEXT_DEVICES) return AnswerValue(kDevices[0], size, value, sizeRet);
  // The properties come from the shared state, so they are those of the most recent context
  // creation, not of the context being asked. Without properties the answer has size zero.
  if (param == CL_CONTEXT_PROPERTIES)
    return Answer(gState.contextProperties, gState.contextPropertyCount * sizeof(cl_context_properties), size,
                  value, sizeRet);
  return CL_INVALID_VALUE;
}

// Command queues.
STUB_API cl_command_queue clCreateCommandQueue(cl_context context, cl_device_id device,
                                               cl_command_queue_properties properties, cl_int* errcode) {
  LOCK;
  cl_int forced = Enter("clCreateCommandQueue");
  // Recorded even when the queue is then refused.
  gState.queueProperties = properties;
  if (!Find(context, kStubContext)) {
    SetError(errcode, CL_INVALID_CONTEXT);
    return nullptr;
  }
  if (forced) {
    SetError(errcode, forced);
    return nullptr;
  }
  SetError(errcode, CL_SUCCESS);
  StubObject* q = Make(kStubQueue);
  q->context = context;
  return reinterpret_cast<cl_command_queue>(q);
}

STUB_API cl_int clRetainCommandQueue(cl_command_queue q) {
  LOCK;
  return Retain("clRetainCommandQueue", q, kStubQueue, CL_INVALID_COMMAND_QUEUE);
}
STUB_API cl_int clReleaseCommandQueue(cl_command_queue q) {
  LOCK;
  return Release("clReleaseCommandQueue", q, kStubQueue, CL_INVALID_COMMAND_QUEUE);
}
STUB_API cl_int clGetCommandQueueInfo(cl_command_queue, cl_command_queue_info, size_t, void*, size_t*) {
  LOCK;
  return Enter("clGetCommandQueueInfo") ? CL_INVALID_VALUE : CL_INVALID_VALUE;
}
STUB_API cl_int clSetCommandQueueProperty(cl_command_queue, cl_command_queue_properties, cl_bool,
                                          cl_command_queue_properties*) {
  LOCK;
  // The result is ignored: the call is recorded, but forcing a failure does not change the answer.
  Enter("clSetCommandQueueProperty");
  return CL_INVALID_OPERATION;
}

// Memory objects.
STUB_API cl_mem clCreateBuffer(cl_context context, cl_mem_flags flags, size_t size, void* host,
                               cl_int* errcode) {
  LOCK;
  // Size and host pointer are recorded before validation, so a test can inspect the arguments of a
  // refused buffer.
  gState.size = size;
  gState.hostPtr = host;
  // A zero size is refused before the context is looked at. Enter is still called so that the
  // attempt is counted, but its forced status is not used.
  if (size == 0) {
    Enter("clCreateBuffer");
    SetError(errcode, CL_INVALID_BUFFER_SIZE);
    return nullptr;
  }
  return NewMem("clCreateBuffer", context, flags, CL_MEM_OBJECT_BUFFER, errcode);
}

STUB_API cl_mem clCreateImage2D(cl_context context, cl_mem_flags flags, const cl_image_format*, size_t width,
                                size_t height, size_t rowPitch, void* host, cl_int* errcode) {
  LOCK;
  gState.rowPitch = rowPitch;
  // Cleared so that a pitch left by an earlier 3D image is not mistaken for an argument of this
  // call.
  gState.slicePitch = 0;
  gState.hostPtr = host;
  // The image dimensions reuse the region array, which clEnqueueReadImage also overwrites. The
  // third entry is not touched here and keeps its older value.
  gState.region[0] = width;
  gState.region[1] = height;
  return NewMem("clCreateImage2D", context, flags, CL_MEM_OBJECT_IMAGE2D, errcode);
}

STUB_API cl_mem clCreateImage3D(cl_context context, cl_mem_flags flags, const cl_image_format*, size_t width,
                                size_t height, size_t depth, size_t rowPitch, size_t slicePitch, void* host,
                                cl_int* errcode) {
  LOCK;
  gState.rowPitch = rowPitch;
  // Pitches and dimensions are stored before NewMem checks the context, so they are visible after
  // a failure too.
  gState.slicePitch = slicePitch;
  gState.hostPtr = host;
  gState.region[0] = width;
  gState.region[1] = height;
  gState.region[2] = depth;
  return NewMem("clCreateImage3D", context, flags, CL_MEM_OBJECT_IMAGE3D, errcode);
}

STUB_API cl_int clRetainMemObject(cl_mem m) {
  LOCK;
  return Retain("clRetainMemObject", m, kStubMem, CL_INVALID_MEM_OBJECT);
}
STUB_API cl_int clReleaseMemObject(cl_mem m) {
  LOCK;
  return Release("clReleaseMemObject", m, kStubMem, CL_INVALID_MEM_OBJECT);
}
STUB_API cl_int clGetSupportedImageFormats(cl_context, cl_mem_flags, cl_mem_object_type, cl_uint,
                                           cl_image_format*, cl_uint* count) {
  LOCK;
  Enter("clGetSupportedImageFormats");
  // Reports success with no formats, so a caller sees an empty list and not an error.
  if (count) *count = 0;
  return CL_SUCCESS;
}

STUB_API cl_int clGetMemObjectInfo(cl_mem mem, cl_mem_info param, size_t size, void* value, size_t* sizeRet) {
  LOCK;
  if (cl_int forced = Enter("clGetMemObjectInfo")) return forced;
  gState.infoParam = param;
  StubObject* m = Find(mem, kStubMem);
  if (!m) return CL_INVALID_MEM_OBJECT;
  switch (param) {
    case CL_MEM_TYPE:
      return AnswerValue(m->memType, size, value, sizeRet);
    case CL_MEM_FLAGS:
      // Lets a test make the runtime report flags that differ from those used at creation;
      // otherwise each object answers with its own.
      return AnswerValue(gState.overrideMemFlags ? gState.memFlagsAnswer : m->flags, size, value, sizeRet);
    case CL_MEM_REFERENCE_COUNT:
      // The count is held as an int, while the query is defined to return a cl_uint, so the cast
      // sets the type that AnswerValue measures.
      return AnswerValue(static_cast<cl_uint>(m->refs), size, value, sizeRet);
    case CL_MEM_CONTEXT:
      return AnswerValue(m->context, size, value, sizeRet);
    default:
      return CL_INVALID_VALUE;
  }
}

STUB_API cl_int clGetImageInfo(cl_mem image, cl_image_info param, size_t size, void* value, size_t* sizeRet) {
  LOCK;
  if (cl_int forced = Enter("clGetImageInfo")) return forced;
  gState.infoParam = param;
  // Checks only that this is a live memory object; a buffer is accepted here as well.
  if (!Find(image, kStubMem)) return CL_INVALID_MEM_OBJECT;
  // Must come before the range test below, which contains this parameter and would answer it with
  // 16.
  if (param == CL_IMAGE_ELEMENT_SIZE) return AnswerValue(gState.imageElementSize, size, value, sizeRet);
  // Relies on the image parameters having consecutive values from CL_IMAGE_FORMAT to
  // CL_IMAGE_DEPTH; all of them get the same size_t answer.
  if (param >= CL_IMAGE_FORMAT && param <= CL_IMAGE_DEPTH)
    return AnswerValue(size_t{16}, size, value, sizeRet);
  return CL_INVALID_VALUE;
}

// Samplers.
STUB_API cl_sampler clCreateSampler(cl_context context, cl_bool normalized, cl_addressing_mode addressing,
                                    cl_filter_mode filter, cl_int* errcode) {
  LOCK;
  cl_int forced = Enter("clCreateSampler");
  // The shared state shows the arguments of the latest call, including a refused one.
  gState.samplerNormalized = normalized;
  gState.samplerAddressing = addressing;
  gState.samplerFilter = filter;
  if (!Find(context, kStubContext)) {
    SetError(errcode, CL_INVALID_CONTEXT);
    return nullptr;
  }
  if (forced) {
    SetError(errcode, forced);
    return nullptr;
  }
  StubObject* s = Make(kStubSampler);
  s->context = context;
  // The sampler keeps its own copy, so clGetSamplerInfo still answers correctly after another
  // sampler has been created.
  s->samplerNormalized = normalized;
  s->samplerAddressing = addressing;
  s->samplerFilter = filter;
  SetError(errcode, CL_SUCCESS);
  return reinterpret_cast<cl_sampler>(s);
}

STUB_API cl_int clRetainSampler(cl_sampler s) {
  LOCK;
  return Retain("clRetainSampler", s, kStubSampler, CL_INVALID_SAMPLER);
}
STUB_API cl_int clReleaseSampler(cl_sampler s) {
  LOCK;
  return Release("clReleaseSampler", s, kStubSampler, CL_INVALID_SAMPLER);
}

STUB_API cl_int clGetSamplerInfo(cl_sampler sampler, cl_sampler_info param, size_t size, void* value,
                                 size_t* sizeRet) {
  LOCK;
  if (cl_int forced = Enter("clGetSamplerInfo")) return forced;
  StubObject* s = Find(sampler, kStubSampler);
  if (!s) return CL_INVALID_SAMPLER;
  switch (param) {
    case CL_SAMPLER_CONTEXT:
      return AnswerValue(s->context, size, value, sizeRet);
    case CL_SAMPLER_NORMALIZED_COORDS:
      return AnswerValue(s->samplerNormalized, size, value, sizeRet);
    case CL_SAMPLER_ADDRESSING_MODE:
      return AnswerValue(s->samplerAddressing, size, value, sizeRet);
    case CL_SAMPLER_FILTER_MODE:
      return AnswerValue(s->samplerFilter, size, value, sizeRet);
    default:
      return CL_INVALID_VALUE;
  }
}

// Programs and kernels.
STUB_API cl_program clCreateProgramWithSource(cl_context context, cl_uint count, const char** strings,
                                              const size_t* lengths, cl_int* errcode) {
  LOCK;
  cl_int forced = Enter("clCreateProgramWithSource");
  // The length is recorded only for a single string with an explicit length; several strings or a
  // null length array record 0.
  gState.sourceLength = (count == 1 && lengths) ? lengths[0] : 0;
  if (!Find(context, kStubContext)) {
    SetError(errcode, CL_INVALID_CONTEXT);
    return nullptr;
  }
  if (forced) {
    SetError(errcode, forced);
    return nullptr;
  }
  SetError(errcode, CL_SUCCESS);
  StubObject* p = Make(kStubProgram);
  p->context = context;
  return reinterpret_cast<cl_program>(p);
}

STUB_API cl_program clCreateProgramWithBinary(cl_context context, cl_uint count, const cl_device_id*,
                                              const size_t* sizes, const unsigned char**,
                                              cl_int* binaryStatus, cl_int* errcode) {
  LOCK;
  cl_int forced = Enter("clCreateProgramWithBinary");
  // Holds the full number of binaries, although only the first four sizes are stored. The sizes
  // array must be valid whenever the count is not zero.
  gState.binaryCount = count;
  for (cl_uint i = 0; i < count && i < 4; ++i) gState.binarySizes[i] = sizes[i];
  if (!Find(context, kStubContext)) {
    SetError(errcode, CL_INVALID_CONTEXT);
    return nullptr;
  }
  if (forced) {
    SetError(errcode, forced);
    return nullptr;
  }
  SetError(errcode, CL_SUCCESS);
  StubObject* p = Make(kStubProgram);
  p->context = context;
  return reinterpret_cast<cl_program>(p);
}

STUB_API cl_int clRetainProgram(cl_program p) {
  LOCK;
  return Retain("clRetainProgram", p, kStubProgram, CL_INVALID_PROGRAM);
}
STUB_API cl_int clReleaseProgram(cl_program p) {
  LOCK;
  return Release("clReleaseProgram", p, kStubProgram, CL_INVALID_PROGRAM);
}

STUB_API cl_int clBuildProgram(cl_program program, cl_uint count, const cl_device_id*, const char* options,
                               void(CL_CALLBACK* notify)(cl_program, void*), void* userData) {
  LOCK;
  // Returns before anything about the build is recorded, so after a forced failure the build
  // fields still show the previous call.
  if (cl_int forced = Enter("clBuildProgram")) return forced;
  gState.buildDeviceCount = count;
  gState.buildOptionsNull = options == nullptr;
  // Emptied first, so null options do not leave the text of an earlier build behind. The separate
  // null flag tells missing options from an empty string.
  gState.buildOptions[0] = '\0';
  // Longer options are cut off; the last byte is left alone and keeps the zero from the reset.
  if (options) std::strncpy(gState.buildOptions, options, sizeof(gState.buildOptions) - 1);
  gState.buildCallbackNull = notify == nullptr;
  if (!Find(program, kStubProgram)) return CL_INVALID_PROGRAM;
  // User data without a callback is invalid by the OpenCL rules for this function.
  if (!notify && userData) return CL_INVALID_VALUE;
  // The callback runs before clBuildProgram returns, on the calling thread and with the stub's
  // lock held.
  if (notify) notify(program, userData);
  return CL_SUCCESS;
}

#ifndef OCL_STUB_OMIT_UNLOAD_COMPILER
// Succeeds unless a failure is forced. A variant built with the macro does not export the symbol,
// so looking it up there finds nothing.
STUB_API cl_int clUnloadCompiler() {
  LOCK;
  return Enter("clUnloadCompiler");
}
#endif

STUB_API cl_int clGetProgramInfo(cl_program, cl_program_info, size_t, void*, size_t*) {
  LOCK;
  Enter("clGetProgramInfo");
  return CL_INVALID_VALUE;
}

STUB_API cl_int clGetProgramBuildInfo(cl_program program, cl_device_id, cl_program_build_info param,
                                      size_t size, void* value, size_t* sizeRet) {
  LOCK;
  if (cl_int forced = Enter("clGetProgramBuildInfo")) return forced;
  if (!Find(program, kStubProgram)) return CL_INVALID_PROGRAM;
  // The log is an empty text, reported as one byte for the terminator.
  if (param == CL_PROGRAM_BUILD_LOG) return AnswerText("", 0, size, value, sizeRet);
  // The status lies outside the range that OpenCL defines, -3 to 0, so a reader must cope with an
  // unknown value.
  if (param == CL_PROGRAM_BUILD_STATUS) return AnswerValue(cl_build_status{-7}, size, value, sizeRet);
  return CL_INVALID_VALUE;
}

// The kernel name is ignored, so any name works as long as the program handle is valid.
STUB_API cl_kernel clCreateKernel(cl_program program, const char*, cl_int* errcode) {
  LOCK;
  cl_int forced = Enter("clCreateKernel");
  if (!Find(program, kStubProgram)) {
    SetError(errcode, CL_INVALID_PROGRAM);
    return nullptr;
  }
  if (forced) {
    SetError(errcode, forced);
    return nullptr;
  }
  SetError(errcode, CL_SUCCESS);
  return reinterpret_cast<cl_kernel>(Make(kStubKernel));
}

STUB_API cl_int clCreateKernelsInProgram(cl_program program, cl_uint entries, cl_kernel* kernels,
                                         cl_uint* count) {
  LOCK;
  if (cl_int forced = Enter("clCreateKernelsInProgram")) return forced;
  if (!Find(program, kStubProgram)) return CL_INVALID_PROGRAM;
  // Checked before any kernel is made, so a short array leaks nothing: with two kernels and room
  // for one, the call fails and the live count is unchanged.
  if (kernels && entries < gState.kernelCount) return CL_INVALID_VALUE;
  if (count) *count = gState.kernelCount;
  // Creates kernels only when there is an array to put them in, so a count query has no side
  // effect. Each kernel has one reference for the caller to release.
  for (cl_uint i = 0; kernels && i < gState.kernelCount; ++i)
    kernels[i] = reinterpret_cast<cl_kernel>(Make(kStubKernel));
  return CL_SUCCESS;
}

STUB_API cl_int clRetainKernel(cl_kernel k) {
  LOCK;
  return Retain("clRetainKernel", k, kStubKernel, CL_INVALID_KERNEL);
}
STUB_API cl_int clReleaseKernel(cl_kernel k) {
  LOCK;
  return Release("clReleaseKernel", k, kStubKernel, CL_INVALID_KERNEL);
}

STUB_API cl_int clSetKernelArg(cl_kernel kernel, cl_uint index, size_t size, const void* value) {
  LOCK;
  if (cl_int forced = Enter("clSetKernelArg")) return forced;
  if (!Find(kernel, kStubKernel)) return CL_INVALID_KERNEL;
  // Index and size describe the latest argument set on any kernel; they are not kept per kernel.
  gState.argIndex = index;
  gState.argSize = size;
  // Cleared first so that bytes of an earlier, longer argument do not remain after a shorter one.
  std::memset(gState.argValue, 0, sizeof(gState.argValue));
  // Copies only what fits, while argSize keeps the full size. A null value, as used for local
  // memory, leaves the bytes at zero.
  if (value) std::memcpy(gState.argValue, value, std::min(size, sizeof(gState.argValue)));
  return CL_SUCCESS;
}

STUB_API cl_int clGetKernelInfo(cl_kernel, cl_kernel_info, size_t, void*, size_t*) {
  LOCK;
  Enter("clGetKernelInfo");
  return CL_INVALID_VALUE;
}
STUB_API cl_int clGetKernelWorkGroupInfo(cl_kernel, cl_device_id, cl_kernel_work_group_info, size_t, void*,
                                         size_t*) {
  LOCK;
  Enter("clGetKernelWorkGroupInfo");
  return CL_INVALID_VALUE;
}

// Events.
STUB_API cl_int clWaitForEvents(cl_uint count, const cl_event* events) {
  LOCK;
  if (cl_int forced = Enter("clWaitForEvents")) return forced;
  // Recorded before the checks, so a test can see the list that was refused.
  RecordWaitList(count, events);
  if (count == 0 || !events) return CL_INVALID_VALUE;
  // One unknown handle fails the whole call. Valid events need no waiting, since they are reported
  // as complete from the start.
  for (cl_uint i = 0; i < count; ++i)
    if (!Find(events[i], kStubEvent)) return CL_INVALID_EVENT;
  return CL_SUCCESS;
}

STUB_API cl_int clGetEventInfo(cl_event event, cl_event_info param, size_t size, void* value,
                               size_t* sizeRet) {
  LOCK;
  if (cl_int forced = Enter("clGetEventInfo")) return forced;
  StubObject* e = Find(event, kStubEvent);
  if (!e) return CL_INVALID_EVENT;
  switch (param) {
    case CL_EVENT_COMMAND_QUEUE:
      return AnswerValue(e->queue, size, value, sizeRet);
    case CL_EVENT_COMMAND_TYPE:
      return AnswerValue(e->commandType, size, value, sizeRet);
    case CL_EVENT_COMMAND_EXECUTION_STATUS:
      // There is no pending state, so a caller that polls this status sees completion at the first
      // query.
      return AnswerValue(cl_int{CL_COMPLETE}, size, value, sizeRet);
    default:
      return CL_INVALID_VALUE;
  }
}

STUB_API cl_int clRetainEvent(cl_event e) {
  LOCK;
  return Retain("clRetainEvent", e, kStubEvent, CL_INVALID_EVENT);
}
STUB_API cl_int clReleaseEvent(cl_event e) {
  LOCK;
  return Release("clReleaseEvent", e, kStubEvent, CL_INVALID_EVENT);
}
STUB_API cl_int clGetEventProfilingInfo(cl_event, cl_profiling_info, size_t, void*, size_t*) {
  LOCK;
  Enter("clGetEventProfilingInfo");
  return CL_PROFILING_INFO_NOT_AVAILABLE;
}

STUB_API cl_int clFlush(cl_command_queue q) {
  LOCK;
  if (cl_int forced = Enter("clFlush")) return forced;
  // The queue is checked only after a forced failure had its chance; there is no pending work to
  // flush.
  return Find(q, kStubQueue) ? CL_SUCCESS : CL_INVALID_COMMAND_QUEUE;
}
STUB_API cl_int clFinish(cl_command_queue q) {
  LOCK;
  if (cl_int forced = Enter("clFinish")) return forced;
  return Find(q, kStubQueue) ? CL_SUCCESS : CL_INVALID_COMMAND_QUEUE;
}

// Enqueued commands: each records its arguments and makes a complete event.
#define STUB_ENQUEUE(name, queue, type)                          \
  if (cl_int forced = Enter(name)) return forced;                \
  if (!Find(queue, kStubQueue)) return CL_INVALID_COMMAND_QUEUE; \
  NewEvent(queue, type, event);                                  \
  return CL_SUCCESS

STUB_API cl_int clEnqueueReadBuffer(cl_command_queue q, cl_mem, cl_bool blocking, size_t offset, size_t size,
                                    void*, cl_uint n, const cl_event* list, cl_event* event) {
  LOCK;
  // Arguments are recorded ahead of STUB_ENQUEUE because the macro returns from the function. They
  // are therefore available even if the queue is invalid or a failure is forced.
  RecordWaitList(n, list);
  gState.blocking = blocking;
  gState.offset = offset;
  // The same field is written by clCreateBuffer, so it holds the size from whichever call came
  // last. The data pointer is ignored and no bytes are transferred.
  gState.size = size;
  STUB_ENQUEUE("clEnqueueReadBuffer", q, CL_COMMAND_READ_BUFFER);
}
STUB_API cl_int clEnqueueWriteBuffer(cl_command_queue q, cl_mem, cl_bool blocking, size_t offset, size_t size,
                                     const void*, cl_uint n, const cl_event* list, cl_event* event) {
  LOCK;
  RecordWaitList(n, list);
  // Uses the same fields as the read, so lastCall is what tells the two apart.
  gState.blocking = blocking;
  gState.offset = offset;
  gState.size = size;
  STUB_ENQUEUE("clEnqueueWriteBuffer", q, CL_COMMAND_WRITE_BUFFER);
}
STUB_API cl_int clEnqueueCopyBuffer(cl_command_queue q, cl_mem, cl_mem, size_t, size_t, size_t, cl_uint n,
                                    const cl_event* list, cl_event* event) {
  LOCK;
  // Only the wait list is kept; the buffers and offsets are neither checked nor stored.
  RecordWaitList(n, list);
  STUB_ENQUEUE("clEnqueueCopyBuffer", q, CL_COMMAND_COPY_BUFFER);
}
STUB_API cl_int clEnqueueReadImage(cl_command_queue q, cl_mem, cl_bool blocking, const size_t* origin,
                                   const size_t* region, size_t rowPitch, size_t slicePitch, void*, cl_uint n,
                                   const cl_event* list, cl_event* event) {
  LOCK;
  RecordWaitList(n, list);
  gState.blocking = blocking;
  // Copies the whole array, so origin and region must each point to that many entries; null is not
  // accepted.
  std::memcpy(gState.origin, origin, sizeof(gState.origin));
  std::memcpy(gState.region, region, sizeof(gState.region));
  gState.rowPitch = rowPitch;
  gState.slicePitch = slicePitch;
  STUB_ENQUEUE("clEnqueueReadImage", q, CL_COMMAND_READ_IMAGE);
}
STUB_API cl_int clEnqueueWriteImage(cl_command_queue q, cl_mem, cl_bool, const size_t*, const size_t*, size_t,
                                    size_t, const void*, cl_uint n, const cl_event* list, cl_event* event) {
  LOCK;
  // Unlike the read, this keeps neither origin, region nor pitches, so those fields may still show
  // an earlier read.
  RecordWaitList(n, list);
  STUB_ENQUEUE("clEnqueueWriteImage", q, CL_COMMAND_WRITE_IMAGE);
}
STUB_API cl_int clEnqueueCopyImage(cl_command_queue q, cl_mem, cl_mem, const size_t*, const size_t*,
                                   const size_t*, cl_uint n, const cl_event* list, cl_event* event) {
  LOCK;
  RecordWaitList(n, list);
  STUB_ENQUEUE("clEnqueueCopyImage", q, CL_COMMAND_COPY_IMAGE);
}
STUB_API cl_int clEnqueueCopyImageToBuffer(cl_command_queue q, cl_mem, cl_mem, const size_t*, const size_t*,
                                           size_t, cl_uint n, const cl_event* list, cl_event* event) {
  LOCK;
  RecordWaitList(n, list);
  STUB_ENQUEUE("clEnqueueCopyImageToBuffer", q, CL_COMMAND_COPY_IMAGE_TO_BUFFER);
}
STUB_API cl_int clEnqueueCopyBufferToImage(cl_command_queue q, cl_mem, cl_mem, size_t, const size_t*,
                                           const size_t*, cl_uint n, const cl_event* list, cl_event* event) {
  LOCK;
  RecordWaitList(n, list);
  STUB_ENQUEUE("clEnqueueCopyBufferToImage", q, CL_COMMAND_COPY_BUFFER_TO_IMAGE);
}
STUB_API void* clEnqueueMapBuffer(cl_command_queue, cl_mem, cl_bool, cl_map_flags, size_t, size_t, cl_uint,
                                  const cl_event*, cl_event*, cl_int* errcode) {
  LOCK;
  Enter("clEnqueueMapBuffer");
  // Mapping fails on purpose whatever the arguments are: the caller gets a null pointer, this
  // status and no event.
  SetError(errcode, CL_MAP_FAILURE);
  return nullptr;
}
STUB_API void* clEnqueueMapImage(cl_command_queue, cl_mem, cl_bool, cl_map_flags, const size_t*,
                                 const size_t*, size_t*, size_t*, cl_uint, const cl_event*, cl_event*,
                                 cl_int* errcode) {
  LOCK;
  Enter("clEnqueueMapImage");
  // Same fixed failure as for buffers; the pitch outputs and the event are not written.
  SetError(errcode, CL_MAP_FAILURE);
  return nullptr;
}
STUB_API cl_int clEnqueueUnmapMemObject(cl_command_queue q, cl_mem, void*, cl_uint n, const cl_event* list,
                                        cl_event* event) {
  LOCK;
  // The mapped pointer is ignored, so unmapping succeeds for any address on a valid queue.
  RecordWaitList(n, list);
  STUB_ENQUEUE("clEnqueueUnmapMemObject", q, CL_COMMAND_UNMAP_MEM_OBJECT);
}
STUB_API cl_int clEnqueueNDRangeKernel(cl_command_queue q, cl_kernel, cl_uint dims, const size_t* offset,
                                       const size_t* global, const size_t* local, cl_uint n,
                                       const cl_event* list, cl_event* event) {
  LOCK;
  RecordWaitList(n, list);
  gState.workDim = dims;
  // Null and an array of zeros mean different things to OpenCL, so nullness is recorded separately
  // from the values.
  gState.globalOffsetNull = offset == nullptr;
  gState.localNull = local == nullptr;
  // Entries beyond the given dimensions are set to zero, so nothing remains from an earlier call.
  // Two dimensions with global sizes 8 and 4 are recorded as 8, 4, 0.
  for (cl_uint i = 0; i < 3; ++i) {
    gState.global[i] = (global && i < dims) ? global[i] : 0;
    gState.local[i] = (local && i < dims) ? local[i] : 0;
  }
  STUB_ENQUEUE("clEnqueueNDRangeKernel", q, CL_COMMAND_NDRANGE_KERNEL);
}
STUB_API cl_int clEnqueueTask(cl_command_queue q, cl_kernel, cl_uint n, const cl_event* list,
                              cl_event* event) {
  LOCK;
  // Does not touch the work sizes, so those still describe the latest NDRange call.
  RecordWaitList(n, list);
  STUB_ENQUEUE("clEnqueueTask", q, CL_COMMAND_TASK);
}
STUB_API cl_int clEnqueueNativeKernel(cl_command_queue q, void(CL_CALLBACK*)(void*), void*, size_t, cl_uint,
                                      const cl_mem*, const void**, cl_uint n, const cl_event* list,
                                      cl_event* event) {
  LOCK;
  // The function pointer is not called; only the event and the wait list show that the command was
  // queued.
  RecordWaitList(n, list);
  STUB_ENQUEUE("clEnqueueNativeKernel", q, CL_COMMAND_NATIVE_KERNEL);
}
STUB_API cl_int clEnqueueMarker(cl_command_queue q, cl_event* event) {
  LOCK;
  // Takes no wait list, so the recorded one stays that of an earlier call.
  STUB_ENQUEUE("clEnqueueMarker", q, CL_COMMAND_MARKER);
}
STUB_API cl_int clEnqueueWaitForEvents(cl_command_queue q, cl_uint n, const cl_event* list) {
  LOCK;
  RecordWaitList(n, list);
  // Checks neither the queue nor the events; only a forced failure makes it fail.
  return Enter("clEnqueueWaitForEvents");
}
STUB_API cl_int clEnqueueBarrier(cl_command_queue q) {
  LOCK;
  if (cl_int forced = Enter("clEnqueueBarrier")) return forced;
  return Find(q, kStubQueue) ? CL_SUCCESS : CL_INVALID_COMMAND_QUEUE;
}

// OpenGL sharing: records the GL object and makes a memory object.
STUB_API cl_mem clCreateFromGLBuffer(cl_context context, cl_mem_flags flags, cl_GLuint name,
                                     cl_int* errcode) {
  LOCK;
  // Stored before NewMem validates the context, so the name is known even after a failure. Target
  // and mip level are left as they were.
  gState.glName = name;
  return NewMem("clCreateFromGLBuffer", context, flags, CL_MEM_OBJECT_BUFFER, errcode);
}
STUB_API cl_mem clCreateFromGLTexture2D(cl_context context, cl_mem_flags flags, cl_GLenum target,
                                        cl_GLint mip, cl_GLuint name, cl_int* errcode) {
  LOCK;
  gState.glName = name;
  // Kept exactly as passed and not checked against the GL targets that OpenCL allows.
  gState.glTarget = target;
  gState.glMipLevel = mip;
  return NewMem("clCreateFromGLTexture2D", context, flags, CL_MEM_OBJECT_IMAGE2D, errcode);
}
STUB_API cl_mem clCreateFromGLTexture3D(cl_context context, cl_mem_flags flags, cl_GLenum target,
                                        cl_GLint mip, cl_GLuint name, cl_int* errcode) {
  LOCK;
  gState.glName = name;
  gState.glTarget = target;
  gState.glMipLevel = mip;
  // Differs from the 2D version in the object type, which a later CL_MEM_TYPE query returns.
  return NewMem("clCreateFromGLTexture3D", context, flags, CL_MEM_OBJECT_IMAGE3D, errcode);
}
STUB_API cl_mem clCreateFromGLRenderbuffer(cl_context context, cl_mem_flags flags, cl_GLuint name,
                                           cl_int* errcode) {
  LOCK;
  gState.glName = name;
  // A renderbuffer has no target, so the field is cleared to keep the value of an earlier texture
  // from showing.
  gState.glTarget = 0;
  return NewMem("clCreateFromGLRenderbuffer", context, flags, CL_MEM_OBJECT_IMAGE2D, errcode);
}
STUB_API cl_int clGetGLObjectInfo(cl_mem, cl_gl_object_type*, cl_GLuint*) {
  LOCK;
  Enter("clGetGLObjectInfo");
  // Fixed failure, also for objects made by the creation functions above; the outputs are not
  // written.
  return CL_INVALID_GL_OBJECT;
}
STUB_API cl_int clGetGLTextureInfo(cl_mem, cl_gl_texture_info, size_t, void*, size_t*) {
  LOCK;
  Enter("clGetGLTextureInfo");
  return CL_INVALID_GL_OBJECT;
}
STUB_API cl_int clEnqueueAcquireGLObjects(cl_command_queue q, cl_uint count, const cl_mem* objects, cl_uint n,
                                          const cl_event* list, cl_event* event) {
  LOCK;
  RecordWaitList(n, list);
  // Only the number of objects and the nullness of the array are kept; the handles themselves are
  // not checked.
  gState.memObjectCount = count;
  gState.memObjectsNull = objects == nullptr;
  STUB_ENQUEUE("clEnqueueAcquireGLObjects", q, CL_COMMAND_ACQUIRE_GL_OBJECTS);
}
STUB_API cl_int clEnqueueReleaseGLObjects(cl_command_queue q, cl_uint count, const cl_mem* objects, cl_uint n,
                                          const cl_event* list, cl_event* event) {
  LOCK;
  RecordWaitList(n, list);
  // Uses the same fields as the acquire, so a test has to read them between the two calls.
  gState.memObjectCount = count;
  gState.memObjectsNull = objects == nullptr;
  STUB_ENQUEUE("clEnqueueReleaseGLObjects", q, CL_COMMAND_RELEASE_GL_OBJECTS);
}
STUB_API void* clGetExtensionFunctionAddress(const char*) {
  LOCK;
  Enter("clGetExtensionFunctionAddress");
  // Returns null for any name, so extension functions cannot be found this way even though some
  // are exported below.
  return nullptr;
}

// OpenCL 1.1; the partial variant leaves the last five out.
STUB_API cl_mem clCreateSubBuffer(cl_mem, cl_mem_flags, cl_buffer_create_type, const void*, cl_int* errcode) {
  LOCK;
  Enter("clCreateSubBuffer");
  // Reports a fixed error, so a caller finds the entry point but gets no object from it.
  SetError(errcode, CL_INVALID_VALUE);
  return nullptr;
}
STUB_API cl_int clSetMemObjectDestructorCallback(cl_mem, void(CL_CALLBACK*)(cl_mem, void*), void*) {
  LOCK;
  return Enter("clSetMemObjectDestructorCallback") ? CL_INVALID_VALUE : CL_INVALID_VALUE;
}
STUB_API cl_event clCreateUserEvent(cl_context, cl_int* errcode) {
  LOCK;
  Enter("clCreateUserEvent");
  SetError(errcode, CL_INVALID_CONTEXT);
  // No event is made, so the live event count stays the same.
  return nullptr;
}
#ifndef OCL_STUB_PARTIAL_1_1
STUB_API cl_int clSetUserEventStatus(cl_event, cl_int) {
  LOCK;
  Enter("clSetUserEventStatus");
  return CL_INVALID_EVENT;
}
STUB_API cl_int clSetEventCallback(cl_event, cl_int, void(CL_CALLBACK*)(cl_event, cl_int, void*), void*) {
  LOCK;
  Enter("clSetEventCallback");
  return CL_INVALID_EVENT;
}
STUB_API cl_int clEnqueueReadBufferRect(cl_command_queue, cl_mem, cl_bool, const size_t*, const size_t*,
                                        const size_t*, size_t, size_t, size_t, size_t, void*, cl_uint,
                                        const cl_event*, cl_event*) {
  LOCK;
  Enter("clEnqueueReadBufferRect");
  // Fails without recording the rectangle or the wait list.
  return CL_INVALID_OPERATION;
}
STUB_API cl_int clEnqueueWriteBufferRect(cl_command_queue, cl_mem, cl_bool, const size_t*, const size_t*,
                                         const size_t*, size_t, size_t, size_t, size_t, const void*, cl_uint,
                                         const cl_event*, cl_event*) {
  LOCK;
  Enter("clEnqueueWriteBufferRect");
  return CL_INVALID_OPERATION;
}
STUB_API cl_int clEnqueueCopyBufferRect(cl_command_queue, cl_mem, cl_mem, const size_t*, const size_t*,
                                        const size_t*, size_t, size_t, size_t, size_t, cl_uint,
                                        const cl_event*, cl_event*) {
  LOCK;
  Enter("clEnqueueCopyBufferRect");
  return CL_INVALID_OPERATION;
}
#endif

// Extensions with entry points.
STUB_API cl_int clGetGLContextInfoKHR(const cl_context_properties*, cl_gl_context_info, size_t, void*,
                                      size_t*) {
  LOCK;
  Enter("clGetGLContextInfoKHR");
  return CL_INVALID_OPERATION;
}
STUB_API cl_event clCreateEventFromGLsyncKHR(cl_context, cl_GLsync, cl_int* errcode) {
  LOCK;
  Enter("clCreateEventFromGLsyncKHR");
  // Sets the error even for a live context, as the context is not looked up.
  SetError(errcode, CL_INVALID_CONTEXT);
  return nullptr;
}
STUB_API cl_int clIcdGetPlatformIDsKHR(cl_uint entries, cl_platform_id* platforms, cl_uint* count) {
  // Takes no lock itself because the called function does. The call is recorded as
  // clGetPlatformIDs, so a failure has to be forced under that name to reach it.
  return clGetPlatformIDs(entries, platforms, count);
}
