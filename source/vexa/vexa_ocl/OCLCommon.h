// Internal helpers of the OpenCL layer: throw-site names, the checked route to the entry-point
// table, status checks and the hooked allocation of long-lived objects.
#pragma once

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/InternalCheck.h"
#include "core/InternalException.h"
#include "core/VexaMemory.h"
#include "vexa_ocl/ExceptionOCL.h"
#include "vexa_ocl/ExtensionManagerOCL.h"

// The named entry of a table, checked; callers define kFile.
#define VEXA_OCL_ENTRY(table, name) (::Vexa::OCL::detail::Entry((table).name, #name, kFile, __LINE__))

namespace Vexa {
namespace OCL {
namespace Enum {
enum Profile : int;
}  // namespace Enum

namespace detail {

// The table of the live manager. Using a wrapper while the layer is not initialised throws
// InternalException instead of reaching through a null manager.
inline const FunctionTable& Table(const char* file, int line) {
  const ExtensionManager* manager = ExtensionManager::instance();
  if (!manager) throw Vexa::InternalException(file, line, "ExtensionManager::instance()");
  return manager->table();
}

// For destructors, which must not throw: null when the layer is gone.
inline const FunctionTable* TableIfPresent() noexcept {
  const ExtensionManager* manager = ExtensionManager::instance();
  if (!manager) return nullptr;
  try {
    return &manager->table();
  } catch (...) {
    return nullptr;
  }
}

[[noreturn]] inline void ThrowStatus(const char* file, int line, cl_int status) {
  throw ExceptionOCL(file, static_cast<unsigned int>(line), "", static_cast<unsigned int>(status));
}

[[noreturn]] inline void ThrowInternal(const char* file, int line, const char* text) {
  throw Vexa::InternalException(file, line, text);
}

// An entry the host emptied (zero operations) throws instead of being called.
template <class Function>
Function Entry(Function function, const char* name, const char* file, int line) {
  if (!function) ThrowInternal(file, line, name);
  return function;
}

inline void Check(cl_int status, const char* file, int line) {
  if (status != CL_SUCCESS) ThrowStatus(file, line, status);
}

// Handles of wrapper values in order, for wait lists and object lists.
template <class W>
std::vector<typename W::handle_type> Handles(const std::vector<W>& objects) {
  std::vector<typename W::handle_type> handles;
  handles.reserve(objects.size());
  for (const W& object : objects) handles.push_back(object.handle());
  return handles;
}

// Whether the extension's name is one of the whole names of an extension list.
bool HasExtension(const std::string& extensions, Enum::Extension extension);
// 1 for "FULL_PROFILE", 2 for "EMBEDDED_PROFILE", 0 for anything else.
Enum::Profile ProfileOfText(const std::string& text);

}  // namespace detail
}  // namespace OCL
}  // namespace Vexa
