// OpenCL samplers: mode conversions, creation and queries.
#include "vexa_ocl/Sampler.h"

#include "vexa_ocl/OCLCommon.h"

namespace Vexa {
namespace OCL {

namespace {
// Creates samplers and reads their settings back, translating between the library's mode
// enumerations and the OpenCL constants. Two tables hold the constants: the constructor's
// conversions index them by mode, and the mode getters search them in the other direction after
// Query has fetched the value. The handle belongs to the base class once adopted.
constexpr const char* kFile = VEXA_SOURCE_FILE;

// The position is the enumerator's value, e.g. ADDRESS_CLAMP_TO_EDGE = 3 selects the fourth entry,
// so the order here and in SamplerAddressingMode must change together.
constexpr cl_uint kAddressing[] = {CL_ADDRESS_NONE, CL_ADDRESS_REPEAT, CL_ADDRESS_CLAMP,
                                   CL_ADDRESS_CLAMP_TO_EDGE};
constexpr cl_uint kFilter[] = {CL_FILTER_NEAREST, CL_FILTER_LINEAR};

// Value must have the size the runtime expects for info, such as cl_uint for a mode or cl_context
// for the context.
template <class Value>
Value Query(cl_sampler sampler, cl_sampler_info info) {
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  Value value{};
  detail::Check(VEXA_OCL_ENTRY(t, clGetSamplerInfo)(sampler, info, sizeof(value), &value, nullptr), kFile,
                __LINE__);
  return value;
}
}  // namespace

cl_uint Sampler::OpenCLAddressingMode(SamplerAddressingMode mode) {
  // As unsigned, a negative mode fails the same upper-bound test: -1 becomes 4294967295.
  const auto index = static_cast<unsigned int>(mode);
  if (index >= std::size(kAddressing)) detail::ThrowInternal(kFile, __LINE__, "Unknown OCL addressing mode.");
  return kAddressing[index];
}

cl_uint Sampler::OpenCLFilterMode(SamplerFilterMode mode) {
  const auto index = static_cast<unsigned int>(mode);
  if (index >= std::size(kFilter)) detail::ThrowInternal(kFile, __LINE__, "Unknown OCL filter mode.");
  return kFilter[index];
}

Sampler::SamplerAddressingMode Sampler::OCLAddressingMode(cl_uint mode) {
  for (size_t i = 0; i < std::size(kAddressing); ++i)
    if (kAddressing[i] == mode) return static_cast<SamplerAddressingMode>(i);
  // Reached for a constant the table lacks, such as CL_ADDRESS_MIRRORED_REPEAT.
  detail::ThrowInternal(kFile, __LINE__, "Unknown OpenCL addressing mode.");
}

Sampler::SamplerFilterMode Sampler::OCLFilterMode(cl_uint mode) {
  for (size_t i = 0; i < std::size(kFilter); ++i)
    if (kFilter[i] == mode) return static_cast<SamplerFilterMode>(i);
  detail::ThrowInternal(kFile, __LINE__, "Unknown OpenCL filter mode.");
}

Sampler::Sampler(const Context& context, bool normalizedCoordinates, SamplerAddressingMode addressing,
                 SamplerFilterMode filter) {
  const cl_uint filterMode = OpenCLFilterMode(filter);
  const cl_uint addressingMode = OpenCLAddressingMode(addressing);
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  cl_int status = CL_SUCCESS;
  adopt(VEXA_OCL_ENTRY(t, clCreateSampler)(context.handle(), normalizedCoordinates ? CL_TRUE : CL_FALSE,
                                           addressingMode, filterMode, &status));
  detail::Check(status, kFile, __LINE__);
}

Context Sampler::context() const {
  // The query does not add a reference, yet the returned Context releases one when destroyed, so
  // it must retain its own.
  return Context(Query<cl_context>(handle(), CL_SAMPLER_CONTEXT), add_ref_tag());
}

Sampler::SamplerAddressingMode Sampler::addressingMode() const {
  return OCLAddressingMode(Query<cl_uint>(handle(), CL_SAMPLER_ADDRESSING_MODE));
}

Sampler::SamplerFilterMode Sampler::filterMode() const {
  return OCLFilterMode(Query<cl_uint>(handle(), CL_SAMPLER_FILTER_MODE));
}

bool Sampler::usesNormalizedCoordinates() const {
  return Query<cl_bool>(handle(), CL_SAMPLER_NORMALIZED_COORDS) != 0;
}

}  // namespace OCL
}  // namespace Vexa
