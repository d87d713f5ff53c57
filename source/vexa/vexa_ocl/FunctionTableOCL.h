// The table of OpenCL entry points, one slot per function in a fixed order, each null until loaded.
#pragma once

#include "vexa_ocl/OpenCLHeaders.h"

// Each list holds the functions of one version or extension, in table order.
#define VEXA_OCL_ENTRIES_CL_VERSION_1_0(X)                                                              \
  X(clGetPlatformIDs) X(clGetPlatformInfo) X(clGetDeviceIDs) X(clGetDeviceInfo) X(clCreateContext)      \
  X(clCreateContextFromType) X(clRetainContext) X(clReleaseContext) X(clGetContextInfo)                \
  X(clCreateCommandQueue) X(clRetainCommandQueue) X(clReleaseCommandQueue) X(clGetCommandQueueInfo)     \
  X(clSetCommandQueueProperty) X(clCreateBuffer) X(clCreateImage2D) X(clCreateImage3D)                 \
  X(clRetainMemObject) X(clReleaseMemObject) X(clGetSupportedImageFormats) X(clGetMemObjectInfo)        \
  X(clGetImageInfo) X(clCreateSampler) X(clRetainSampler) X(clReleaseSampler) X(clGetSamplerInfo)       \
  X(clCreateProgramWithSource) X(clCreateProgramWithBinary) X(clRetainProgram) X(clReleaseProgram)      \
  X(clBuildProgram) X(clUnloadCompiler) X(clGetProgramInfo) X(clGetProgramBuildInfo) X(clCreateKernel)  \
  X(clCreateKernelsInProgram) X(clRetainKernel) X(clReleaseKernel) X(clSetKernelArg) X(clGetKernelInfo) \
  X(clGetKernelWorkGroupInfo) X(clWaitForEvents) X(clGetEventInfo) X(clRetainEvent) X(clReleaseEvent)   \
  X(clGetEventProfilingInfo) X(clFlush) X(clFinish) X(clEnqueueReadBuffer) X(clEnqueueWriteBuffer)      \
  X(clEnqueueCopyBuffer) X(clEnqueueReadImage) X(clEnqueueWriteImage) X(clEnqueueCopyImage)             \
  X(clEnqueueCopyImageToBuffer) X(clEnqueueCopyBufferToImage) X(clEnqueueMapBuffer) X(clEnqueueMapImage) \
  X(clEnqueueUnmapMemObject) X(clEnqueueNDRangeKernel) X(clEnqueueTask) X(clEnqueueNativeKernel)        \
  X(clEnqueueMarker) X(clEnqueueWaitForEvents) X(clEnqueueBarrier) X(clCreateFromGLBuffer)              \
  X(clCreateFromGLTexture2D) X(clCreateFromGLTexture3D) X(clCreateFromGLRenderbuffer)                  \
  X(clGetGLObjectInfo) X(clGetGLTextureInfo) X(clEnqueueAcquireGLObjects) X(clEnqueueReleaseGLObjects)  \
  X(clGetExtensionFunctionAddress)

#define VEXA_OCL_ENTRIES_CL_VERSION_1_1(X)                                                              \
  X(clCreateSubBuffer) X(clSetMemObjectDestructorCallback) X(clCreateUserEvent) X(clSetUserEventStatus) \
  X(clSetEventCallback) X(clEnqueueReadBufferRect) X(clEnqueueWriteBufferRect) X(clEnqueueCopyBufferRect)

#define VEXA_OCL_ENTRIES_cl_ext_device_fission(X) X(clReleaseDeviceEXT) X(clRetainDeviceEXT) X(clCreateSubDevicesEXT)
#define VEXA_OCL_ENTRIES_cl_ext_migrate_memobject(X) X(clEnqueueMigrateMemObjectEXT)
#define VEXA_OCL_ENTRIES_cl_khr_gl_event(X) X(clCreateEventFromGLsyncKHR)
#define VEXA_OCL_ENTRIES_cl_khr_gl_sharing(X) X(clGetGLContextInfoKHR)
#define VEXA_OCL_ENTRIES_cl_khr_icd(X) X(clIcdGetPlatformIDsKHR)

#define VEXA_OCL_ALL_ENTRIES(X)                                                               \
  VEXA_OCL_ENTRIES_CL_VERSION_1_0(X) VEXA_OCL_ENTRIES_CL_VERSION_1_1(X)                      \
  VEXA_OCL_ENTRIES_cl_ext_device_fission(X) VEXA_OCL_ENTRIES_cl_ext_migrate_memobject(X)     \
  VEXA_OCL_ENTRIES_cl_khr_gl_event(X) VEXA_OCL_ENTRIES_cl_khr_gl_sharing(X)                  \
  VEXA_OCL_ENTRIES_cl_khr_icd(X)

namespace Vexa {
namespace OCL {

// 94 slots: 89 named functions and five spare slots that stay null.
struct FunctionTable {
#define VEXA_OCL_DECLARE_ENTRY(name) decltype(&::name) name = nullptr;
  VEXA_OCL_ALL_ENTRIES(VEXA_OCL_DECLARE_ENTRY)
#undef VEXA_OCL_DECLARE_ENTRY
  void* reserved_[5] = {};
};

static_assert(sizeof(FunctionTable) == 94 * sizeof(void*), "the table keeps 94 slots");

}  // namespace OCL
}  // namespace Vexa
