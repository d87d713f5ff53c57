// OpenCL contexts: the creation properties (platform, optionally an OpenGL context to share
// with) and the owning context object.
#pragma once

#include <vector>

#include "core/VexaExport.h"
#include "core/Win32Handles.h"
#include "vexa_ocl/Device.h"
#include "vexa_ocl/OpenCLObjectWrapper.h"
#include "vexa_ocl/Platform.h"

namespace Vexa {
namespace OCL {

// The platform, and the WGL rendering context (with its display context) to share objects with.
class VEXA_EXPORT ContextProperties {
 public:
  explicit ContextProperties(const Platform& platform);
  ContextProperties(const ContextProperties& other) = default;
  ContextProperties& operator=(const ContextProperties& other) = default;
  ~ContextProperties() = default;

  const Platform& platform() const { return platform_; }
  void setPlatform(const Platform& platform) { platform_ = platform; }
  const HGLRC& sharedRenderContext() const { return sharedRenderContext_; }
  void setSharedRenderContext(const HGLRC& context) { sharedRenderContext_ = context; }
  HDC displayContext() const { return displayContext_; }
  void setDisplayContext(HDC dc) { displayContext_ = dc; }

  // Key and value pairs ended by 0: the platform, then the display and rendering contexts when a
  // rendering context is set.
  std::vector<cl_context_properties> properties() const;

 private:
  void buildContextPropertiesList(std::vector<cl_context_properties>& list) const;

  Platform platform_;
  HGLRC sharedRenderContext_;
  HDC displayContext_;
};

class VEXA_EXPORT Context : public OpenCLObjectWrapper<cl_context> {
 public:
  // The runtime's notification function and its user data, handed over unchanged.
  class VEXA_EXPORT NotifyCallback {
   public:
    using Function = void (*)(const char* errorInfo, const void* privateInfo, size_t privateSize,
                              void* userData);
    NotifyCallback(Function function = nullptr, void* userData = nullptr)  // NOLINT
        : pf_notify_(function), user_data_(userData) {}
    Function pf_notify() const { return pf_notify_; }
    void* user_data() const { return user_data_; }

   private:
    Function pf_notify_;
    void* user_data_;
  };

  // Each throws ExceptionOCL when the runtime refuses; no runtime object survives a failure.
  Context(const ContextProperties& properties, const std::vector<Device>& devices,
          const NotifyCallback& callback = NotifyCallback());
  Context(const ContextProperties& properties, const Device& device,
          const NotifyCallback& callback = NotifyCallback());
  Context(const ContextProperties& properties, Device::Type type,
          const NotifyCallback& callback = NotifyCallback());
  Context(const Context& other) = default;
  Context& operator=(const Context& other) = default;
  ~Context() = default;

  std::vector<Device> devices() const;
  Platform platform() const;

 protected:
  // Creation for a device list; stores the handle without releasing a previous one.
  void initialize(const ContextProperties& properties, const std::vector<Device>& devices,
                  const NotifyCallback& callback);

 private:
  friend class Sampler;
  // Takes a reference of its own on a handle the runtime reported.
  Context(cl_context handle, const add_ref_tag& tag) : OpenCLObjectWrapper<cl_context>(handle, tag) {}
};

}  // namespace OCL
}  // namespace Vexa
