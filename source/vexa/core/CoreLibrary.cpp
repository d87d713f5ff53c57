// The core's initialised flag behind its spin mutex, and the scope that holds it.
#include "core/CoreLibrary.h"

#include <mutex>

#include "core/InternalCheck.h"

namespace Vexa::Core {
namespace {
constexpr int kAlreadyInitializedLine = 49;
constexpr int kNotInitializedLine = 59;
}  // namespace

std::atomic<bool> Library::sInitialized_{false};
tbb::spin_mutex Library::sMutex_;

void Library::InitializeLocked() {
  VEXA_CHECK(!sInitialized_, kAlreadyInitializedLine);
  sInitialized_ = true;
}

void Library::Initialize() {
  std::lock_guard<tbb::spin_mutex> lock(sMutex_);
  InitializeLocked();
}

void Library::InitializeIfNecessary() {
  std::lock_guard<tbb::spin_mutex> lock(sMutex_);
  if (!sInitialized_) InitializeLocked();
}

void Library::Terminate() {
  std::lock_guard<tbb::spin_mutex> lock(sMutex_);
  VEXA_CHECK(sInitialized_, kNotInitializedLine);
  sInitialized_ = false;
}

bool Library::IsInitialized() { return sInitialized_; }

AutoInitializer::AutoInitializer() : armed_(true) { Library::Initialize(); }

AutoInitializer::~AutoInitializer() {
  if (!armed_) return;
  try {
    Library::Terminate();
  } catch (...) {
    // A destructor must not throw; a core already terminated by hand is not an error here.
  }
}

void AutoInitializer::release() { armed_ = false; }

}  // namespace Vexa::Core
