// OpenCL devices: their texts, and typed queries checked against the registered value type of
// each property before the runtime is asked.
#pragma once

#include <string>

#include "core/InternalCheck.h"
#include "core/InternalException.h"
#include "core/VexaExport.h"
#include "vexa_ocl/DeviceProperty.h"
#include "vexa_ocl/ExtensionManagerOCL.h"
#include "vexa_ocl/OpenCLObjectWrapper.h"

namespace Vexa {
namespace OCL {

namespace Enum {
enum Profile : int;
}  // namespace Enum
class Platform;

// A device handle; copies share it and never reach the runtime.
class VEXA_EXPORT Device : public OpenCLObjectWrapper<cl_device_id> {
 public:
  enum Type : unsigned int {
    TYPE_DEFAULT = 1,
    TYPE_CPU = 2,
    TYPE_GPU = 4,
    TYPE_ACCELERATOR = 8,
    TYPE_ALL = 0xFFFFFFFFu
  };

  explicit Device(cl_device_id id = nullptr) : OpenCLObjectWrapper<cl_device_id>(id) {}
  Device(const Device& other) = default;
  Device& operator=(const Device& other) = default;
  ~Device() = default;

  Enum::Profile profile() const;
  Platform platform() const;
  Type type() const;
  std::string name() const;
  std::string vendor() const;
  std::string extensions() const;
  bool supportsImages() const;
  // Whether the extension's name is one of the whole names in extensions().
  bool isSupported(Enum::Extension extension) const;

  // The property's value as T. Throws InternalException when T is not the registered type of the
  // property (before any runtime call), ExceptionOCL when the runtime fails.
  template <class T>
  T getInfo(Enum::DeviceProperty property) const {
    const std::string property_typename = Enum::GetPropertyTypeName(property);
    const std::string type_name = Enum::GetTypeName<T>();
    if (property_typename != type_name)
      throw Vexa::InternalException(VEXA_SOURCE_FILE, kLineTypeCheck, "property_typename == type_name");
    T value{};
    getInfoImpl(property, sizeof(T), &value, nullptr);
    return value;
  }

 private:
  static constexpr int kLineTypeCheck = 122;

  void getInfoImpl(Enum::DeviceProperty property, size_t size, void* value, size_t* sizeReturned) const;
  std::string getStringInfo(Enum::DeviceProperty property) const;
};

}  // namespace OCL
}  // namespace Vexa
