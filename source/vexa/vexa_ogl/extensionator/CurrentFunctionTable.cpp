// The entry-point table of the current rendering context, kept per context handle: a context
// gets its table on its first extension call, loaded with every group's loader.
#include "vexa_ogl/extensionator/CurrentFunctionTable.h"

#include <windows.h>
#include <wingdi.h>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "vexa_ogl/extensionator/ExtensionLoaders.h"

namespace Vexa::OGL::internal {

namespace {

class ContextTable : public ExtensionLoaders {
 public:
  ContextTable() : ExtensionLoaders(&table_) {
    for (unsigned int id = GL_VERSION_1_2; id <= GL_SGIS_GENERATE_MIPMAP; ++id) {
      initializeGL(static_cast<OpenGLExtension>(id));
    }
  }
  const FunctionTable& table() const { return table_; }

 private:
  FunctionTable table_{};
};

struct Registry {
  std::shared_mutex mutex;
  std::unordered_map<HGLRC, std::unique_ptr<ContextTable>> tables;
};

Registry& Tables() {
  static Registry registry;
  return registry;
}

constinit const FunctionTable kNoContext{};

}  // namespace

const FunctionTable& CurrentFunctionTable() {
  const HGLRC context = wglGetCurrentContext();
  if (context == nullptr) return kNoContext;
  Registry& registry = Tables();
  {
    std::shared_lock lock(registry.mutex);
    const auto found = registry.tables.find(context);
    if (found != registry.tables.end()) return found->second->table();
  }
  // A context is current on one thread at a time, so no other thread loads the same one.
  auto loaded = std::make_unique<ContextTable>();
  std::unique_lock lock(registry.mutex);
  return registry.tables.try_emplace(context, std::move(loaded)).first->second->table();
}

}  // namespace Vexa::OGL::internal
