// The error checker's way to the current rendering context's entry points: the table of that
// context's extension manager.
#include "vexa_ogl/extensionator/CurrentFunctionTable.h"

#include "vexa_ogl/extensionator/ExtensionManager.h"

namespace Vexa::OGL::internal {

const FunctionTable& CurrentFunctionTable() { return ExtensionManager::CurrentTable(); }

}  // namespace Vexa::OGL::internal
