// Where the error checker finds the entry-point table of the calling thread's current rendering
// context, with the common path inline. Internal to the library.
#pragma once

#include <windows.h>
#include <wingdi.h>

#include <atomic>
#include <cstdint>

#include "vexa_ogl/extensionator/FunctionTable.h"
#include "vexa_ogl/extensionator/WGLInterceptor.h"

namespace Vexa::OGL::internal {

// The checker of the WGL chain while it is the whole chain, else null.
extern constinit std::atomic<WGLInterceptor*> gWglCheckerAlone;

// A thread's last answer of ExtensionManager::CurrentTable(). It stands while the thread's current
// context and the context registry's number are the ones it was taken with; a manager's table never
// changes once built. It is never for the null handle and its first generation (0) is never the
// registry's, so a thread without a context always goes on to the look-up, which refuses it.
struct LastTable {
  HGLRC context = nullptr;
  std::uint64_t generation = 0;
  const FunctionTable* table = nullptr;
};
extern constinit thread_local LastTable tLastTable __attribute__((tls_model("initial-exec")));
// Raised by every change of the context registry.
extern constinit std::atomic<std::uint64_t> gContextRegistryGeneration;

// Context::CurrentContext() through the WGL chain.
HGLRC CurrentContextThroughChain();

// The calling thread's current rendering context as the WGL chain answers it. While the checker is
// the whole chain, its answer is the system's, asked directly.
inline HGLRC CurrentRenderingContext() {
  if (gWglCheckerAlone.load(std::memory_order_acquire) != nullptr) return ::wglGetCurrentContext();
  return CurrentContextThroughChain();
}

// ExtensionManager::CurrentTable() past the thread's last answer, out of line.
[[gnu::noinline]] const FunctionTable& LookUpCurrentTable(HGLRC current);

// ExtensionManager::CurrentTable(): the table of the current context's manager; throws
// InternalException when no context is current.
inline const FunctionTable& CurrentFunctionTable() {
  const HGLRC current = CurrentRenderingContext();
  const LastTable& last = tLastTable;
  if (last.context == current &&
      last.generation == gContextRegistryGeneration.load(std::memory_order_acquire)) [[likely]]
    return *last.table;
  return LookUpCurrentTable(current);
}

}  // namespace Vexa::OGL::internal
