// OpenCL samplers: created from the library's addressing and filter modes, which they read back.
#pragma once

#include "core/VexaExport.h"
#include "vexa_ocl/ContextOCL.h"
#include "vexa_ocl/OpenCLObjectWrapper.h"

namespace Vexa {
namespace OCL {

class VEXA_EXPORT Sampler : public OpenCLObjectWrapper<cl_sampler> {
 public:
  enum SamplerAddressingMode : int {
    ADDRESS_NONE = 0,
    ADDRESS_REPEAT = 1,
    ADDRESS_CLAMP = 2,
    ADDRESS_CLAMP_TO_EDGE = 3
  };
  enum SamplerFilterMode : int { FILTER_NEAREST = 0, FILTER_LINEAR = 1 };

  // Throws InternalException for a mode outside the enumerations (before any runtime call) and
  // ExceptionOCL when the runtime refuses.
  Sampler(const Context& context, bool normalizedCoordinates, SamplerAddressingMode addressing,
          SamplerFilterMode filter);
  Sampler(const Sampler& other) = default;
  Sampler& operator=(const Sampler& other) = default;
  ~Sampler() = default;

  // The sampler's context, as the runtime reports it, holding a reference of its own.
  Context context() const;
  SamplerAddressingMode addressingMode() const;
  SamplerFilterMode filterMode() const;
  bool usesNormalizedCoordinates() const;

 protected:
  static cl_uint OpenCLAddressingMode(SamplerAddressingMode mode);
  static cl_uint OpenCLFilterMode(SamplerFilterMode mode);
  static SamplerAddressingMode OCLAddressingMode(cl_uint mode);
  static SamplerFilterMode OCLFilterMode(cl_uint mode);
};

}  // namespace OCL
}  // namespace Vexa
