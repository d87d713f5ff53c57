// OpenCL platforms: listing, texts, devices and the extension test.
#include "vexa_ocl/Platform.h"

#include <algorithm>

#include "vexa_ocl/OCLCommon.h"

namespace Vexa {
namespace OCL {

namespace {
// Lists the installed OpenCL platforms and answers questions about one of them. platforms() turns
// the runtime's handles into Platform objects, whose text methods run through
// getPlatformStringInfo; profile() and isSupported() then interpret those texts. Runtime calls go
// through the table from detail::Table and pass their status to detail::Check, except that
// platforms() first singles out the loader's no-platform status.
constexpr const char* kFile = VEXA_SOURCE_FILE;
// Passed as the line argument of errors in place of __LINE__, so moving code here does not change
// the reported numbers.
constexpr int kLineTextSize = 40;
constexpr int kLineText = 45;
constexpr int kLineProfile = 55;
constexpr int kLineVersion = 64;
constexpr int kLineName = 72;
constexpr int kLineVendor = 79;
constexpr int kLineExtensions = 86;
constexpr int kLineCount = 95;
constexpr int kLineList = 98;
constexpr int kLineDeviceCount = 109;
constexpr int kLineDeviceList = 112;
// The loader's status for "no platform installed".
constexpr cl_int kPlatformNotFound = -1001;

std::string getPlatformStringInfo(cl_platform_id id, cl_platform_info param) {
  const FunctionTable& t = detail::Table(kFile, kLineTextSize);
  size_t size = 0;
  detail::Check(VEXA_OCL_ENTRY(t, clGetPlatformInfo)(id, param, 0, nullptr, &size), kFile, kLineTextSize);
  // A reported size of 0 has no room for a terminator: that is an empty text.
  if (size == 0) return std::string();
  std::string buffer(size, '\0');
  detail::Check(VEXA_OCL_ENTRY(t, clGetPlatformInfo)(id, param, size, buffer.data(), nullptr), kFile,
                kLineText);
  // The reported size counts the terminator, so reading up to the first NUL drops it: FULL_PROFILE
  // arrives as 13 bytes and returns as 12 characters. With the NUL kept, the comparisons in
  // ProfileOf would fail.
  return std::string(buffer.c_str());
}

Enum::Profile ProfileOf(const std::string& text) {
  if (text == "FULL_PROFILE") return Enum::PROFILE_FULL;
  if (text == "EMBEDDED_PROFILE") return Enum::PROFILE_EMBEDDED;
  return Enum::PROFILE_UNKNOWN;
}
}  // namespace

namespace detail {
// Compares whole names rather than searching the raw text, so an extension whose name merely
// begins a longer listed one is not found. An extension value without a name counts as
// unsupported.
bool HasExtension(const std::string& extensions, Enum::Extension extension) {
  const std::string name = ExtensionManager::ExtensionEnumToString(extension);
  if (name.empty()) return false;
  std::vector<std::string> names;
  TokenizeExtensionString(extensions, names);
  return std::find(names.begin(), names.end(), name) != names.end();
}

Enum::Profile ProfileOfText(const std::string& text) { return ProfileOf(text); }
}  // namespace detail

// The null check comes before the runtime is asked, and the line constant tells the four methods
// apart in the error.
#define VEXA_OCL_PLATFORM_TEXT(method, param, line)             \
  std::string Platform::method() const {                        \
    if (!id()) detail::ThrowInternal(kFile, line, "id() != 0"); \
    return getPlatformStringInfo(id(), param);                  \
  }
VEXA_OCL_PLATFORM_TEXT(version, CL_PLATFORM_VERSION, kLineVersion)
VEXA_OCL_PLATFORM_TEXT(name, CL_PLATFORM_NAME, kLineName)
VEXA_OCL_PLATFORM_TEXT(vendor, CL_PLATFORM_VENDOR, kLineVendor)
VEXA_OCL_PLATFORM_TEXT(extensions, CL_PLATFORM_EXTENSIONS, kLineExtensions)
#undef VEXA_OCL_PLATFORM_TEXT

Enum::Profile Platform::profile() const {
  if (!id()) detail::ThrowInternal(kFile, kLineProfile, "id() != 0");
  return ProfileOf(getPlatformStringInfo(id(), CL_PLATFORM_PROFILE));
}

std::vector<Device> Platform::devices(Device::Type type) const {
  const FunctionTable& t = detail::Table(kFile, kLineDeviceCount);
  // Widening through unsigned int avoids sign extension: a type of 0xFFFFFFFF stays that in the
  // 64-bit cl_device_type instead of filling the upper half with ones.
  const cl_device_type kind = static_cast<cl_device_type>(static_cast<unsigned int>(type));
  cl_uint count = 0;
  detail::Check(VEXA_OCL_ENTRY(t, clGetDeviceIDs)(id(), kind, 0, nullptr, &count), kFile, kLineDeviceCount);
  std::vector<cl_device_id> ids(count, nullptr);
  detail::Check(
      VEXA_OCL_ENTRY(t, clGetDeviceIDs)(id(), kind, count, ids.empty() ? nullptr : ids.data(), nullptr),
      kFile, kLineDeviceList);
  return std::vector<Device>(ids.begin(), ids.end());
}

bool Platform::isSupported(Enum::Extension extension) const {
  return detail::HasExtension(extensions(), extension);
}

std::vector<Platform> platforms() {
  const FunctionTable& t = detail::Table(kFile, kLineCount);
  cl_uint count = 0;
  const cl_int status = VEXA_OCL_ENTRY(t, clGetPlatformIDs)(0, nullptr, &count);
  if (status == kPlatformNotFound) return {};
  detail::Check(status, kFile, kLineCount);
  // A second call with zero entries would be refused with CL_INVALID_VALUE.
  if (count == 0) return {};
  std::vector<cl_platform_id> ids(count, nullptr);
  detail::Check(VEXA_OCL_ENTRY(t, clGetPlatformIDs)(count, ids.data(), nullptr), kFile, kLineList);
  return std::vector<Platform>(ids.begin(), ids.end());
}

bool IsSupported(const std::vector<Device>& devices, Enum::Extension extension) {
  // Without this test the loop would accept an empty list.
  if (devices.empty()) return false;
  for (const Device& device : devices)
    if (!device.isSupported(extension)) return false;
  return true;
}

}  // namespace OCL
}  // namespace Vexa
