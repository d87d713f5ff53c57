// The WGL extension entry points that the library loads: process-wide pointers, null until a
// loader found them, overwritten by every later run (the last manager's driver wins).
#pragma once

#include <wglext.h>
#include <windows.h>
#include <wingdi.h>

#include "core/VexaExport.h"

namespace Vexa::OGL {

VEXA_EXPORT extern PFNWGLCREATECONTEXTATTRIBSARBPROC _wcgmCreateContextAttribsARB;
VEXA_EXPORT extern PFNWGLGETEXTENSIONSSTRINGARBPROC _wcgmGetExtensionsStringARB;
VEXA_EXPORT extern PFNWGLCREATEPBUFFERARBPROC _wcgmCreatePbufferARB;
VEXA_EXPORT extern PFNWGLDESTROYPBUFFERARBPROC _wcgmDestroyPbufferARB;
VEXA_EXPORT extern PFNWGLGETPBUFFERDCARBPROC _wcgmGetPbufferDCARB;
VEXA_EXPORT extern PFNWGLQUERYPBUFFERARBPROC _wcgmQueryPbufferARB;
VEXA_EXPORT extern PFNWGLRELEASEPBUFFERDCARBPROC _wcgmReleasePbufferDCARB;
VEXA_EXPORT extern PFNWGLCHOOSEPIXELFORMATARBPROC _wcgmChoosePixelFormatARB;
VEXA_EXPORT extern PFNWGLGETPIXELFORMATATTRIBFVARBPROC _wcgmGetPixelFormatAttribfvARB;
VEXA_EXPORT extern PFNWGLGETPIXELFORMATATTRIBIVARBPROC _wcgmGetPixelFormatAttribivARB;
VEXA_EXPORT extern PFNWGLBINDTEXIMAGEARBPROC _wcgmBindTexImageARB;
VEXA_EXPORT extern PFNWGLRELEASETEXIMAGEARBPROC _wcgmReleaseTexImageARB;
VEXA_EXPORT extern PFNWGLSETPBUFFERATTRIBARBPROC _wcgmSetPbufferAttribARB;
VEXA_EXPORT extern PFNWGLGETSWAPINTERVALEXTPROC _wcgmGetSwapIntervalEXT;
VEXA_EXPORT extern PFNWGLSWAPINTERVALEXTPROC _wcgmSwapIntervalEXT;

}  // namespace Vexa::OGL
