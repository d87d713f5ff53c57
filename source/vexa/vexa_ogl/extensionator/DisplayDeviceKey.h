// The name of a display device: an output, the adapter that drives it and the adapter's ids.
#pragma once

#include <string>

#include "core/VexaExport.h"

namespace Vexa::OGL {

// Strings in UTF-8. Extension managers are found by adapter: the vendor id and the device id
// together, so that adapters of one model share a manager while two vendors' adapters that
// happen to carry the same device id do not.
class VEXA_EXPORT DisplayDeviceKey {
 public:
  DisplayDeviceKey();
  DisplayDeviceKey(const std::string& displayDeviceName, const std::string& adapterDescription,
                   const std::string& adapterDeviceId);
  DisplayDeviceKey(const std::string& displayDeviceName, const std::string& adapterDescription,
                   const std::string& adapterDeviceId, const std::string& adapterVendorId);
  DisplayDeviceKey(const DisplayDeviceKey& other);
  DisplayDeviceKey& operator=(const DisplayDeviceKey& other);
  ~DisplayDeviceKey();

  // The text the registries know the adapter by: vendor id, ":", device id.
  std::string adapterKey() const;

  std::string displayDeviceName;
  std::string adapterDescription;
  std::string adapterDeviceId;  // decimal
  std::string adapterVendorId;  // decimal; empty when the key was made without it
};

}  // namespace Vexa::OGL
