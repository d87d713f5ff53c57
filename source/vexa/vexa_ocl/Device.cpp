// OpenCL devices: the runtime query, texts and the typed queries used by the public members.
#include "vexa_ocl/Device.h"

#include "vexa_ocl/OCLCommon.h"
#include "vexa_ocl/Platform.h"

namespace Vexa {
namespace OCL {

namespace {
constexpr const char* kFile = VEXA_SOURCE_FILE;
constexpr int kLineNullHandle = 40;
constexpr int kLineQuery = 42;
constexpr int kLineTextType = 48;
}  // namespace

void Device::getInfoImpl(Enum::DeviceProperty property, size_t size, void* value,
                         size_t* sizeReturned) const {
  if (!id()) detail::ThrowInternal(kFile, kLineNullHandle, "id() != 0");
  const FunctionTable& t = detail::Table(kFile, kLineQuery);
  detail::Check(VEXA_OCL_ENTRY(t, clGetDeviceInfo)(id(), property, size, value, sizeReturned), kFile,
                kLineQuery);
}

std::string Device::getStringInfo(Enum::DeviceProperty property) const {
  if (Enum::GetPropertyTypeName(property) != Enum::GetTypeName<char*>())
    detail::ThrowInternal(kFile, kLineTextType,
                          "GetPropertyTypeName(property) == Enum::GetTypeName<char*>()");
  size_t size = 0;
  getInfoImpl(property, 0, nullptr, &size);
  if (size == 0) return std::string();
  std::string text(size, '\0');
  getInfoImpl(property, size, text.data(), nullptr);
  // The text ends at its first NUL: some runtimes pad their answers.
  return std::string(text.c_str());
}

Enum::Profile Device::profile() const { return detail::ProfileOfText(getStringInfo(Enum::DEVICE_PROFILE)); }

Platform Device::platform() const { return Platform(getInfo<cl_platform_id>(Enum::DEVICE_PLATFORM)); }

Device::Type Device::type() const {
  return static_cast<Type>(static_cast<unsigned int>(getInfo<cl_ulong>(Enum::DEVICE_TYPE)));
}

std::string Device::name() const { return getStringInfo(Enum::DEVICE_NAME); }
std::string Device::vendor() const { return getStringInfo(Enum::DEVICE_VENDOR); }
std::string Device::extensions() const { return getStringInfo(Enum::DEVICE_EXTENSIONS); }

bool Device::supportsImages() const { return getInfo<cl_bool>(Enum::DEVICE_IMAGE_SUPPORT) != 0; }

bool Device::isSupported(Enum::Extension extension) const {
  return detail::HasExtension(extensions(), extension);
}

}  // namespace OCL
}  // namespace Vexa
