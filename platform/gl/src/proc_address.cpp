// wglGetProcAddress as Windows answers it, decided from the registry because Mesa's own look-up
// answers for any name; and the WGL extension string with the extensions' entry points.
#include <cstring>
#include <set>

#include "gl_registry.h"
#include "state.h"

namespace vxgl {
namespace {

// Decides which entry points wglGetProcAddress admits to and which WGL extensions are advertised.
// Names starting with "wgl" are looked up in a fixed table, and other names must be in the
// registry and offered by the version or extensions of the current context before EGL is asked for
// the address. Both exported calls hold Lock() and consult the hidden names, so a hidden extension
// vanishes from the string and its functions from the look-up.
struct WglFunction {
  const char* name;
  const char* extension;
  PROC proc;
};

// PROC does not carry the function's real signature, so whoever receives the pointer must cast it
// back before calling.
template <typename F>
PROC AsProc(F f) {
  return reinterpret_cast<PROC>(reinterpret_cast<void (*)()>(f));
}

// Each entry names the extension it belongs to, so hiding that extension hides all of its
// functions at once.
const WglFunction kWglFunctions[] = {
    {"wglCreateContextAttribsARB", "WGL_ARB_create_context", AsProc(&wglCreateContextAttribsARB)},
    {"wglGetExtensionsStringARB", "WGL_ARB_extensions_string", AsProc(&wglGetExtensionsStringARB)},
    {"wglCreatePbufferARB", "WGL_ARB_pbuffer", AsProc(&wglCreatePbufferARB)},
    {"wglGetPbufferDCARB", "WGL_ARB_pbuffer", AsProc(&wglGetPbufferDCARB)},
    {"wglReleasePbufferDCARB", "WGL_ARB_pbuffer", AsProc(&wglReleasePbufferDCARB)},
    {"wglDestroyPbufferARB", "WGL_ARB_pbuffer", AsProc(&wglDestroyPbufferARB)},
    {"wglQueryPbufferARB", "WGL_ARB_pbuffer", AsProc(&wglQueryPbufferARB)},
    {"wglChoosePixelFormatARB", "WGL_ARB_pixel_format", AsProc(&wglChoosePixelFormatARB)},
    {"wglGetPixelFormatAttribivARB", "WGL_ARB_pixel_format", AsProc(&wglGetPixelFormatAttribivARB)},
    {"wglGetPixelFormatAttribfvARB", "WGL_ARB_pixel_format", AsProc(&wglGetPixelFormatAttribfvARB)},
    {"wglBindTexImageARB", "WGL_ARB_render_texture", AsProc(&wglBindTexImageARB)},
    {"wglReleaseTexImageARB", "WGL_ARB_render_texture", AsProc(&wglReleaseTexImageARB)},
    {"wglSetPbufferAttribARB", "WGL_ARB_render_texture", AsProc(&wglSetPbufferAttribARB)},
    {"wglSwapIntervalEXT", "WGL_EXT_swap_control", AsProc(&wglSwapIntervalEXT)},
    {"wglGetSwapIntervalEXT", "WGL_EXT_swap_control", AsProc(&wglGetSwapIntervalEXT)},
};

// The advertised names, in output order. Extensions without functions of their own, such as
// WGL_ARB_multisample, appear only here; one that brings functions needs entries in both tables.
const char* const kWglExtensions[] = {
    "WGL_ARB_create_context",
    "WGL_ARB_create_context_profile",
    "WGL_ARB_extensions_string",
    "WGL_ARB_multisample",
    "WGL_ARB_pbuffer",
    "WGL_ARB_pixel_format",
    "WGL_ARB_pixel_format_float",
    "WGL_ARB_render_texture",
    "WGL_EXT_swap_control",
};

PROC NotFound() {
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

// Each bit of a version mask stands for one version index: index 3 tests bit 0x8. The profile
// selects the mask. If the version does not offer the command, one supported extension that lists
// it is enough.
bool Offered(const registry::Command& command, const ContextInfo& info) {
  int version = registry::VersionIndex(info.major, info.minor);
  unsigned mask = info.core ? command.coreVersions : command.compatVersions;
  // A negative index would make the shift undefined, so such a version falls through to the
  // extension test.
  if (version >= 0 && ((mask >> version) & 1u)) return true;
  for (unsigned i = 0; i < command.extensionCount; ++i) {
    if (info.extensions.count(
            registry::kExtensionNames[registry::kExtensionRefs[command.firstExtension + i]])) {
      return true;
    }
  }
  return false;
}

}  // namespace
}  // namespace vxgl

using namespace vxgl;

PROC WINAPI wglGetProcAddress(LPCSTR name) {
  auto lock = Lock();
  Context* context = FindContext(Current().context);
  // Without a current context every name is refused, the wgl ones included.
  if (!name || !context || IsProcHidden(name)) return NotFound();
  if (std::strncmp(name, "wgl", 3) == 0) {
    for (const WglFunction& f : kWglFunctions) {
      if (std::strcmp(f.name, name) == 0) return IsWglExtensionHidden(f.extension) ? NotFound() : f.proc;
    }
    return NotFound();
  }
  const registry::Command* command = registry::Find(name);
  // OpenGL 1.0 and 1.1 come from the OpenGL library itself, never from wglGetProcAddress.
  if (!command || (command->compatVersions & 0x2u)) return NotFound();
  // Queried once and kept with the context. The query reads whatever is current on this thread,
  // and that is this very context, since it was found through Current().
  if (!context->info) context->info = std::make_unique<ContextInfo>(QueryCurrentContextInfo());
  if (!Offered(*command, *context->info)) return NotFound();
  PROC proc = reinterpret_cast<PROC>(eglGetProcAddress(name));
  return proc ? proc : NotFound();
}

const char* WINAPI wglGetExtensionsStringARB(HDC) {
  auto lock = Lock();
  std::string text;
  for (const char* extension : kWglExtensions) {
    if (IsWglExtensionHidden(extension)) continue;
    if (!text.empty()) text += ' ';
    text += extension;
  }
  // Callers keep the pointer as Windows lets them: every text ever answered stays alive.
  static std::set<std::string>* answers = new std::set<std::string>();
  // Elements of a std::set never move, so earlier pointers survive later insertions. An equal text
  // returns the stored copy, so the set grows only when the hidden extensions change the answer.
  return answers->insert(text).first->c_str();
}
