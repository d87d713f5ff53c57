// Loading and unloading the OpenCL runtime library and the layer's initialised state.
#include "vexa_ocl/OCLLibrary.h"

#include <windows.h>

#include <vector>

#include "core/CoreLibrary.h"
#include "vexa_ocl/DeviceProperty.h"
#include "vexa_ocl/OCLCommon.h"

namespace Vexa {
namespace OCL {

std::atomic<bool> Library::bInitialized_{false};
tbb::spin_mutex Library::mutex_;
std::string Library::libraryPath_;

namespace {
constexpr const char* kFile = VEXA_SOURCE_FILE;
constexpr int kLineAlreadyInitialized = 142;
constexpr int kLineNotLoaded = 145;
constexpr int kLineNotInitialized = 180;

// The runtime's file name on this system, and the separator put after the system directory.
constexpr char16_t kLibraryName[] = u"libOpenCL.so.1";
constexpr char16_t kSeparator = u'/';
constexpr UINT kSystemDirectoryGuess = 21;

HINSTANCE openCLLibraryHandle = nullptr;

// The directory as UTF-16: UTF-8 text (as this system names its files) is decoded, anything else
// is taken byte by byte, which keeps ASCII text as it is.
std::u16string DirectoryText(const std::string& directory) {
  const int size = static_cast<int>(directory.size());
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, directory.data(), size, nullptr, 0);
  if (units > 0) {
    std::u16string text(static_cast<size_t>(units), u'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, directory.data(), size,
                        reinterpret_cast<LPWSTR>(text.data()), units);
    return text;
  }
  std::u16string text;
  for (char c : directory) text.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return text;
}

HINSTANCE loadOpenCLLibrary(const std::string& directory) {
  std::u16string path;
  if (!directory.empty()) {
    // A NUL would cut the file name off and load whatever the text names before it.
    if (directory.find('\0') != std::string::npos) return nullptr;
    path = DirectoryText(directory);
  } else {
    std::vector<WCHAR> buffer(kSystemDirectoryGuess, 0);
    UINT length = GetSystemDirectoryW(buffer.data(), kSystemDirectoryGuess);
    if (length >= kSystemDirectoryGuess) {
      buffer.assign(length, 0);
      length = GetSystemDirectoryW(buffer.data(), length);
    }
    if (length == 0 || length >= buffer.size()) return nullptr;
    path.assign(buffer.data(), length);
    path.push_back(kSeparator);
  }
  path += kLibraryName;
  return LoadLibraryW(reinterpret_cast<LPCWSTR>(path.c_str()));
}
}  // namespace

void Library::Initialize() {
  tbb::spin_mutex::scoped_lock lock(mutex_);
  InitializeLocked();
}

void Library::InitializeIfNecessary() {
  tbb::spin_mutex::scoped_lock lock(mutex_);
  if (bInitialized_) return;
  Vexa::Core::Library::InitializeIfNecessary();
  InitializeLocked();
}

void Library::InitializeLocked() {
  if (bInitialized_) detail::ThrowInternal(kFile, kLineAlreadyInitialized, "!bInitialized_");
  openCLLibraryHandle = loadOpenCLLibrary(libraryPath_);
  if (!openCLLibraryHandle) detail::ThrowInternal(kFile, kLineNotLoaded, "openCLLibraryHandle");
  // Any failure from here unloads the library again and leaves no manager behind.
  try {
    ExtensionManager::create(openCLLibraryHandle);
    fillDevicePropertyTypeTable();
  } catch (...) {
    ExtensionManager::destroy();
    FreeLibrary(openCLLibraryHandle);
    openCLLibraryHandle = nullptr;
    throw;
  }
  bInitialized_ = true;
}

void Library::Terminate() {
  tbb::spin_mutex::scoped_lock lock(mutex_);
  if (!bInitialized_) detail::ThrowInternal(kFile, kLineNotInitialized, "bInitialized_");
  bInitialized_ = false;
  std::string().swap(libraryPath_);
  ExtensionManager::destroy();
  if (openCLLibraryHandle) FreeLibrary(openCLLibraryHandle);
}

bool Library::IsOpenCLAvailable(std::string directory) {
  try {
    HINSTANCE library = loadOpenCLLibrary(directory);
    libraryPath_ = directory;
    if (!library) return false;
    auto getPlatformIDs = reinterpret_cast<decltype(&::clGetPlatformIDs)>(
        reinterpret_cast<void*>(GetProcAddress(library, "clGetPlatformIDs")));
    cl_uint count = 0;
    if (getPlatformIDs) getPlatformIDs(0, nullptr, &count);
    FreeLibrary(library);
    return count > 0;
  } catch (...) {
    return false;
  }
}

AutoInitializer::AutoInitializer() : armed_(true) { Library::Initialize(); }

AutoInitializer::~AutoInitializer() {
  if (!armed_) return;
  try {
    Library::Terminate();
  } catch (...) {
  }
}

}  // namespace OCL
}  // namespace Vexa
