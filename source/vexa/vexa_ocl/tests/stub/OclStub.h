// Control block of the stub OpenCL runtime built for the tests: what it reports and what it was
// given. Tests reach it with dlopen/dlsym("oclStubState") on the same library file.
#pragma once

#include "vexa_ocl/OpenCLHeaders.h"

struct OclStubPlatform {
  char version[96];
  char profile[32];
  char name[32];
  char extensions[256];
  size_t padding;        // extra NULs counted in the reported text sizes
  cl_int versionStatus;  // status of the version queries
  bool reportZeroSize;   // texts report a size of 0
};

enum OclStubKind {
  kStubContext,
  kStubQueue,
  kStubMem,
  kStubSampler,
  kStubProgram,
  kStubKernel,
  kStubEvent,
  kStubKinds
};

struct OclStubState {
  // What the runtime reports.
  cl_uint platformCount;
  cl_int platformCountStatus;
  OclStubPlatform platforms[3];
  char deviceName[64];
  char deviceProfile[32];
  char deviceExtensions[256];
  size_t devicePadding;
  cl_uint maxWorkItemDimensions;
  cl_uint imageSupport;
  cl_ulong deviceType;
  bool overrideMemFlags;  // clGetMemObjectInfo(CL_MEM_FLAGS) answers memFlagsAnswer
  cl_mem_flags memFlagsAnswer;
  size_t imageElementSize;
  cl_uint kernelCount;

  // A forced status: the named function answers failStatus (through its status argument).
  char failFunction[64];
  cl_int failStatus;

  // What the runtime was given.
  char lastCall[64];
  int calls;
  int retains[kStubKinds];
  int releases[kStubKinds];
  int live[kStubKinds];
  cl_context_properties contextProperties[16];
  cl_uint contextPropertyCount;  // up to and including the terminating 0
  cl_uint contextDeviceCount;
  bool contextDevicesNull;
  cl_device_type contextDeviceType;
  void* notify;
  void* notifyUserData;
  cl_mem_flags memFlags;
  size_t size;
  void* hostPtr;
  cl_GLuint glName;
  cl_GLenum glTarget;
  cl_GLint glMipLevel;
  size_t rowPitch;
  size_t slicePitch;
  cl_command_queue_properties queueProperties;
  cl_uint workDim;
  bool globalOffsetNull;
  size_t global[3];
  bool localNull;
  size_t local[3];
  cl_uint waitCount;
  bool waitListNull;
  cl_uint memObjectCount;
  bool memObjectsNull;
  cl_bool blocking;
  size_t offset;
  size_t origin[3];
  size_t region[3];
  cl_uint argIndex;
  size_t argSize;
  unsigned char argValue[16];
  char buildOptions[64];
  bool buildOptionsNull;
  cl_uint buildDeviceCount;
  bool buildCallbackNull;
  size_t sourceLength;
  cl_uint binaryCount;
  size_t binarySizes[4];
  cl_uint samplerNormalized;
  cl_uint samplerAddressing;
  cl_uint samplerFilter;
  size_t infoSize;  // the size a caller offered the last information query
  cl_uint infoParam;
};

extern "C" OclStubState* oclStubState();
// Back to one OpenCL 1.1 platform with plain texts, nothing recorded, every object freed.
extern "C" void oclStubReset();
