// OpenCL kernels: argument setting, raw and from the library's types.
#include "vexa_ocl/Kernel.h"

#include "core/Vector.h"
#include "vexa_ocl/BufferOCL.h"
#include "vexa_ocl/Image.h"
#include "vexa_ocl/OCLCommon.h"

namespace Vexa {
namespace OCL {

namespace {
// Turns typed values into the pointer and byte count that clSetKernelArg takes. The
// specialisations all end in the raw setArg, which alone reaches the runtime and checks its
// status; vectors pass through SetComponents first.
constexpr const char* kFile = VEXA_SOURCE_FILE;

// The components of a vector, in order, as one argument value.
template <class Component, size_t Count, class Vector>
void SetComponents(Kernel& kernel, unsigned int index, const Vector& value) {
  // Gathering the components in a plain array makes the size exactly Count components, 16 bytes
  // for float4, whatever the layout of Vector. The array can be local because clSetKernelArg
  // copies the value before returning.
  Component components[Count];
  for (size_t i = 0; i < Count; ++i) components[i] = value[i];
  kernel.setArg(index, components, sizeof(components));
}
}  // namespace

void Kernel::setArg(unsigned int index, const void* value, size_t size) {
  detail::Check(VEXA_OCL_ENTRY(detail::Table(kFile, __LINE__), clSetKernelArg)(handle(), index, size, value),
                kFile, __LINE__);
}

template <>
void Kernel::setArg<Buffer>(unsigned int index, const Buffer& value) {
  // The argument is the cl_mem itself, passed by address. The kernel takes no reference, so the
  // buffer must stay alive until the kernel is enqueued.
  setArg(index, &value.handle(), sizeof(cl_mem));
}

template <>
void Kernel::setArg<Image2D>(unsigned int index, const Image2D& value) {
  setArg(index, &value.handle(), sizeof(cl_mem));
}

template <>
void Kernel::setArg<Vexa::float2>(unsigned int index, const Vexa::float2& value) {
  SetComponents<float, 2>(*this, index, value);
}

template <>
void Kernel::setArg<Vexa::float4>(unsigned int index, const Vexa::float4& value) {
  SetComponents<float, 4>(*this, index, value);
}

template <>
void Kernel::setArg<Vexa::int2>(unsigned int index, const Vexa::int2& value) {
  SetComponents<int, 2>(*this, index, value);
}

template <>
void Kernel::setArg<Vexa::int4>(unsigned int index, const Vexa::int4& value) {
  SetComponents<int, 4>(*this, index, value);
}

}  // namespace OCL
}  // namespace Vexa
