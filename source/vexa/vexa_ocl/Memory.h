// The base of OpenCL memory objects: one cl_mem handle, the access enumeration and memory queries.
#pragma once

#include <concepts>

#include "core/VexaExport.h"
#include "vexa_ocl/OpenCLObjectWrapper.h"

namespace Vexa {
namespace OCL {

namespace detail {
// What the OpenCL layer reads of an OpenGL object of the object layer: its name and, for textures,
// its target.
template <class G>
concept GLObject = requires(const G& object) {
  { object.objectID() } -> std::convertible_to<unsigned int>;
};
template <class G>
concept GLTexture = GLObject<G> && requires(const G& object) {
  { object.target() } -> std::convertible_to<unsigned int>;
};
}  // namespace detail

class VEXA_EXPORT Memory : public OpenCLObjectWrapper<cl_mem> {
 public:
  // How kernels may use the object.
  enum MemoryAccessFlags : int { MEMORY_READ_ONLY = 0, MEMORY_WRITE_ONLY = 1, MEMORY_READ_WRITE = 2 };
  enum MemoryInfo : int {
    MEMORY_INFO_TYPE = 0,
    MEMORY_INFO_FLAGS = 1,
    MEMORY_INFO_SIZE = 2,
    MEMORY_INFO_HOST_PTR = 3,
    MEMORY_INFO_MAP_COUNT = 4,
    MEMORY_INFO_REFERENCE_COUNT = 5,
    MEMORY_INFO_CONTEXT = 6
  };
  enum MemoryObjectType : int {
    MEMORY_OBJECT_BUFFER = 0,
    MEMORY_OBJECT_IMAGE2D = 1,
    MEMORY_OBJECT_IMAGE3D = 2,
    MEMORY_OBJECT_OTHER = 3
  };

  Memory() = default;
  Memory(const Memory& other) = default;
  Memory& operator=(const Memory& other) = default;
  ~Memory() = default;

  // One clGetMemObjectInfo call; throws ExceptionOCL when it fails.
  void getInfo(MemoryInfo info, size_t size, void* value, size_t* sizeReturned) const;
  MemoryObjectType memType() const;

 protected:
  explicit Memory(cl_mem handle) : OpenCLObjectWrapper<cl_mem>(handle) {}

  static cl_mem_flags AccessFlags(MemoryAccessFlags access);
  static cl_uint ConvertMemoryInfo(MemoryInfo info);
  static cl_uint ConvertMemoryObjectType(MemoryObjectType type);
};

}  // namespace OCL
}  // namespace Vexa
