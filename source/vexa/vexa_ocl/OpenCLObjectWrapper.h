// The base of every OpenCL object class: one handle, adopted or retained, retained on copy and
// released on destruction. Platform and device handles are not reference counted and only copied.
#pragma once

#include "core/VexaExport.h"
#include "vexa_ocl/OpenCLHeaders.h"

namespace Vexa {
namespace OCL {

// Selects the constructor that takes a reference of its own instead of adopting the caller's.
struct add_ref_tag {};

template <class T>
class VEXA_EXPORT OpenCLObjectWrapper {
 public:
  using handle_type = T;

  const T& handle() const { return handle_; }
  const T& id() const { return handle_; }

 protected:
  // Adopts the reference the runtime handed out with the handle.
  OpenCLObjectWrapper(T handle = nullptr) : handle_(handle) {}  // NOLINT: implicit by design
  // Takes a reference of its own.
  OpenCLObjectWrapper(T handle, const add_ref_tag&);
  OpenCLObjectWrapper(const OpenCLObjectWrapper& other);
  OpenCLObjectWrapper& operator=(const OpenCLObjectWrapper& other);
  // Releases the handle; never throws, and does nothing once the layer is gone.
  ~OpenCLObjectWrapper();

  // The runtime's status of one retain or release; 0 for an empty wrapper, a platform or a device.
  int retain() const;
  int release() const;

  // Stores a handle the object now owns, without releasing one it held: for creation steps only.
  void adopt(T handle) { handle_ = handle; }

 private:
  T handle_;
};

// The library instantiates the wrapper for the nine OpenCL handle types, and only for them.

}  // namespace OCL
}  // namespace Vexa
