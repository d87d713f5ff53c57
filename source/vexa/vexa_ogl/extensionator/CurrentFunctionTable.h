// Where the error checker finds the entry-point table of the calling thread's current rendering
// context. Internal to the library.
#pragma once

#include "vexa_ogl/extensionator/FunctionTable.h"

namespace Vexa::OGL::internal {

// The table of the current context; a context seen for the first time gets its table loaded
// here. With no current context every entry is null. Looked up anew on every call.
const FunctionTable& CurrentFunctionTable();

}  // namespace Vexa::OGL::internal
