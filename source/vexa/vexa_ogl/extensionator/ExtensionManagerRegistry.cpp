// The registries of extension managers: by display adapter, by rendering context, the managers
// of foreign rendering contexts and the null manager; the options new managers copy; the
// decorator stacks reached through a manager.
#include <tbb/concurrent_hash_map.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/InternalCheck.h"
#include "core/VexaMemory.h"
#include "vexa_ogl/extensionator/CurrentFunctionTable.h"
#include "vexa_ogl/extensionator/ExtensionManager.h"
#include "vexa_ogl/extensionator/LibraryOGL.h"
#include "vexa_ogl/extensionator/OpenGLInterceptor.h"
#include "vexa_ogl/extensionator/OpenGLInterceptorDecorator.h"
#include "vexa_ogl/extensionator/WGLInterceptor.h"
#include "vexa_ogl/extensionator/WGLInterceptorDecorator.h"
#include "vexa_ogl/ogl/Context.h"
#include "vexa_ogl/ogl/ScopedContextWrapper.h"
#include "vexa_ogl/ogl/internal/ContextBootstrap.h"

namespace Vexa::OGL {

namespace internal {
constinit std::atomic<std::uint64_t> gContextRegistryGeneration{1};
constinit thread_local LastTable tLastTable __attribute__((tls_model("initial-exec")));
}  // namespace internal

namespace {

constexpr int kCreateLine = 230;
constexpr int kNotInitializedLine = 250;
constexpr int kNoContextLine = 260;
constexpr int kUnregisterLine = 270;

using DeviceMap = tbb::concurrent_hash_map<std::string, std::shared_ptr<ExtensionManager>>;
using ContextMap = tbb::concurrent_hash_map<HGLRC, ExtensionManager*>;

ExtensionManager::InitOptions gInitOptions;
DeviceMap gManagersByDevice;
ContextMap gManagersByContext;

void ContextRegistryChanged() {
  internal::gContextRegistryGeneration.fetch_add(1, std::memory_order_acq_rel);
}

// Managers of rendering contexts the host made itself; they live until the library unloads,
// since their handles may stay current on some thread.
struct Foreign {
  std::mutex mutex;
  std::vector<std::shared_ptr<ExtensionManager>> managers;
};
Foreign& ForeignManagers() {
  static Foreign foreign;
  return foreign;
}

struct NullManager {
  std::mutex mutex;
  std::shared_ptr<ExtensionManager> manager;
};
NullManager& TheNullManager() {
  static NullManager null;
  return null;
}

}  // namespace

// Builds a manager in a block of the allocation hook, owned by a shared pointer.
struct ExtensionManagerAccess {
  template <class Arg>
  static std::shared_ptr<ExtensionManager> Build(Arg arg) {
    void* block =
        Vexa_private::Allocate(sizeof(ExtensionManager), MEMORY_TYPE_OBJECT, VEXA_SOURCE_FILE, kCreateLine);
    if (block == nullptr) throw std::bad_alloc();
    ExtensionManager* manager;
    try {
      manager = ::new (block) ExtensionManager(arg);
    } catch (...) {
      Vexa_private::Deallocate(block, MEMORY_TYPE_OBJECT, VEXA_SOURCE_FILE, kCreateLine);
      throw;
    }
    return std::shared_ptr<ExtensionManager>(manager, VexaDeleter());
  }
  static const FunctionTable& LookUpTable(HGLRC current) { return ExtensionManager::LookUpTable(current); }
};

// ---- options ----------------------------------------------------------------------------------

void ExtensionManager::SetInitOptions(const InitOptions& options) { gInitOptions = options; }
const ExtensionManager::InitOptions& ExtensionManager::CurrentInitOptions() { return gInitOptions; }

ExtensionManager::ScopedInitOptions::ScopedInitOptions(const InitOptions& options) : saved_(gInitOptions) {
  gInitOptions = options;
}
ExtensionManager::ScopedInitOptions::ScopedInitOptions(const ScopedInitOptions& other) = default;
ExtensionManager::ScopedInitOptions& ExtensionManager::ScopedInitOptions::operator=(
    const ScopedInitOptions& other) = default;
ExtensionManager::ScopedInitOptions::~ScopedInitOptions() { gInitOptions = saved_; }

// ---- registries -------------------------------------------------------------------------------

ExtensionManager* ExtensionManager::Create(const DisplayDeviceKey& key) {
  ScopedContextWrapper restore;
  std::shared_ptr<ExtensionManager> built;
  {
    internal::ContextBootstrap bootstrap(key);
    bootstrap.makeCurrent();
    built = ExtensionManagerAccess::Build<const Context*>(&bootstrap);
  }
  // The first manager registered for the adapter wins; a racing thread's copy is dropped.
  if (gManagersByDevice.insert(DeviceMap::value_type(key.adapterKey(), built))) return built.get();
  return Find(key);
}

ExtensionManager* ExtensionManager::Create(HGLRC context) {
  std::shared_ptr<ExtensionManager> built = ExtensionManagerAccess::Build<HGLRC>(context);
  Foreign& foreign = ForeignManagers();
  std::lock_guard lock(foreign.mutex);
  foreign.managers.push_back(built);
  return built.get();
}

ExtensionManager* ExtensionManager::Find(const DisplayDeviceKey& key) {
  DeviceMap::const_accessor entry;
  return gManagersByDevice.find(entry, key.adapterKey()) ? entry->second.get() : nullptr;
}

ExtensionManager* ExtensionManager::NullExtensionManager() {
  VEXA_CHECK_TEXT(Library::IsInitialized(), kNotInitializedLine,
                  "OGL Library must be initialized to use Instance()");
  NullManager& null = TheNullManager();
  std::lock_guard lock(null.mutex);
  if (!null.manager) null.manager = ExtensionManagerAccess::Build<HGLRC>(nullptr);
  return null.manager.get();
}

ExtensionManager* ExtensionManager::Instance(const DisplayDeviceKey& key) {
  ExtensionManager* manager = Find(key);
  return manager != nullptr ? manager : Create(key);
}

ExtensionManager* ExtensionManager::Instance(const Context* context) {
  if (context == nullptr) return NullExtensionManager();
  return Instance(context->displayDeviceKey());
}

ExtensionManager* ExtensionManager::Instance(const HGLRC& context) {
  {
    ContextMap::const_accessor entry;
    if (gManagersByContext.find(entry, context)) return entry->second;
  }
  return NullExtensionManager();
}

ExtensionManager* ExtensionManager::Instance() { return Instance(Context::CurrentContext()); }

const FunctionTable& ExtensionManager::CurrentTable() { return internal::CurrentFunctionTable(); }

const FunctionTable& internal::LookUpCurrentTable(HGLRC current) {
  return ExtensionManagerAccess::LookUpTable(current);
}

const FunctionTable& ExtensionManager::LookUpTable(HGLRC current) {
  // Without a current context there is no driver to ask, and a manager registered under the
  // null handle would answer for every thread that has none.
  VEXA_CHECK_TEXT(current != nullptr, kNoContextLine, "CurrentTable() needs a current rendering context");
  internal::LastTable& last = internal::tLastTable;
  // Read before the map: a change that lands after this read makes the next call look again.
  const std::uint64_t generation = internal::gContextRegistryGeneration.load(std::memory_order_acquire);
  const FunctionTable* table = nullptr;
  {
    ContextMap::const_accessor entry;
    if (gManagersByContext.find(entry, current)) table = &entry->second->table();
  }
  if (table == nullptr) {
    NullExtensionManager();  // throws while the layer is not initialised
    ExtensionManager* built = Create(current);
    // A context is current on one thread at a time, so no other thread registers this handle.
    ContextMap::accessor entry;
    if (gManagersByContext.insert(entry, current)) entry->second = built;
    table = &entry->second->table();
    entry.release();
    ContextRegistryChanged();
  }
  last = internal::LastTable{current, generation, table};
  return *table;
}

void ExtensionManager::RegisterContext(const Context& context) {
  ExtensionManager* manager = Instance(context.displayDeviceKey());
  gManagersByContext.insert(ContextMap::value_type(context.renderContext(), manager));
  ContextRegistryChanged();
}

void ExtensionManager::UnRegisterContext(const Context& context) {
  const bool bFound = gManagersByContext.erase(context.renderContext());
  ContextRegistryChanged();
  VEXA_CHECK(bFound, kUnregisterLine);
}

void ExtensionManager::Terminate() {
  gManagersByContext.clear();
  gManagersByDevice.clear();
  ContextRegistryChanged();
  NullManager& null = TheNullManager();
  std::lock_guard lock(null.mutex);
  null.manager.reset();
}

// ---- decorator stacks -------------------------------------------------------------------------

void ExtensionManager::addInterceptor(OpenGLInterceptorDecorator* decorator) {
  OpenGLInterceptor::Instance()->addInterceptor(decorator);
}

OpenGLInterceptorDecorator* ExtensionManager::popInterceptor() {
  return OpenGLInterceptor::Instance()->popInterceptor();
}

void ExtensionManager::addWGLInterceptor(WGLInterceptorDecorator* decorator) {
  WGLInterceptor::Instance()->addInterceptor(decorator);
}

WGLInterceptorDecorator* ExtensionManager::popWGLInterceptor() {
  return WGLInterceptor::Instance()->popInterceptor();
}

}  // namespace Vexa::OGL
