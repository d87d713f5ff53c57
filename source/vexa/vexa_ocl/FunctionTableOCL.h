// The table of OpenCL entry points, one slot per function in a fixed order, each null until loaded.
#pragma once

#include "vexa_ocl/OpenCLHeaders.h"

// Each list holds the functions of one version or extension, in table order, each with the
// prototype the Khronos headers give it (spelled out, so the table does not depend on which OpenCL
// version the includer's headers declare).
#define VEXA_OCL_ENTRIES_CL_VERSION_1_0(X)                                                                   \
  X(clGetPlatformIDs, cl_int, (cl_uint, cl_platform_id*, cl_uint*))                                          \
  X(clGetPlatformInfo, cl_int, (cl_platform_id, cl_platform_info, size_t, void*, size_t*))                   \
  X(clGetDeviceIDs, cl_int, (cl_platform_id, cl_device_type, cl_uint, cl_device_id*, cl_uint*))              \
  X(clGetDeviceInfo, cl_int, (cl_device_id, cl_device_info, size_t, void*, size_t*))                         \
  X(clCreateContext, cl_context,                                                                             \
    (const cl_context_properties*, cl_uint, const cl_device_id*,                                             \
     void(CL_CALLBACK*)(const char*, const void*, size_t, void*), void*, cl_int*))                           \
  X(clCreateContextFromType, cl_context,                                                                     \
    (const cl_context_properties*, cl_device_type,                                                           \
     void(CL_CALLBACK*)(const char*, const void*, size_t, void*), void*, cl_int*))                           \
  X(clRetainContext, cl_int, (cl_context))                                                                   \
  X(clReleaseContext, cl_int, (cl_context))                                                                  \
  X(clGetContextInfo, cl_int, (cl_context, cl_context_info, size_t, void*, size_t*))                         \
  X(clCreateCommandQueue, cl_command_queue,                                                                  \
    (cl_context, cl_device_id, cl_command_queue_properties, cl_int*))                                        \
  X(clRetainCommandQueue, cl_int, (cl_command_queue))                                                        \
  X(clReleaseCommandQueue, cl_int, (cl_command_queue))                                                       \
  X(clGetCommandQueueInfo, cl_int, (cl_command_queue, cl_command_queue_info, size_t, void*, size_t*))        \
  X(clSetCommandQueueProperty, cl_int,                                                                       \
    (cl_command_queue, cl_command_queue_properties, cl_bool, cl_command_queue_properties*))                  \
  X(clCreateBuffer, cl_mem, (cl_context, cl_mem_flags, size_t, void*, cl_int*))                              \
  X(clCreateImage2D, cl_mem,                                                                                 \
    (cl_context, cl_mem_flags, const cl_image_format*, size_t, size_t, size_t, void*, cl_int*))              \
  X(clCreateImage3D, cl_mem,                                                                                 \
    (cl_context, cl_mem_flags, const cl_image_format*, size_t, size_t, size_t, size_t, size_t, void*,        \
     cl_int*))                                                                                               \
  X(clRetainMemObject, cl_int, (cl_mem))                                                                     \
  X(clReleaseMemObject, cl_int, (cl_mem))                                                                    \
  X(clGetSupportedImageFormats, cl_int,                                                                      \
    (cl_context, cl_mem_flags, cl_mem_object_type, cl_uint, cl_image_format*, cl_uint*))                     \
  X(clGetMemObjectInfo, cl_int, (cl_mem, cl_mem_info, size_t, void*, size_t*))                               \
  X(clGetImageInfo, cl_int, (cl_mem, cl_image_info, size_t, void*, size_t*))                                 \
  X(clCreateSampler, cl_sampler, (cl_context, cl_bool, cl_addressing_mode, cl_filter_mode, cl_int*))         \
  X(clRetainSampler, cl_int, (cl_sampler))                                                                   \
  X(clReleaseSampler, cl_int, (cl_sampler))                                                                  \
  X(clGetSamplerInfo, cl_int, (cl_sampler, cl_sampler_info, size_t, void*, size_t*))                         \
  X(clCreateProgramWithSource, cl_program, (cl_context, cl_uint, const char**, const size_t*, cl_int*))      \
  X(clCreateProgramWithBinary, cl_program,                                                                   \
    (cl_context, cl_uint, const cl_device_id*, const size_t*, const unsigned char**, cl_int*, cl_int*))      \
  X(clRetainProgram, cl_int, (cl_program))                                                                   \
  X(clReleaseProgram, cl_int, (cl_program))                                                                  \
  X(clBuildProgram, cl_int,                                                                                  \
    (cl_program, cl_uint, const cl_device_id*, const char*, void(CL_CALLBACK*)(cl_program, void*), void*))   \
  X(clUnloadCompiler, cl_int, (void))                                                                        \
  X(clGetProgramInfo, cl_int, (cl_program, cl_program_info, size_t, void*, size_t*))                         \
  X(clGetProgramBuildInfo, cl_int,                                                                           \
    (cl_program, cl_device_id, cl_program_build_info, size_t, void*, size_t*))                               \
  X(clCreateKernel, cl_kernel, (cl_program, const char*, cl_int*))                                           \
  X(clCreateKernelsInProgram, cl_int, (cl_program, cl_uint, cl_kernel*, cl_uint*))                           \
  X(clRetainKernel, cl_int, (cl_kernel))                                                                     \
  X(clReleaseKernel, cl_int, (cl_kernel))                                                                    \
  X(clSetKernelArg, cl_int, (cl_kernel, cl_uint, size_t, const void*))                                       \
  X(clGetKernelInfo, cl_int, (cl_kernel, cl_kernel_info, size_t, void*, size_t*))                            \
  X(clGetKernelWorkGroupInfo, cl_int,                                                                        \
    (cl_kernel, cl_device_id, cl_kernel_work_group_info, size_t, void*, size_t*))                            \
  X(clWaitForEvents, cl_int, (cl_uint, const cl_event*))                                                     \
  X(clGetEventInfo, cl_int, (cl_event, cl_event_info, size_t, void*, size_t*))                               \
  X(clRetainEvent, cl_int, (cl_event))                                                                       \
  X(clReleaseEvent, cl_int, (cl_event))                                                                      \
  X(clGetEventProfilingInfo, cl_int, (cl_event, cl_profiling_info, size_t, void*, size_t*))                  \
  X(clFlush, cl_int, (cl_command_queue))                                                                     \
  X(clFinish, cl_int, (cl_command_queue))                                                                    \
  X(clEnqueueReadBuffer, cl_int,                                                                             \
    (cl_command_queue, cl_mem, cl_bool, size_t, size_t, void*, cl_uint, const cl_event*, cl_event*))         \
  X(clEnqueueWriteBuffer, cl_int,                                                                            \
    (cl_command_queue, cl_mem, cl_bool, size_t, size_t, const void*, cl_uint, const cl_event*, cl_event*))   \
  X(clEnqueueCopyBuffer, cl_int,                                                                             \
    (cl_command_queue, cl_mem, cl_mem, size_t, size_t, size_t, cl_uint, const cl_event*, cl_event*))         \
  X(clEnqueueReadImage, cl_int,                                                                              \
    (cl_command_queue, cl_mem, cl_bool, const size_t*, const size_t*, size_t, size_t, void*, cl_uint,        \
     const cl_event*, cl_event*))                                                                            \
  X(clEnqueueWriteImage, cl_int,                                                                             \
    (cl_command_queue, cl_mem, cl_bool, const size_t*, const size_t*, size_t, size_t, const void*, cl_uint,  \
     const cl_event*, cl_event*))                                                                            \
  X(clEnqueueCopyImage, cl_int,                                                                              \
    (cl_command_queue, cl_mem, cl_mem, const size_t*, const size_t*, const size_t*, cl_uint,                 \
     const cl_event*, cl_event*))                                                                            \
  X(clEnqueueCopyImageToBuffer, cl_int,                                                                      \
    (cl_command_queue, cl_mem, cl_mem, const size_t*, const size_t*, size_t, cl_uint, const cl_event*,       \
     cl_event*))                                                                                             \
  X(clEnqueueCopyBufferToImage, cl_int,                                                                      \
    (cl_command_queue, cl_mem, cl_mem, size_t, const size_t*, const size_t*, cl_uint, const cl_event*,       \
     cl_event*))                                                                                             \
  X(clEnqueueMapBuffer, void*,                                                                               \
    (cl_command_queue, cl_mem, cl_bool, cl_map_flags, size_t, size_t, cl_uint, const cl_event*, cl_event*,   \
     cl_int*))                                                                                               \
  X(clEnqueueMapImage, void*,                                                                                \
    (cl_command_queue, cl_mem, cl_bool, cl_map_flags, const size_t*, const size_t*, size_t*, size_t*,        \
     cl_uint, const cl_event*, cl_event*, cl_int*))                                                          \
  X(clEnqueueUnmapMemObject, cl_int, (cl_command_queue, cl_mem, void*, cl_uint, const cl_event*, cl_event*)) \
  X(clEnqueueNDRangeKernel, cl_int,                                                                          \
    (cl_command_queue, cl_kernel, cl_uint, const size_t*, const size_t*, const size_t*, cl_uint,             \
     const cl_event*, cl_event*))                                                                            \
  X(clEnqueueTask, cl_int, (cl_command_queue, cl_kernel, cl_uint, const cl_event*, cl_event*))               \
  X(clEnqueueNativeKernel, cl_int,                                                                           \
    (cl_command_queue, void(CL_CALLBACK*)(void*), void*, size_t, cl_uint, const cl_mem*, const void**,       \
     cl_uint, const cl_event*, cl_event*))                                                                   \
  X(clEnqueueMarker, cl_int, (cl_command_queue, cl_event*))                                                  \
  X(clEnqueueWaitForEvents, cl_int, (cl_command_queue, cl_uint, const cl_event*))                            \
  X(clEnqueueBarrier, cl_int, (cl_command_queue))                                                            \
  X(clCreateFromGLBuffer, cl_mem, (cl_context, cl_mem_flags, cl_GLuint, cl_int*))                            \
  X(clCreateFromGLTexture2D, cl_mem, (cl_context, cl_mem_flags, cl_GLenum, cl_GLint, cl_GLuint, cl_int*))    \
  X(clCreateFromGLTexture3D, cl_mem, (cl_context, cl_mem_flags, cl_GLenum, cl_GLint, cl_GLuint, cl_int*))    \
  X(clCreateFromGLRenderbuffer, cl_mem, (cl_context, cl_mem_flags, cl_GLuint, cl_int*))                      \
  X(clGetGLObjectInfo, cl_int, (cl_mem, cl_gl_object_type*, cl_GLuint*))                                     \
  X(clGetGLTextureInfo, cl_int, (cl_mem, cl_gl_texture_info, size_t, void*, size_t*))                        \
  X(clEnqueueAcquireGLObjects, cl_int,                                                                       \
    (cl_command_queue, cl_uint, const cl_mem*, cl_uint, const cl_event*, cl_event*))                         \
  X(clEnqueueReleaseGLObjects, cl_int,                                                                       \
    (cl_command_queue, cl_uint, const cl_mem*, cl_uint, const cl_event*, cl_event*))                         \
  X(clGetExtensionFunctionAddress, void*, (const char*))

// These eight entries take slots 74 to 81, counted from 0, right after the 74 of version 1.0.
// ExtensionManager::create loads them when the first platform reports 1.1 or later; otherwise they
// stay null until init_CL_VERSION_1_1 is called, so a caller has to allow for a null slot even
// though the manager exists. In the three Rect functions the pointers to size_t are two origins
// and the region, and the four size_t values are a row and a slice pitch for each side. The
// callback types carry CL_CALLBACK because the runtime calls them with that convention.
#define VEXA_OCL_ENTRIES_CL_VERSION_1_1(X)                                                                   \
  X(clCreateSubBuffer, cl_mem, (cl_mem, cl_mem_flags, cl_uint, const void*, cl_int*))                        \
  X(clSetMemObjectDestructorCallback, cl_int, (cl_mem, void(CL_CALLBACK*)(cl_mem, void*), void*))            \
  X(clCreateUserEvent, cl_event, (cl_context, cl_int*))                                                      \
  X(clSetUserEventStatus, cl_int, (cl_event, cl_int))                                                        \
  X(clSetEventCallback, cl_int, (cl_event, cl_int, void(CL_CALLBACK*)(cl_event, cl_int, void*), void*))      \
  X(clEnqueueReadBufferRect, cl_int,                                                                         \
    (cl_command_queue, cl_mem, cl_bool, const size_t*, const size_t*, const size_t*, size_t, size_t, size_t, \
     size_t, void*, cl_uint, const cl_event*, cl_event*))                                                    \
  X(clEnqueueWriteBufferRect, cl_int,                                                                        \
    (cl_command_queue, cl_mem, cl_bool, const size_t*, const size_t*, const size_t*, size_t, size_t, size_t, \
     size_t, const void*, cl_uint, const cl_event*, cl_event*))                                              \
  X(clEnqueueCopyBufferRect, cl_int,                                                                         \
    (cl_command_queue, cl_mem, cl_mem, const size_t*, const size_t*, const size_t*, size_t, size_t, size_t,  \
     size_t, cl_uint, const cl_event*, cl_event*))

// Slots 82 to 84. ExtensionManager::create does not load this group; it is filled by initializeCL
// with EXTENSION_EXT_DEVICE_FISSION or by init_cl_ext_device_fission. If one of the three is
// missing, the loader returns false but the ones it found stay set, so false does not mean that
// the group is empty; zeroSymbolsForExtensionCL with the same id clears it. The partition
// properties are spelled as const cl_ulong*, the plain type behind the Khronos typedef, which
// keeps the list usable with headers that lack the extension's own types.
#define VEXA_OCL_ENTRIES_cl_ext_device_fission(X) \
  X(clReleaseDeviceEXT, cl_int, (cl_device_id))   \
  X(clRetainDeviceEXT, cl_int, (cl_device_id))    \
  X(clCreateSubDevicesEXT, cl_int, (cl_device_id, const cl_ulong*, cl_uint, cl_device_id*, cl_uint*))

// Slot 85, filled on request like the device fission group. The suffix after VEXA_OCL_ENTRIES_
// must match the name in VEXA_OCL_EXTENSIONS letter for letter, because the loader macros paste
// that name to find the list; a mismatch does not compile. The cl_bitfield parameter holds the
// migration flags, written as the base type for the same reason as the partition properties above.
// The last three parameters are the usual tail of an enqueue call: number of events to wait for,
// their list, and the event returned.
#define VEXA_OCL_ENTRIES_cl_ext_migrate_memobject(X) \
  X(clEnqueueMigrateMemObjectEXT, cl_int,            \
    (cl_command_queue, cl_uint, const cl_mem*, cl_bitfield, cl_uint, const cl_event*, cl_event*))

// Slot 86. The function makes an OpenCL event from an OpenGL fence sync object, so that commands
// can wait for OpenGL work through an ordinary event list. Unlike most entries it returns the new
// object and reports its status through the trailing cl_int*, as the clCreate functions of version
// 1.0 do, so a caller has to look at that status and not at a return code. With a single entry,
// the loader's result says exactly whether this slot is filled.
#define VEXA_OCL_ENTRIES_cl_khr_gl_event(X) \
  X(clCreateEventFromGLsyncKHR, cl_event, (cl_context, cl_GLsync, cl_int*))

// Slot 87. This group holds just the query for the devices that belong to an OpenGL context. The
// eight functions that share buffers, textures and renderbuffers, from clCreateFromGLBuffer to
// clEnqueueReleaseGLObjects, are in the 1.0 list instead. The difference matters on failure: a
// library without one of those eight makes the ExtensionManager constructor throw, while a library
// without clGetGLContextInfoKHR makes init_cl_khr_gl_sharing return false and leaves the rest of
// the table usable.
#define VEXA_OCL_ENTRIES_cl_khr_gl_sharing(X) \
  X(clGetGLContextInfoKHR, cl_int, (const cl_context_properties*, cl_uint, size_t, void*, size_t*))

// Slot 88, the last named one, directly before the spare slots. It has the same parameters as
// clGetPlatformIDs, and it is the function through which an installable client driver lists its
// platforms to the ICD loader. The manager's own platform queries go through clGetPlatformIDs, so
// this slot may stay null without affecting creation.
#define VEXA_OCL_ENTRIES_cl_khr_icd(X) X(clIcdGetPlatformIDsKHR, cl_int, (cl_uint, cl_platform_id*, cl_uint*))

// The order of the groups here, together with the order inside each list, fixes the position of
// every slot, so moving a line changes the layout for any code compiled against the earlier one.
// The extensions defined with VEXA_OCL_DEFINE_EMPTY_GROUP, such as cl_khr_fp64, have no list and
// do not appear. A new group with functions needs its list added here at the end, an id in
// VEXA_OCL_EXTENSIONS and in Enum::Extension, a VEXA_OCL_DEFINE_GROUP line, and as many spare
// slots fewer as it has functions.
#define VEXA_OCL_ALL_ENTRIES(X)                                                          \
  VEXA_OCL_ENTRIES_CL_VERSION_1_0(X)                                                     \
  VEXA_OCL_ENTRIES_CL_VERSION_1_1(X)                                                     \
  VEXA_OCL_ENTRIES_cl_ext_device_fission(X) VEXA_OCL_ENTRIES_cl_ext_migrate_memobject(X) \
      VEXA_OCL_ENTRIES_cl_khr_gl_event(X) VEXA_OCL_ENTRIES_cl_khr_gl_sharing(X)          \
          VEXA_OCL_ENTRIES_cl_khr_icd(X)

namespace Vexa {
namespace OCL {

// 94 slots: 89 named functions and five spare slots that stay null.
struct FunctionTable {
// Turns one list line into a member holding a typed function pointer. X(clFlush, cl_int,
// (cl_command_queue)) becomes cl_int(CL_API_CALL* clFlush)(cl_command_queue) = nullptr. The
// parentheses around the parameters are part of the argument: they shield the commas inside, so
// each X receives exactly three arguments, and they then serve as the parameter list of the
// declaration. CL_API_CALL has to be there because on 32-bit Windows the runtime uses __stdcall,
// and a pointer without it would leave the stack unbalanced after a call.
#define VEXA_OCL_DECLARE_ENTRY(name, result, parameters) result(CL_API_CALL* name) parameters = nullptr;
  // Expands to 89 members, each named after its function, so table().clFlush(queue) reads like a
  // direct call. The loaders take the pointer type from these members, which makes the prototypes
  // in the lists the one place where a signature is given; a wrong one there would compile and
  // fail when called. The initialisers make a new table all null, so a slot that no loader has
  // touched can be told from a loaded one.
  VEXA_OCL_ALL_ENTRIES(VEXA_OCL_DECLARE_ENTRY)
#undef VEXA_OCL_DECLARE_ENTRY
  void* reserved_[5] = {};
};

// The sum is 74 + 8 + 3 + 1 + 1 + 1 + 1 = 89 named slots plus 5 spare, which is 752 bytes with
// 8-byte pointers and 376 with 4-byte ones. An added function should take its place from
// reserved_: one more entry goes with reserved_[4], and the size holds. Because reserved_ comes
// last, a function appended after clIcdGetPlatformIDsKHR leaves the earlier slots where they were.
// The check sees the total size alone; two swapped entries or one inserted in the middle still
// pass it, although they move slots.
static_assert(sizeof(FunctionTable) == 94 * sizeof(void*), "the table keeps 94 slots");

}  // namespace OCL
}  // namespace Vexa
