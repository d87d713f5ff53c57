// OpenCL contexts: the property list, creation for devices or a device kind, and the queries.
#include "vexa_ocl/ContextOCL.h"

#include "vexa_ocl/OCLCommon.h"

namespace Vexa {
namespace OCL {

namespace {
constexpr const char* kFile = VEXA_SOURCE_FILE;
constexpr int kLineFromType = 55;
constexpr int kLineCreate = 88;
constexpr int kLineDevicesSize = 101;
constexpr int kLineDevicesList = 105;
constexpr int kLinePropertiesSize = 116;
constexpr int kLinePropertiesList = 120;
constexpr int kLineNoPlatform = 133;

template <class H>
cl_context_properties Bits(H handle) {
  return reinterpret_cast<cl_context_properties>(handle);
}
}  // namespace

ContextProperties::ContextProperties(const Platform& platform)
    : platform_(platform), sharedRenderContext_(nullptr), displayContext_(nullptr) {}

std::vector<cl_context_properties> ContextProperties::properties() const {
  std::vector<cl_context_properties> list;
  buildContextPropertiesList(list);
  return list;
}

void ContextProperties::buildContextPropertiesList(std::vector<cl_context_properties>& list) const {
  list.push_back(CL_CONTEXT_PLATFORM);
  list.push_back(Bits(platform_.handle()));
  if (sharedRenderContext_) {
    list.push_back(CL_WGL_HDC_KHR);
    list.push_back(Bits(displayContext_));
    list.push_back(CL_GL_CONTEXT_KHR);
    list.push_back(Bits(sharedRenderContext_));
  }
  list.push_back(0);
}

Context::Context(const ContextProperties& properties, const std::vector<Device>& devices,
                 const NotifyCallback& callback) {
  initialize(properties, devices, callback);
}

Context::Context(const ContextProperties& properties, const Device& device, const NotifyCallback& callback) {
  initialize(properties, std::vector<Device>(1, device), callback);
}

Context::Context(const ContextProperties& properties, Device::Type type, const NotifyCallback& callback) {
  const std::vector<cl_context_properties> list = properties.properties();
  const FunctionTable& t = detail::Table(kFile, kLineFromType);
  cl_int status = CL_SUCCESS;
  // A handle returned with a failure is released by the base when the constructor throws.
  adopt(VEXA_OCL_ENTRY(t, clCreateContextFromType)(
      list.data(), static_cast<cl_device_type>(static_cast<unsigned int>(type)), callback.pf_notify(),
      callback.user_data(), &status));
  detail::Check(status, kFile, kLineFromType);
}

void Context::initialize(const ContextProperties& properties, const std::vector<Device>& devices,
                         const NotifyCallback& callback) {
  const std::vector<cl_context_properties> list = properties.properties();
  const std::vector<cl_device_id> ids = detail::Handles(devices);
  const FunctionTable& t = detail::Table(kFile, kLineCreate);
  cl_int status = CL_SUCCESS;
  adopt(VEXA_OCL_ENTRY(t, clCreateContext)(list.data(), static_cast<cl_uint>(ids.size()),
                                           ids.empty() ? nullptr : ids.data(), callback.pf_notify(),
                                           callback.user_data(), &status));
  detail::Check(status, kFile, kLineCreate);
}

std::vector<Device> Context::devices() const {
  const FunctionTable& t = detail::Table(kFile, kLineDevicesSize);
  size_t size = 0;
  detail::Check(VEXA_OCL_ENTRY(t, clGetContextInfo)(handle(), CL_CONTEXT_DEVICES, 0, nullptr, &size), kFile,
                kLineDevicesSize);
  std::vector<cl_device_id> ids(size / sizeof(cl_device_id), nullptr);
  if (!ids.empty())
    detail::Check(VEXA_OCL_ENTRY(t, clGetContextInfo)(handle(), CL_CONTEXT_DEVICES,
                                                      ids.size() * sizeof(cl_device_id), ids.data(), nullptr),
                  kFile, kLineDevicesList);
  return std::vector<Device>(ids.begin(), ids.end());
}

Platform Context::platform() const {
  const FunctionTable& t = detail::Table(kFile, kLinePropertiesSize);
  size_t size = 0;
  detail::Check(VEXA_OCL_ENTRY(t, clGetContextInfo)(handle(), CL_CONTEXT_PROPERTIES, 0, nullptr, &size),
                kFile, kLinePropertiesSize);
  std::vector<cl_context_properties> list(size / sizeof(cl_context_properties), 0);
  if (!list.empty())
    detail::Check(VEXA_OCL_ENTRY(t, clGetContextInfo)(handle(), CL_CONTEXT_PROPERTIES,
                                                      list.size() * sizeof(cl_context_properties),
                                                      list.data(), nullptr),
                  kFile, kLinePropertiesList);
  for (size_t i = 0; i + 1 < list.size(); i += 2)
    if (list[i] == CL_CONTEXT_PLATFORM) return Platform(reinterpret_cast<cl_platform_id>(list[i + 1]));
  detail::ThrowInternal(kFile, kLineNoPlatform, "NULL");
}

}  // namespace OCL
}  // namespace Vexa
