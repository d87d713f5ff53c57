// OpenCL buffers: the four ways of creating one.
#include "vexa_ocl/BufferOCL.h"

#include "vexa_ocl/OCLCommon.h"

namespace Vexa {
namespace OCL {

namespace {
// Creates OpenCL buffers by turning constructor arguments into runtime flags and passing them to
// one of two private methods. Both follow the same order: fetch the function table, call the
// runtime, adopt the returned handle, then check the status, which throws on failure.
constexpr const char* kFile = VEXA_SOURCE_FILE;
}  // namespace

Buffer::Buffer(const Context& context, MemoryAccessFlags access, size_t size, void* hostMemory) {
  if (!hostMemory)
    detail::ThrowInternal(kFile, __LINE__, "NULL host memory pointer passed to Buffer constructor.");
  create(context, AccessFlags(access) | CL_MEM_USE_HOST_PTR, size, hostMemory);
}

Buffer::Buffer(const Context& context, MemoryAccessFlags access, bool allocateHost, size_t size) {
  // Without a host block the contents are undefined until something writes to the buffer.
  create(context, AccessFlags(access) | (allocateHost ? CL_MEM_ALLOC_HOST_PTR : 0), size, nullptr);
}

Buffer::Buffer(const Context& context, MemoryAccessFlags access, bool allocateHost, size_t size,
               void* hostMemory) {
  if (!hostMemory)
    detail::ThrowInternal(kFile, __LINE__, "Must allocate host memory passed to Buffer constructor.");
  // The copy and allocate flags may be combined, but OpenCL allows neither together with
  // CL_MEM_USE_HOST_PTR.
  create(context, AccessFlags(access) | CL_MEM_COPY_HOST_PTR | (allocateHost ? CL_MEM_ALLOC_HOST_PTR : 0),
         size, hostMemory);
}

void Buffer::create(const Context& context, cl_mem_flags flags, size_t size, void* hostMemory) {
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  cl_int status = CL_SUCCESS;
  adopt(VEXA_OCL_ENTRY(t, clCreateBuffer)(context.handle(), flags, size, hostMemory, &status));
  detail::Check(status, kFile, __LINE__);
}

void Buffer::createFromGL(const Context& context, MemoryAccessFlags access, cl_GLuint name) {
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  cl_int status = CL_SUCCESS;
  // No size is passed because the runtime takes it from the OpenGL buffer.
  adopt(VEXA_OCL_ENTRY(t, clCreateFromGLBuffer)(context.handle(), AccessFlags(access), name, &status));
  detail::Check(status, kFile, __LINE__);
}

}  // namespace OCL
}  // namespace Vexa
