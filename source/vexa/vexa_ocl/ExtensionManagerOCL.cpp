// The OpenCL entry-point table's manager: creation and registration, the loaders by version and
// extension, names of the known extensions and the extension-string tokenizer.
#include "vexa_ocl/ExtensionManagerOCL.h"

#include <windows.h>

#include <cstring>
#include <string_view>

#include "vexa_ocl/OCLCommon.h"

namespace Vexa {
namespace OCL {

// Fills a table of function pointers from the loaded OpenCL library and keeps it in one registered
// manager. create builds that manager, whose constructor resolves the 1.0 group or throws, then
// queries the platforms through the new table and adds the 1.1 group when the first platform
// reports 1.1 or later. Macros generate a loader and a clearer for each group, and the calls that
// take an extension id dispatch to them. They share one table and take no lock, so create has to
// come before any use of instance(), and destroy after the last one.
ExtensionManager* ExtensionManager::extMgrInstance_ = nullptr;

namespace {

constexpr const char* kFile = VEXA_SOURCE_FILE;
// These values go with kFile to the allocation hooks and to ThrowInternal in place of __LINE__, so
// the reported position stays the same when code is inserted above.
constexpr int kLineNoLibrary = 97;
constexpr int kLineInstanceExists = 98;
constexpr int kLineAllocateManager = 100;
constexpr int kLineNoManager = 101;
constexpr int kLineCountPlatforms = 105;
constexpr int kLineListPlatforms = 109;
constexpr int kLineVersionSize = 117;
constexpr int kLineVersionText = 121;
constexpr int kLineNoPlatform = 129;
constexpr int kLineFreeManager = 143;
constexpr int kLineAllocateTable = 154;
constexpr int kLineMissingEntry = 157;
constexpr int kLineFreeTable = 162;
constexpr int kLineNoTable = 168;

struct PlatformVersion {
  unsigned long long major = 0;
  unsigned long long minor = 0;
};

// Reads "OpenCL <major>.<minor> ...": up to three characters after "OpenCL ". A text too short to
// hold a version, or without digits there, reads as 0.0 rather than failing the whole layer.
PlatformVersion ParsePlatformVersion(const std::string& text) {
  PlatformVersion version;
  // Seven is the length of "OpenCL ". For "OpenCL 1.1 x" the view is "1.1", giving major 1 and
  // minor 1; for "OpenCL 10.1" it is "10.", giving 10 and 0.
  constexpr size_t kStart = 7;
  if (text.size() <= kStart) return version;
  const std::string_view digits = std::string_view(text).substr(kStart, 3);
  size_t i = 0;
  // i is captured by reference, so the second call goes on where the first stopped. Without a
  // digit there, out keeps its 0.
  auto number = [&](unsigned long long& out) {
    while (i < digits.size() && digits[i] >= '0' && digits[i] <= '9') out = out * 10 + (digits[i++] - '0');
  };
  number(version.major);
  if (i < digits.size() && digits[i] == '.') {
    ++i;
    number(version.minor);
  }
  return version;
}

template <class Entry>
bool Resolve(HINSTANCE library, const char* name, Entry& entry) {
  // A name the library does not export stores null, so loading again replaces an old address
  // instead of keeping it. Entry is deduced from the slot; nothing compares that prototype with
  // the exported function.
  entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  return entry != nullptr;
}

}  // namespace

ExtensionManager::ExtensionManager(HINSTANCE library) : library_(library), table_(nullptr) {
  table_ = Vexa_private::NewObject<FunctionTable>(kFile, kLineAllocateTable);
  // A null table makes the loader return false as well. The table must be freed here because the
  // destructor does not run for an object whose constructor throws.
  if (!init_CL_VERSION_1_0()) {
    Vexa_private::DeleteObject(table_, kFile, kLineFreeTable);
    table_ = nullptr;
    detail::ThrowInternal(kFile, kLineMissingEntry, "isInitialized");
  }
}

ExtensionManager::~ExtensionManager() {
  Vexa_private::DeleteObject(table_, kFile, kLineFreeTable);
  table_ = nullptr;
}

ExtensionManager* ExtensionManager::create(HINSTANCE library) {
  if (!library) detail::ThrowInternal(kFile, kLineNoLibrary, "library");
  if (extMgrInstance_) detail::ThrowInternal(kFile, kLineInstanceExists, "extMgrInstance_ == 0");
  // The constructor is private, so the hooked creation is spelled out here.
  void* block =
      Vexa_private::Allocate(sizeof(ExtensionManager), Vexa::MEMORY_TYPE_OBJECT, kFile, kLineAllocateManager);
  if (block) {
    try {
      // The pointer is assigned after the constructor has returned. If it throws, extMgrInstance_
      // is still null and the handler has just the raw block to give back.
      extMgrInstance_ = ::new (block) ExtensionManager(library);
    } catch (...) {
      Vexa_private::Deallocate(block, Vexa::MEMORY_TYPE_OBJECT, kFile, kLineAllocateManager);
      throw;
    }
  }
  if (!extMgrInstance_) detail::ThrowInternal(kFile, kLineNoManager, "extMgrInstance_");

  // A failure from here on unregisters the manager again, so a later initialisation can succeed.
  try {
    const FunctionTable& t = extMgrInstance_->table();
    cl_uint count = 0;
    if (t.clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS)
      detail::ThrowInternal(kFile, kLineCountPlatforms, "CL_SUCCESS == error");
    std::vector<cl_platform_id> ids(count, nullptr);
    // With a count of 0 this query is skipped, since OpenCL rejects a list with zero entries; the
    // empty version list then throws below.
    if (count > 0 && t.clGetPlatformIDs(count, ids.data(), nullptr) != CL_SUCCESS)
      detail::ThrowInternal(kFile, kLineListPlatforms, "CL_SUCCESS == error");

    std::vector<PlatformVersion> platformVersions;
    for (cl_platform_id id : ids) {
      size_t size = 0;
      if (t.clGetPlatformInfo(id, CL_PLATFORM_VERSION, 0, nullptr, &size) != CL_SUCCESS)
        detail::ThrowInternal(kFile, kLineVersionSize, "CL_SUCCESS == error");
      // The extra zero byte ends the text even if the runtime returns it without a terminator. A
      // size of 0 gives an empty string, hence version 0.0.
      std::vector<char> text(size + 1, '\0');
      if (size > 0 && t.clGetPlatformInfo(id, CL_PLATFORM_VERSION, size, text.data(), nullptr) != CL_SUCCESS)
        detail::ThrowInternal(kFile, kLineVersionText, "CL_SUCCESS == error");
      platformVersions.push_back(ParsePlatformVersion(std::string(text.data())));
    }
    if (platformVersions.empty())
      detail::ThrowInternal(kFile, kLineNoPlatform, "platformVersions.size() > 0");

    const PlatformVersion& first = platformVersions.front();
    // The first platform alone decides: 1.0 followed by 1.2 leaves the 1.1 slots null. The
    // loader's result is not used, so a missing 1.1 entry leaves its slot null without undoing the
    // creation.
    if (first.major > 1 || (first.major == 1 && first.minor >= 1)) extMgrInstance_->init_CL_VERSION_1_1();
  } catch (...) {
    destroy();
    throw;
  }
  return extMgrInstance_;
}

void ExtensionManager::destroy() {
  Vexa_private::DeleteObject(extMgrInstance_, kFile, kLineFreeManager);
  extMgrInstance_ = nullptr;
}

const FunctionTable& ExtensionManager::table() const {
  if (!table_) detail::ThrowInternal(kFile, kLineNoTable, "table_ != 0");
  return *table_;
}

// Groups with entries resolve each of them, even after a missing one; the others have nothing to do.
#define VEXA_OCL_RESOLVE(name, result, parameters) ok = Resolve(library_, #name, table_->name) && ok;
#define VEXA_OCL_CLEAR(name, result, parameters) table_->name = nullptr;
// The group name must be pasted directly. The Khronos headers define names such as CL_VERSION_1_0
// as 1, and an argument next to ## is not expanded; one more macro layer in between would produce
// init_1.
#define VEXA_OCL_DEFINE_GROUP(group)                      \
  bool ExtensionManager::init_##group() {                 \
    if (!table_) return false;                            \
    bool ok = true;                                       \
    VEXA_OCL_ENTRIES_##group(VEXA_OCL_RESOLVE) return ok; \
  }                                                       \
  bool ExtensionManager::zero_##group() {                 \
    if (!table_) return true;                             \
    VEXA_OCL_ENTRIES_##group(VEXA_OCL_CLEAR) return true; \
  }
// These extensions add no functions, so loading succeeds without asking whether a device supports
// them.
#define VEXA_OCL_DEFINE_EMPTY_GROUP(group)               \
  bool ExtensionManager::init_##group() { return true; } \
  bool ExtensionManager::zero_##group() { return true; }

VEXA_OCL_DEFINE_GROUP(CL_VERSION_1_0)
VEXA_OCL_DEFINE_GROUP(CL_VERSION_1_1)
VEXA_OCL_DEFINE_EMPTY_GROUP(cl_amd_device_attribute_query)
VEXA_OCL_DEFINE_EMPTY_GROUP(cl_amd_fp64)
VEXA_OCL_DEFINE_EMPTY_GROUP(cl_amd_media_ops)
VEXA_OCL_DEFINE_GROUP(cl_ext_device_fission)
VEXA_OCL_DEFINE_GROUP(cl_ext_migrate_memobject)
VEXA_OCL_DEFINE_EMPTY_GROUP(cl_khr_fp16)
VEXA_OCL_DEFINE_EMPTY_GROUP(cl_khr_fp64)
VEXA_OCL_DEFINE_GROUP(cl_khr_gl_event)
VEXA_OCL_DEFINE_GROUP(cl_khr_gl_sharing)
VEXA_OCL_DEFINE_GROUP(cl_khr_icd)
VEXA_OCL_DEFINE_EMPTY_GROUP(cl_nv_device_attribute_query)

bool ExtensionManager::initializeCL(Enum::Extension extension) {
  // The cast turns a negative id into a large value, which ends in the default case just as
  // EXTENSION_UNKNOWN (16) does.
  switch (static_cast<unsigned int>(extension)) {
#define VEXA_OCL_INIT_CASE(id, name) \
  case id:                           \
    return init_##name();
    VEXA_OCL_EXTENSIONS(VEXA_OCL_INIT_CASE)
#undef VEXA_OCL_INIT_CASE
    default:
      return false;
  }
}

bool ExtensionManager::zeroSymbolsForExtensionCL(Enum::Extension extension) {
  switch (static_cast<unsigned int>(extension)) {
#define VEXA_OCL_ZERO_CASE(id, name) \
  case id:                           \
    return zero_##name();
    VEXA_OCL_EXTENSIONS(VEXA_OCL_ZERO_CASE)
#undef VEXA_OCL_ZERO_CASE
    default:
      return false;
  }
}

void ExtensionManager::zeroAllSymbolsCL() {
#define VEXA_OCL_ZERO_ALL(id, name) zero_##name();
  // The 1.0 group is emptied too, but the table itself stays, so table() still returns it and the
  // loaders can fill it again.
  VEXA_OCL_EXTENSIONS(VEXA_OCL_ZERO_ALL)
#undef VEXA_OCL_ZERO_ALL
}

namespace {
#define VEXA_OCL_NAME(id, name) #name,
// The position in this array serves as the id, so VEXA_OCL_EXTENSIONS must stay numbered from 0
// without gaps and in step with Enum::Extension. "cl_khr_fp64" sits at 8, the value of
// EXTENSION_KHR_FP64.
constexpr const char* kExtensionNames[] = {VEXA_OCL_EXTENSIONS(VEXA_OCL_NAME)};
#undef VEXA_OCL_NAME
}  // namespace

Enum::Extension ExtensionManager::nameToExtensionEnum(const char* name) const {
  return nameToExtensionEnum(std::string(name ? name : ""));
}

Enum::Extension ExtensionManager::nameToExtensionEnum(const std::string& name) const {
  for (size_t id = 0; id < std::size(kExtensionNames); ++id)
    if (name == kExtensionNames[id]) return static_cast<Enum::Extension>(id);
  // The comparison is exact and case-sensitive; an empty name, which is also what a null pointer
  // becomes, matches no entry and ends here.
  return Enum::EXTENSION_UNKNOWN;
}

std::string ExtensionManager::ExtensionEnumToString(Enum::Extension extension) {
  const auto id = static_cast<unsigned int>(extension);
  return id < std::size(kExtensionNames) ? kExtensionNames[id] : std::string();
}

void TokenizeExtensionString(const std::string& text, std::vector<std::string>& names) {
  constexpr const char* kDelimiters = " \t";
  // Skipping leading delimiters here and after each name means runs of blanks yield no empty
  // names: " a \tb " appends "a" and "b". Repeated names are kept, and an empty or all-blank text
  // appends nothing.
  size_t start = text.find_first_not_of(kDelimiters);
  while (start != std::string::npos) {
    const size_t end = text.find_first_of(kDelimiters, start);
    names.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? end : text.find_first_not_of(kDelimiters, end);
  }
}

}  // namespace OCL
}  // namespace Vexa
