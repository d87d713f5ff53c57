// The WGL extension loaders: each asks the WGL chain for its entry points, so every decorator
// sees the requests, and stores the answers in the exported pointers.
#include "vexa_ogl/extensionator/ExtensionsWGL.h"

#include <atomic>

#include "core/InternalCheck.h"
#include "vexa_ogl/extensionator/ExtensionLoaders.h"
#include "vexa_ogl/extensionator/WGLInterceptor.h"

namespace Vexa::OGL {

PFNWGLCREATECONTEXTATTRIBSARBPROC _wcgmCreateContextAttribsARB = nullptr;
PFNWGLGETEXTENSIONSSTRINGARBPROC _wcgmGetExtensionsStringARB = nullptr;
PFNWGLCREATEPBUFFERARBPROC _wcgmCreatePbufferARB = nullptr;
PFNWGLDESTROYPBUFFERARBPROC _wcgmDestroyPbufferARB = nullptr;
PFNWGLGETPBUFFERDCARBPROC _wcgmGetPbufferDCARB = nullptr;
PFNWGLQUERYPBUFFERARBPROC _wcgmQueryPbufferARB = nullptr;
PFNWGLRELEASEPBUFFERDCARBPROC _wcgmReleasePbufferDCARB = nullptr;
PFNWGLCHOOSEPIXELFORMATARBPROC _wcgmChoosePixelFormatARB = nullptr;
PFNWGLGETPIXELFORMATATTRIBFVARBPROC _wcgmGetPixelFormatAttribfvARB = nullptr;
PFNWGLGETPIXELFORMATATTRIBIVARBPROC _wcgmGetPixelFormatAttribivARB = nullptr;
PFNWGLBINDTEXIMAGEARBPROC _wcgmBindTexImageARB = nullptr;
PFNWGLRELEASETEXIMAGEARBPROC _wcgmReleaseTexImageARB = nullptr;
PFNWGLSETPBUFFERATTRIBARBPROC _wcgmSetPbufferAttribARB = nullptr;
PFNWGLGETSWAPINTERVALEXTPROC _wcgmGetSwapIntervalEXT = nullptr;
PFNWGLSWAPINTERVALEXTPROC _wcgmSwapIntervalEXT = nullptr;

namespace {

// Asks the chain for `name` with this file and `line`, stores the answer in the process-wide
// pointer and in the manager's own one, and tells whether it was found. A chain that could not
// be created finds nothing.
template <class Pointer>
bool Load(Pointer& pointer, Pointer* own, unsigned int line, const char* name) {
  WGLInterceptor* chain = WGLInterceptor::Instance();
  const PROC address = chain != nullptr ? chain->wcgmGetProcAddress(VEXA_SOURCE_FILE, line, name) : nullptr;
  // Through the generic function type, which converts to every other without a warning.
  const auto found = reinterpret_cast<Pointer>(reinterpret_cast<void (*)()>(address));
  // Managers of two devices may be built on two threads at once; both store here.
  std::atomic_ref<Pointer>(pointer).store(found, std::memory_order_relaxed);
  if (own != nullptr) *own = found;
  return address != nullptr;
}

#define VX_OWN(field) (loaderWGL_ != nullptr ? &loaderWGL_->field : nullptr)

}  // namespace

// Every entry point is asked for, even after one came back null.
bool ExtensionLoaders::init_WGL_ARB_create_context() {
  return Load(_wcgmCreateContextAttribsARB, VX_OWN(createContextAttribsARB), 80,
              "wglCreateContextAttribsARB");
}

bool ExtensionLoaders::init_WGL_ARB_extensions_string() {
  return Load(_wcgmGetExtensionsStringARB, VX_OWN(getExtensionsStringARB), 114, "wglGetExtensionsStringARB");
}

bool ExtensionLoaders::init_WGL_ARB_pbuffer() {
  bool found = Load(_wcgmCreatePbufferARB, VX_OWN(createPbufferARB), 152, "wglCreatePbufferARB");
  found &= Load(_wcgmDestroyPbufferARB, VX_OWN(destroyPbufferARB), 153, "wglDestroyPbufferARB");
  found &= Load(_wcgmGetPbufferDCARB, VX_OWN(getPbufferDCARB), 154, "wglGetPbufferDCARB");
  found &= Load(_wcgmQueryPbufferARB, VX_OWN(queryPbufferARB), 155, "wglQueryPbufferARB");
  found &= Load(_wcgmReleasePbufferDCARB, VX_OWN(releasePbufferDCARB), 156, "wglReleasePbufferDCARB");
  return found;
}

bool ExtensionLoaders::init_WGL_ARB_pixel_format() {
  bool found = Load(_wcgmChoosePixelFormatARB, VX_OWN(choosePixelFormatARB), 176, "wglChoosePixelFormatARB");
  found &= Load(_wcgmGetPixelFormatAttribfvARB, VX_OWN(getPixelFormatAttribfvARB), 177,
                "wglGetPixelFormatAttribfvARB");
  found &= Load(_wcgmGetPixelFormatAttribivARB, VX_OWN(getPixelFormatAttribivARB), 178,
                "wglGetPixelFormatAttribivARB");
  return found;
}

bool ExtensionLoaders::init_WGL_ARB_render_texture() {
  bool found = Load(_wcgmBindTexImageARB, VX_OWN(bindTexImageARB), 214, "wglBindTexImageARB");
  found &= Load(_wcgmReleaseTexImageARB, VX_OWN(releaseTexImageARB), 215, "wglReleaseTexImageARB");
  found &= Load(_wcgmSetPbufferAttribARB, VX_OWN(setPbufferAttribARB), 216, "wglSetPbufferAttribARB");
  return found;
}

bool ExtensionLoaders::init_WGL_EXT_swap_control() {
  bool found = Load(_wcgmGetSwapIntervalEXT, VX_OWN(getSwapIntervalEXT), 235, "wglGetSwapIntervalEXT");
  found &= Load(_wcgmSwapIntervalEXT, VX_OWN(swapIntervalEXT), 236, "wglSwapIntervalEXT");
  return found;
}

#undef VX_OWN

bool ExtensionLoaders::initializeWGL(OpenGLExtension extension) {
  switch (extension) {
    case WGL_ARB_CREATE_CONTEXT:
      return init_WGL_ARB_create_context();
    case WGL_ARB_EXTENSIONS_STRING:
      return init_WGL_ARB_extensions_string();
    case WGL_ARB_PBUFFER:
      return init_WGL_ARB_pbuffer();
    case WGL_ARB_PIXEL_FORMAT:
      return init_WGL_ARB_pixel_format();
    case WGL_ARB_RENDER_TEXTURE:
      return init_WGL_ARB_render_texture();
    case WGL_EXT_SWAP_CONTROL:
      return init_WGL_EXT_swap_control();
    case WGL_ARB_CREATE_CONTEXT_PROFILE:
    case WGL_ARB_MULTISAMPLE:
    case WGL_ARB_PIXEL_FORMAT_FLOAT:
    case WGL_NV_FLOAT_BUFFER:
    case WGL_NV_RENDER_TEXTURE_RECTANGLE:
      return true;
    default:
      return false;
  }
}

}  // namespace Vexa::OGL
