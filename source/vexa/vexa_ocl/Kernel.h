// OpenCL kernels: one kernel of a built program and its arguments.
#pragma once

#include <cstddef>

#include "core/VexaExport.h"
#include "vexa_ocl/OpenCLObjectWrapper.h"

namespace Vexa {
struct float2;
struct float4;
struct int2;
struct int4;
namespace OCL {

class Buffer;
class Image2D;
class Program;

// Copies share the kernel and its arguments; kernels come from Program::kernel and kernels.
class VEXA_EXPORT Kernel : public OpenCLObjectWrapper<cl_kernel> {
 public:
  Kernel(const Kernel& other) = default;
  Kernel& operator=(const Kernel& other) = default;
  ~Kernel() = default;

  // Replaces argument index with size bytes at value; throws ExceptionOCL when refused.
  void setArg(unsigned int index, const void* value, size_t size);
  // For Buffer, Image2D (their handle), float2, float4, int2 and int4 (their components in order).
  template <class T>
  void setArg(unsigned int index, const T& value);

 private:
  friend class Program;
  explicit Kernel(cl_kernel handle) : OpenCLObjectWrapper<cl_kernel>(handle) {}
  Kernel(cl_kernel handle, const add_ref_tag& tag) : OpenCLObjectWrapper<cl_kernel>(handle, tag) {}
};

template <>
VEXA_EXPORT void Kernel::setArg<Buffer>(unsigned int index, const Buffer& value);
template <>
VEXA_EXPORT void Kernel::setArg<Image2D>(unsigned int index, const Image2D& value);
template <>
VEXA_EXPORT void Kernel::setArg<Vexa::float2>(unsigned int index, const Vexa::float2& value);
template <>
VEXA_EXPORT void Kernel::setArg<Vexa::float4>(unsigned int index, const Vexa::float4& value);
template <>
VEXA_EXPORT void Kernel::setArg<Vexa::int2>(unsigned int index, const Vexa::int2& value);
template <>
VEXA_EXPORT void Kernel::setArg<Vexa::int4>(unsigned int index, const Vexa::int4& value);

}  // namespace OCL
}  // namespace Vexa
