// The core's initialised state, which orders the host's calls: hooks before it, the OpenGL
// and OpenCL layers while it holds.
#pragma once

#include <tbb/spin_mutex.h>

#include <atomic>

#include "core/VexaExport.h"

namespace Vexa::Core {

class VEXA_EXPORT Library {
 public:
  Library& operator=(const Library&) { return *this; }

  // Marks the core initialised; throws InternalException when it already is.
  static void Initialize();
  // Initialises the core unless it already is; never throws for an initialised core.
  static void InitializeIfNecessary();
  // Marks the core not initialised; throws InternalException when it is not initialised.
  static void Terminate();
  // Read without the lock, as the hook setters and the OpenGL layer do.
  static bool IsInitialized();

  // Atomic because readers do not take sMutex_.
  static std::atomic<bool> sInitialized_;
  static tbb::spin_mutex sMutex_;

 private:
  static void InitializeLocked();
};

// Initialises the core for the life of a scope; the destructor terminates it unless released
// and never lets an exception escape.
class VEXA_EXPORT AutoInitializer {
 public:
  AutoInitializer();
  ~AutoInitializer();
  AutoInitializer(const AutoInitializer&) = delete;
  AutoInitializer& operator=(const AutoInitializer&) = delete;

  void release();

 private:
  bool armed_;
};

}  // namespace Vexa::Core
