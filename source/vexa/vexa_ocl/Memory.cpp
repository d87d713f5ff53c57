// OpenCL memory objects: flag and query conversions and the memory-object queries.
#include "vexa_ocl/Memory.h"

#include "vexa_ocl/OCLCommon.h"

namespace Vexa {
namespace OCL {

namespace {
// Translates between the library's memory enumerations and OpenCL constants, and queries memory
// objects through the entry-point table. getInfo converts the query code and leaves the result to
// the caller's block, while memType runs its own query and maps the answer back.
constexpr const char* kFile = VEXA_SOURCE_FILE;
}  // namespace

cl_mem_flags Memory::AccessFlags(MemoryAccessFlags access) {
  switch (access) {
    case MEMORY_READ_ONLY:
      return CL_MEM_READ_ONLY;
    case MEMORY_WRITE_ONLY:
      return CL_MEM_WRITE_ONLY;
    case MEMORY_READ_WRITE:
      return CL_MEM_READ_WRITE;
  }
  return 0;
}

cl_uint Memory::ConvertMemoryInfo(MemoryInfo info) {
  const auto index = static_cast<unsigned int>(info);
  // The codes follow the order of the OpenCL constants, so MEMORY_INFO_SIZE, 2, becomes
  // CL_MEM_TYPE + 2, which is CL_MEM_SIZE. The unsigned cast turns negative values into large
  // ones, so they also yield 0, which the runtime refuses as a query.
  return index <= MEMORY_INFO_CONTEXT ? CL_MEM_TYPE + index : 0;
}

cl_uint Memory::ConvertMemoryObjectType(MemoryObjectType type) {
  switch (type) {
    case MEMORY_OBJECT_BUFFER:
      return CL_MEM_OBJECT_BUFFER;
    case MEMORY_OBJECT_IMAGE2D:
      return CL_MEM_OBJECT_IMAGE2D;
    case MEMORY_OBJECT_IMAGE3D:
      return CL_MEM_OBJECT_IMAGE3D;
    default:
      return 0;
  }
}

void Memory::getInfo(MemoryInfo info, size_t size, void* value, size_t* sizeReturned) const {
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  detail::Check(
      VEXA_OCL_ENTRY(t, clGetMemObjectInfo)(handle(), ConvertMemoryInfo(info), size, value, sizeReturned),
      kFile, __LINE__);
}

Memory::MemoryObjectType Memory::memType() const {
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  cl_mem_object_type type = 0;
  size_t size = 0;
  detail::Check(VEXA_OCL_ENTRY(t, clGetMemObjectInfo)(handle(), CL_MEM_TYPE, sizeof(type), &type, &size),
                kFile, __LINE__);
  switch (type) {
    case CL_MEM_OBJECT_BUFFER:
      return MEMORY_OBJECT_BUFFER;
    case CL_MEM_OBJECT_IMAGE2D:
      return MEMORY_OBJECT_IMAGE2D;
    case CL_MEM_OBJECT_IMAGE3D:
      return MEMORY_OBJECT_IMAGE3D;
    // Kinds without an enumerator here, such as image arrays, are reported as other instead of
    // failing.
    default:
      return MEMORY_OBJECT_OTHER;
  }
}

}  // namespace OCL
}  // namespace Vexa
