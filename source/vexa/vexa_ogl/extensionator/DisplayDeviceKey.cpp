// The display-device key.
#include "vexa_ogl/extensionator/DisplayDeviceKey.h"

namespace Vexa::OGL {

// Holds four plain strings, copied member by member, and joins the two ids into the text by which
// adapters are told apart.
DisplayDeviceKey::DisplayDeviceKey() = default;

// Leaves the vendor id empty, so adapterKey() then starts with the colon: device id 345 gives
// ":345".
DisplayDeviceKey::DisplayDeviceKey(const std::string& name, const std::string& description,
                                   const std::string& deviceId)
    : displayDeviceName(name), adapterDescription(description), adapterDeviceId(deviceId) {}

DisplayDeviceKey::DisplayDeviceKey(const std::string& name, const std::string& description,
                                   const std::string& deviceId, const std::string& vendorId)
    : displayDeviceName(name),
      adapterDescription(description),
      adapterDeviceId(deviceId),
      adapterVendorId(vendorId) {}

DisplayDeviceKey::DisplayDeviceKey(const DisplayDeviceKey& other) = default;

DisplayDeviceKey& DisplayDeviceKey::operator=(const DisplayDeviceKey& other) {
  if (this != &other) {
    displayDeviceName = other.displayDeviceName;
    adapterDescription = other.adapterDescription;
    adapterDeviceId = other.adapterDeviceId;
    adapterVendorId = other.adapterVendorId;
  }
  return *this;
}

DisplayDeviceKey::~DisplayDeviceKey() = default;

// Vendor 12 and device 345 give "12:345". The device name and the description take no part, so two
// outputs of one adapter give the same text.
std::string DisplayDeviceKey::adapterKey() const { return adapterVendorId + ":" + adapterDeviceId; }

}  // namespace Vexa::OGL
