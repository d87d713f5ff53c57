// OpenCL platforms: the list of installed platforms, their texts and their devices.
#pragma once

#include <string>
#include <vector>

#include "core/VexaExport.h"
#include "vexa_ocl/Device.h"
#include "vexa_ocl/ExtensionManagerOCL.h"
#include "vexa_ocl/OpenCLObjectWrapper.h"

namespace Vexa {
namespace OCL {

namespace Enum {
enum Profile : int { PROFILE_UNKNOWN = 0, PROFILE_FULL = 1, PROFILE_EMBEDDED = 2 };
}  // namespace Enum

// A platform handle; copies share it and never reach the runtime.
class VEXA_EXPORT Platform : public OpenCLObjectWrapper<cl_platform_id> {
 public:
  explicit Platform(cl_platform_id id = nullptr) : OpenCLObjectWrapper<cl_platform_id>(id) {}
  Platform(const Platform& other) = default;
  Platform& operator=(const Platform& other) = default;
  ~Platform() = default;

  // The texts throw InternalException for a null platform, ExceptionOCL for a failed query.
  Enum::Profile profile() const;
  std::string version() const;
  std::string name() const;
  std::string vendor() const;
  std::string extensions() const;

  // Throws ExceptionOCL, e.g. CL_DEVICE_NOT_FOUND when the platform has no device of that kind.
  std::vector<Device> devices(Device::Type type) const;
  // Whether the extension's name is one of the whole names in extensions().
  bool isSupported(Enum::Extension extension) const;
};

// Every platform the runtime reports, in its order; empty when there is none.
VEXA_EXPORT std::vector<Platform> platforms();
// True when the list is not empty and every device supports the extension.
VEXA_EXPORT bool IsSupported(const std::vector<Device>& devices, Enum::Extension extension);

}  // namespace OCL
}  // namespace Vexa
