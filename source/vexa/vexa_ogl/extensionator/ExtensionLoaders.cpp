// Identifier look-up by reported name, and the shared loop of the OpenGL group loaders.
#include "vexa_ogl/extensionator/ExtensionLoaders.h"

#include <windows.h>
#include <wingdi.h>
#include <cstring>

#include "core/InternalCheck.h"

namespace Vexa::OGL {

namespace {

// Turns a reported extension name into its identifier by a linear search, and fills a run of the
// function table from the driver for the group loaders.
constexpr int kNoTableLine = 30;

struct Known {
  const char* name;
  OpenGLExtension value;
};

// Lookup() indexes this array by identifier value, so the list must stand in identifier order
// without gaps.
constexpr Known kKnown[] = {
#define VEXA_OGL_KNOWN(enumerator, name, value, kind) {name, enumerator},
    VEXA_OGL_EXTENSION_LIST(VEXA_OGL_KNOWN)
#undef VEXA_OGL_KNOWN
};

OpenGLExtension Lookup(const char* name, unsigned int first, unsigned int last) {
  if (name == nullptr) return UNKNOWN_OPENGL_EXTENSION;
  for (unsigned int i = first; i <= last; ++i) {
    if (std::strcmp(kKnown[i].name, name) == 0) return kKnown[i].value;
  }
  return UNKNOWN_OPENGL_EXTENSION;
}

}  // namespace

OpenGLExtension ExtensionLoaders::nameToEnumGL(const char* name) const {
  return Lookup(name, GL_VERSION_1_2, GL_SGIS_GENERATE_MIPMAP);
}

OpenGLExtension ExtensionLoaders::nameToEnumWGL(const char* name) const {
  return Lookup(name, WGL_ARB_CREATE_CONTEXT, WGL_NV_RENDER_TEXTURE_RECTANGLE);
}

// Names and table share one index: first 10 and count 3 fill entries 10 to 12 from names[10] to
// names[12]. A missing function is stored as null and the rest still load, but the result is
// false.
bool ExtensionLoaders::loadGroup(const char* const* names, unsigned int first, unsigned int count) {
  VEXA_CHECK(loaderTable_ != nullptr, kNoTableLine);
  bool found = true;
  for (unsigned int i = first; i < first + count; ++i) {
    const PROC address = wglGetProcAddress(names[i]);
    loaderTable_->entries[i] = reinterpret_cast<FunctionTable::EntryPoint>(address);
    found = found && address != nullptr;
  }
  return found;
}

}  // namespace Vexa::OGL
