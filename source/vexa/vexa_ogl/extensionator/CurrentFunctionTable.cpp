// The error checker's way to the current rendering context's entry points when its common path does
// not answer: the query through the WGL chain and the registry's look-up.
#include "vexa_ogl/extensionator/CurrentFunctionTable.h"

#include "vexa_ogl/ogl/Context.h"

namespace Vexa::OGL::internal {

HGLRC CurrentContextThroughChain() { return Context::CurrentContext(); }

}  // namespace Vexa::OGL::internal
