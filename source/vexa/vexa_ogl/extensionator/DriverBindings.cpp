// The direct driver bindings: the system's OpenGL library unless a test replaced an entry.
#include "vexa_ogl/extensionator/DriverBindings.h"

extern "C" {
const unsigned char* glGetString(unsigned int name);
unsigned int glGenLists(int range);
unsigned char glIsList(unsigned int list);
void glDeleteLists(unsigned int list, int range);
}

namespace Vexa::OGL::internal {

namespace {
constexpr DriverBindings kSystem{&::glGetString,   &::glGenLists,           &::glIsList,
                                 &::glDeleteLists, &::wglGetCurrentContext, &::wglGetCurrentDC,
                                 &::wglMakeCurrent};
DriverBindings gDriver = kSystem;
}  // namespace

DriverBindings& Driver() { return gDriver; }
const DriverBindings& DefaultDriver() { return kSystem; }

}  // namespace Vexa::OGL::internal
