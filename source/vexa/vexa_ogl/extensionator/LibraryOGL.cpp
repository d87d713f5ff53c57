// The OpenGL layer's lifetime.
#include "vexa_ogl/extensionator/LibraryOGL.h"

#include "core/CoreLibrary.h"
#include "core/InternalCheck.h"
#include "core/VexaMemory.h"
#include "vexa_ogl/extensionator/ExtensionManager.h"
#include "vexa_ogl/extensionator/OpenGLInterceptor.h"
#include "vexa_ogl/extensionator/WGLInterceptor.h"

namespace Vexa::OGL {

namespace {
constexpr int kNotYetLine = 94;
constexpr int kCoreLine = 95;
constexpr int kBinFileLine = 113;
constexpr int kSrcReleaseLine = 117;
constexpr int kBinReleaseLine = 118;
constexpr int kInitializedLine = 135;
constexpr int kCoreInitializedLine = 136;

}  // namespace

bool Library::sIsInitialized_ = false;
Library::InitOptions Library::sInitOptions_;
std::fstream* Library::sSrcFile_ = nullptr;
std::fstream* Library::sBinFile_ = nullptr;

void Library::Initialize(const InitOptions& options) {
  VEXA_CHECK(!sIsInitialized_, kNotYetLine);
  VEXA_CHECK(Core::Library::IsInitialized(), kCoreLine);
  // Stored after both checks, so a rejected call leaves the earlier options and state as they
  // were.
  sInitOptions_ = options;
  sIsInitialized_ = true;
}

bool Library::IsInitialized() { return sIsInitialized_; }

void Library::Terminate() {
  if (sSrcFile_ != nullptr) {
    // Checked before either stream is touched, so a throw here leaves both open and still owned.
    VEXA_CHECK_TEXT(sBinFile_ != nullptr, kBinFileLine, "Enforce sBinFile_ != NULL");
    sSrcFile_->flush();
    sSrcFile_->close();
    sBinFile_->flush();
    sBinFile_->close();
    Vexa_private::DeleteObject(sSrcFile_, VEXA_SOURCE_FILE, kSrcReleaseLine);
    // Cleared at once because a chain may throw further down; a repeated call then skips the
    // streams instead of freeing them twice.
    sSrcFile_ = nullptr;
    Vexa_private::DeleteObject(sBinFile_, VEXA_SOURCE_FILE, kBinReleaseLine);
    sBinFile_ = nullptr;
  }
  // A throw from either chain skips the rest, so the managers survive and the caller can pop the
  // decorator and call again.
  WGLInterceptor::Destroy();
  OpenGLInterceptor::Destroy();
  ExtensionManager::Terminate();
  VEXA_CHECK(sIsInitialized_, kInitializedLine);
  VEXA_CHECK(Vexa::Core::Library::IsInitialized(), kCoreInitializedLine);
  sIsInitialized_ = false;
}

// If Initialize throws, the object was never constructed and its destructor does not run, so a
// layer that was already initialised is not terminated here.
AutoInitializer::AutoInitializer(const Library::InitOptions& options) : armed_(true) {
  Library::Initialize(options);
}

AutoInitializer::~AutoInitializer() {
  if (!armed_) return;
  // Destructors are noexcept by default, so an escaping exception would end the process.
  try {
    Library::Terminate();
  } catch (...) {
  }
}

}  // namespace Vexa::OGL
