// The OpenCL layer's lifetime: loading the runtime library by name, creating the entry-point
// table, and the probe that tells whether a directory holds a usable runtime.
#pragma once

#include <atomic>
#include <string>

#include <tbb/spin_mutex.h>

#include "core/VexaExport.h"

namespace Vexa {
namespace OCL {

// Static members only. Initialise before creating any OpenCL object and destroy every object
// before Terminate: wrappers reach the runtime through the table that initialisation creates.
class VEXA_EXPORT Library {
 public:
  // Throws InternalException when already initialised or when the runtime cannot be loaded or
  // used; a failed initialisation leaves nothing behind, so a later one may succeed.
  static void Initialize();
  // Also initialises the core layer; does nothing when the layer is initialised.
  static void InitializeIfNecessary();
  // Throws InternalException when not initialised. The core layer stays initialised.
  static void Terminate();
  static bool IsInitialized() { return bInitialized_; }
  // Whether the runtime under directory (joined directly, so it ends with a separator; empty for
  // the system directory) reports a platform. Keeps directory for the next initialisation.
  // Never throws; must not run while another thread initialises or terminates the layer.
  static bool IsOpenCLAvailable(std::string directory);

 private:
  static void InitializeLocked();

  // Atomic because IsInitialized reads it without the lock.
  static std::atomic<bool> bInitialized_;
  static tbb::spin_mutex mutex_;
  static std::string libraryPath_;
};

// Initialises the layer for a scope; release() keeps it initialised afterwards.
class VEXA_EXPORT AutoInitializer {
 public:
  AutoInitializer();
  ~AutoInitializer();
  AutoInitializer(const AutoInitializer&) = delete;
  AutoInitializer& operator=(const AutoInitializer&) = delete;
  void release() { armed_ = false; }

 private:
  bool armed_;
};

}  // namespace OCL
}  // namespace Vexa
