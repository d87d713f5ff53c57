// The WGL extension entry points of one extension manager: each manager keeps the answers of its
// own device's driver.
#pragma once

#include <wglext.h>
#include <windows.h>
#include <wingdi.h>

namespace Vexa::OGL {

struct WGLEntryPoints {
  PFNWGLCREATECONTEXTATTRIBSARBPROC createContextAttribsARB = nullptr;
  PFNWGLGETEXTENSIONSSTRINGARBPROC getExtensionsStringARB = nullptr;
  PFNWGLCREATEPBUFFERARBPROC createPbufferARB = nullptr;
  PFNWGLDESTROYPBUFFERARBPROC destroyPbufferARB = nullptr;
  PFNWGLGETPBUFFERDCARBPROC getPbufferDCARB = nullptr;
  PFNWGLQUERYPBUFFERARBPROC queryPbufferARB = nullptr;
  PFNWGLRELEASEPBUFFERDCARBPROC releasePbufferDCARB = nullptr;
  PFNWGLCHOOSEPIXELFORMATARBPROC choosePixelFormatARB = nullptr;
  PFNWGLGETPIXELFORMATATTRIBFVARBPROC getPixelFormatAttribfvARB = nullptr;
  PFNWGLGETPIXELFORMATATTRIBIVARBPROC getPixelFormatAttribivARB = nullptr;
  PFNWGLBINDTEXIMAGEARBPROC bindTexImageARB = nullptr;
  PFNWGLRELEASETEXIMAGEARBPROC releaseTexImageARB = nullptr;
  PFNWGLSETPBUFFERATTRIBARBPROC setPbufferAttribARB = nullptr;
  PFNWGLGETSWAPINTERVALEXTPROC getSwapIntervalEXT = nullptr;
  PFNWGLSWAPINTERVALEXTPROC swapIntervalEXT = nullptr;
};

}  // namespace Vexa::OGL
