// The single owner of the OpenCL entry-point table: resolves the entries from the loaded runtime,
// knows the versions and extensions by name, and splits extension strings.
#pragma once

#include <string>
#include <vector>

#include "core/VexaExport.h"
#include "core/Win32Handles.h"
#include "vexa_ocl/FunctionTableOCL.h"

// The versions and extensions the manager knows: id, then the name as the runtime spells it.
// clang-format off
#define VEXA_OCL_EXTENSIONS(X)         \
  X(0, CL_VERSION_1_0)                 \
  X(1, CL_VERSION_1_1)                 \
  X(2, cl_amd_device_attribute_query)  \
  X(3, cl_amd_fp64)                    \
  X(4, cl_amd_media_ops)               \
  X(5, cl_ext_device_fission)          \
  X(6, cl_ext_migrate_memobject)       \
  X(7, cl_khr_fp16)                    \
  X(8, cl_khr_fp64)                    \
  X(9, cl_khr_gl_event)                \
  X(10, cl_khr_gl_sharing)             \
  X(11, cl_khr_icd)                    \
  X(12, cl_nv_device_attribute_query)
// clang-format on

namespace Vexa {
namespace OCL {

namespace Enum {
enum Extension : int {
  EXTENSION_CL_VERSION_1_0 = 0,
  EXTENSION_CL_VERSION_1_1 = 1,
  EXTENSION_AMD_DEVICE_ATTRIBUTE_QUERY = 2,
  EXTENSION_AMD_FP64 = 3,
  EXTENSION_AMD_MEDIA_OPS = 4,
  EXTENSION_EXT_DEVICE_FISSION = 5,
  EXTENSION_EXT_MIGRATE_MEMOBJECT = 6,
  EXTENSION_KHR_FP16 = 7,
  EXTENSION_KHR_FP64 = 8,
  EXTENSION_KHR_GL_EVENT = 9,
  EXTENSION_KHR_GL_SHARING = 10,
  EXTENSION_KHR_ICD = 11,
  EXTENSION_NV_DEVICE_ATTRIBUTE_QUERY = 12,
  EXTENSION_UNKNOWN = 16
};
}  // namespace Enum

class Library;

// Created by Library initialisation and destroyed by its termination; no lock of its own. Every
// wrapper reaches OpenCL as ExtensionManager::instance()->table().clXxx, anew at each call.
class VEXA_EXPORT ExtensionManager {
 public:
  ~ExtensionManager();
  ExtensionManager(const ExtensionManager&) = delete;
  ExtensionManager& operator=(const ExtensionManager&) = delete;

  static void destroy();
  static ExtensionManager* instance() { return extMgrInstance_; }

  // Throws InternalException "table_ != 0" when there is no table.
  const FunctionTable& table() const;

  // Loaders: look every entry of the group up anew; true when all were found.
#define VEXA_OCL_DECLARE_LOADERS(id, name) \
  bool init_##name();                      \
  bool zero_##name();
  VEXA_OCL_EXTENSIONS(VEXA_OCL_DECLARE_LOADERS)
#undef VEXA_OCL_DECLARE_LOADERS

  bool initializeCL(Enum::Extension extension);
  // The zero operations empty the entries of their group; false only for an unknown id.
  bool zeroSymbolsForExtensionCL(Enum::Extension extension);
  void zeroAllSymbolsCL();

  Enum::Extension nameToExtensionEnum(const char* name) const;
  Enum::Extension nameToExtensionEnum(const std::string& name) const;
  static std::string ExtensionEnumToString(Enum::Extension extension);

 private:
  friend class Library;

  explicit ExtensionManager(HINSTANCE library);
  // Registers the manager and loads the 1.0 entries and, by the first platform's version, the 1.1
  // ones. On any failure nothing stays registered.
  static ExtensionManager* create(HINSTANCE library);

  HINSTANCE library_;
  FunctionTable* table_;

  static ExtensionManager* extMgrInstance_;
};

// Appends every name of a blank- or tab-separated list to names (which is not cleared).
VEXA_EXPORT void TokenizeExtensionString(const std::string& text, std::vector<std::string>& names);

}  // namespace OCL
}  // namespace Vexa
