// The OpenGL layer's initialised state and its teardown of the layer's process-wide objects.
#pragma once

#include <fstream>

#include "core/VexaExport.h"

namespace Vexa::OGL {

// Everything here is called from one thread while no other thread uses the library.
class VEXA_EXPORT Library {
 public:
  // Kept for the host; the library does not read them.
  class VEXA_EXPORT InitOptions {
   public:
    InitOptions() = default;
    InitOptions& operator=(const InitOptions& other) = default;
    bool throwOnNullContext() const { return throwOnNullContext_; }
    bool flushOnMakeCurrentMacOnly() const { return flushOnMakeCurrentMacOnly_; }
    void setThrowOnNullContext(bool value) { throwOnNullContext_ = value; }
    void setFlushOnMakeCurrentMacOnly(bool value) { flushOnMakeCurrentMacOnly_ = value; }

   private:
    bool throwOnNullContext_ = true;
    bool flushOnMakeCurrentMacOnly_ = true;
  };

  Library& operator=(const Library&) { return *this; }

  // Requires the core initialised and this layer not; throws InternalException otherwise.
  static void Initialize(const InitOptions& options);
  static bool IsInitialized();
  // Closes and frees the host's two streams, destroys the WGL chain, then the OpenGL chain,
  // releases the extension managers and marks the layer uninitialised. A decorator left on a
  // chain makes it throw with the layer still initialised.
  static void Terminate();

  static bool sIsInitialized_;
  static InitOptions sInitOptions_;
  // Streams the host may hand over (allocated through the allocation hook) for Terminate to
  // flush, close and free.
  static std::fstream* sSrcFile_;
  static std::fstream* sBinFile_;
};

// Initialises the layer for the life of a scope; the destructor terminates it unless released
// and never lets an exception escape.
class VEXA_EXPORT AutoInitializer {
 public:
  explicit AutoInitializer(const Library::InitOptions& options = Library::InitOptions());
  ~AutoInitializer();
  AutoInitializer(const AutoInitializer&) = delete;
  AutoInitializer& operator=(const AutoInitializer&) = delete;

  void release() { armed_ = false; }

 private:
  bool armed_;
};

}  // namespace Vexa::OGL
