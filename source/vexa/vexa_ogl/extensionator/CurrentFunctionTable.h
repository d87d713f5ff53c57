// Where the error checker finds the entry-point table of the calling thread's current rendering
// context. Internal to the library.
#pragma once

#include "vexa_ogl/extensionator/FunctionTable.h"

namespace Vexa::OGL::internal {

// ExtensionManager::CurrentTable(): the table of the current context's manager, looked up anew
// on every call; throws InternalException when no context is current.
const FunctionTable& CurrentFunctionTable();

}  // namespace Vexa::OGL::internal
