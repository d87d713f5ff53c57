// Declarations of the WGL extensions that the OpenGL stand-in offers: tokens, entry-point types and,
// with WGL_WGLEXT_PROTOTYPES, the functions themselves. Callers normally reach the functions through
// wglGetProcAddress while a context is current, as on Windows.
#pragma once

#include <wingdi.h>

// Stands for the pbuffer itself; drawing goes through the separate HDC from wglGetPbufferDCARB.
// The calls nest: create, get the DC, release the DC, destroy.
DECLARE_HANDLE(HPBUFFERARB);

// WGL_ARB_create_context, WGL_ARB_create_context_profile
#define WGL_CONTEXT_DEBUG_BIT_ARB 0x00000001
// A bit for the value of WGL_CONTEXT_FLAGS_ARB. The profile bits below reuse the same numbers, so
// 2 means forward compatible there but compatibility profile under WGL_CONTEXT_PROFILE_MASK_ARB.
#define WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB 0x00000002
// Attribute lists are name and value pairs closed by a single 0, such as
// {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 3, 0}. Without the 0, reading
// runs past the array.
#define WGL_CONTEXT_MAJOR_VERSION_ARB 0x2091
#define WGL_CONTEXT_MINOR_VERSION_ARB 0x2092
#define WGL_CONTEXT_LAYER_PLANE_ARB 0x2093
#define WGL_CONTEXT_FLAGS_ARB 0x2094
// An error code for GetLastError, not an attribute, although its number lies among the attribute
// names.
#define ERROR_INVALID_VERSION_ARB 0x2095
#define WGL_CONTEXT_PROFILE_MASK_ARB 0x9126
#define WGL_CONTEXT_CORE_PROFILE_BIT_ARB 0x00000001
#define WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB 0x00000002
#define ERROR_INVALID_PROFILE_ARB 0x2096

// WGL_ARB_multisample
#define WGL_SAMPLE_BUFFERS_ARB 0x2041
// The number of samples per pixel, whereas WGL_SAMPLE_BUFFERS_ARB tells whether there is a
// multisample buffer at all.
#define WGL_SAMPLES_ARB 0x2042

// WGL_ARB_pbuffer
#define WGL_DRAW_TO_PBUFFER_ARB 0x202D
#define WGL_MAX_PBUFFER_PIXELS_ARB 0x202E
#define WGL_MAX_PBUFFER_WIDTH_ARB 0x202F
#define WGL_MAX_PBUFFER_HEIGHT_ARB 0x2030
// Lets creation fall back to a smaller pbuffer when the requested size is not available, so the
// real width and height must then be queried.
#define WGL_PBUFFER_LARGEST_ARB 0x2033
#define WGL_PBUFFER_WIDTH_ARB 0x2034
#define WGL_PBUFFER_HEIGHT_ARB 0x2035
#define WGL_PBUFFER_LOST_ARB 0x2036

// WGL_ARB_pixel_format, WGL_ARB_pixel_format_float
#define WGL_NUMBER_PIXEL_FORMATS_ARB 0x2000
#define WGL_DRAW_TO_WINDOW_ARB 0x2001
#define WGL_DRAW_TO_BITMAP_ARB 0x2002
// The value is one of the three acceleration tokens below, not a boolean: WGL_NO_ACCELERATION_ARB
// is 0x2025, so a test for non-zero would accept unaccelerated formats.
#define WGL_ACCELERATION_ARB 0x2003
#define WGL_NEED_PALETTE_ARB 0x2004
#define WGL_NEED_SYSTEM_PALETTE_ARB 0x2005
#define WGL_SWAP_LAYER_BUFFERS_ARB 0x2006
// Likewise answered with a token: exchange, copy or undefined. After an undefined swap the back
// buffer must be redrawn in full.
#define WGL_SWAP_METHOD_ARB 0x2007
#define WGL_NUMBER_OVERLAYS_ARB 0x2008
#define WGL_NUMBER_UNDERLAYS_ARB 0x2009
#define WGL_TRANSPARENT_ARB 0x200A
// The transparent values are numbered apart from WGL_TRANSPARENT_ARB, so the pixel-format
// attributes do not form one unbroken range.
#define WGL_TRANSPARENT_RED_VALUE_ARB 0x2037
#define WGL_TRANSPARENT_GREEN_VALUE_ARB 0x2038
#define WGL_TRANSPARENT_BLUE_VALUE_ARB 0x2039
#define WGL_TRANSPARENT_ALPHA_VALUE_ARB 0x203A
#define WGL_TRANSPARENT_INDEX_VALUE_ARB 0x203B
#define WGL_SHARE_DEPTH_ARB 0x200C
#define WGL_SHARE_STENCIL_ARB 0x200D
#define WGL_SHARE_ACCUM_ARB 0x200E
#define WGL_SUPPORT_GDI_ARB 0x200F
#define WGL_SUPPORT_OPENGL_ARB 0x2010
#define WGL_DOUBLE_BUFFER_ARB 0x2011
#define WGL_STEREO_ARB 0x2012
// Takes the WGL_TYPE tokens, not the PFD_TYPE values of wingdi.h: RGBA is 0x202B here and 0 there.
#define WGL_PIXEL_TYPE_ARB 0x2013
#define WGL_COLOR_BITS_ARB 0x2014
#define WGL_RED_BITS_ARB 0x2015
#define WGL_RED_SHIFT_ARB 0x2016
#define WGL_GREEN_BITS_ARB 0x2017
#define WGL_GREEN_SHIFT_ARB 0x2018
#define WGL_BLUE_BITS_ARB 0x2019
#define WGL_BLUE_SHIFT_ARB 0x201A
#define WGL_ALPHA_BITS_ARB 0x201B
#define WGL_ALPHA_SHIFT_ARB 0x201C
#define WGL_ACCUM_BITS_ARB 0x201D
#define WGL_ACCUM_RED_BITS_ARB 0x201E
#define WGL_ACCUM_GREEN_BITS_ARB 0x201F
#define WGL_ACCUM_BLUE_BITS_ARB 0x2020
#define WGL_ACCUM_ALPHA_BITS_ARB 0x2021
#define WGL_DEPTH_BITS_ARB 0x2022
#define WGL_STENCIL_BITS_ARB 0x2023
#define WGL_AUX_BUFFERS_ARB 0x2024
#define WGL_NO_ACCELERATION_ARB 0x2025
#define WGL_GENERIC_ACCELERATION_ARB 0x2026
#define WGL_FULL_ACCELERATION_ARB 0x2027
#define WGL_SWAP_EXCHANGE_ARB 0x2028
#define WGL_SWAP_COPY_ARB 0x2029
#define WGL_SWAP_UNDEFINED_ARB 0x202A
#define WGL_TYPE_RGBA_ARB 0x202B
#define WGL_TYPE_COLORINDEX_ARB 0x202C
#define WGL_TYPE_RGBA_FLOAT_ARB 0x21A0
#define ERROR_INVALID_PIXEL_TYPE_ARB 0x2043
#define ERROR_INCOMPATIBLE_DEVICE_CONTEXTS_ARB 0x2054

// WGL_ARB_render_texture
#define WGL_BIND_TO_TEXTURE_RGB_ARB 0x2070
#define WGL_BIND_TO_TEXTURE_RGBA_ARB 0x2071
// Given when the pbuffer is created, while the two WGL_BIND_TO_TEXTURE attributes above belong to
// the pixel format; the two have to agree.
#define WGL_TEXTURE_FORMAT_ARB 0x2072
#define WGL_TEXTURE_TARGET_ARB 0x2073
#define WGL_MIPMAP_TEXTURE_ARB 0x2074
#define WGL_TEXTURE_RGB_ARB 0x2075
#define WGL_TEXTURE_RGBA_ARB 0x2076
// Serves as the value of both the texture format and the texture target.
#define WGL_NO_TEXTURE_ARB 0x2077
#define WGL_TEXTURE_CUBE_MAP_ARB 0x2078
#define WGL_TEXTURE_1D_ARB 0x2079
#define WGL_TEXTURE_2D_ARB 0x207A
// With the cube map face, this selects which image of the texture is drawn to, and
// wglSetPbufferAttribARB can change it after creation.
#define WGL_MIPMAP_LEVEL_ARB 0x207B
#define WGL_CUBE_MAP_FACE_ARB 0x207C
// The six faces are consecutive, in OpenGL's own order, so face i is this value plus i: i = 3
// gives 0x2080, negative Y.
#define WGL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB 0x207D
#define WGL_TEXTURE_CUBE_MAP_NEGATIVE_X_ARB 0x207E
#define WGL_TEXTURE_CUBE_MAP_POSITIVE_Y_ARB 0x207F
#define WGL_TEXTURE_CUBE_MAP_NEGATIVE_Y_ARB 0x2080
#define WGL_TEXTURE_CUBE_MAP_POSITIVE_Z_ARB 0x2081
#define WGL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB 0x2082
#define WGL_FRONT_LEFT_ARB 0x2083
#define WGL_FRONT_RIGHT_ARB 0x2084
#define WGL_BACK_LEFT_ARB 0x2085
#define WGL_BACK_RIGHT_ARB 0x2086
// Auxiliary buffer n is this value plus n, up to n = 9 at 0x2090; the next number is already
// WGL_CONTEXT_MAJOR_VERSION_ARB.
#define WGL_AUX0_ARB 0x2087
#define WGL_AUX1_ARB 0x2088
#define WGL_AUX2_ARB 0x2089
#define WGL_AUX3_ARB 0x208A
#define WGL_AUX4_ARB 0x208B
#define WGL_AUX5_ARB 0x208C
#define WGL_AUX6_ARB 0x208D
#define WGL_AUX7_ARB 0x208E
#define WGL_AUX8_ARB 0x208F
#define WGL_AUX9_ARB 0x2090

// WGL_NV_float_buffer, WGL_NV_render_texture_rectangle (tokens only: the stand-in does not offer them)
#define WGL_FLOAT_COMPONENTS_NV 0x20B0
#define WGL_BIND_TO_TEXTURE_RECTANGLE_FLOAT_R_NV 0x20B1
#define WGL_BIND_TO_TEXTURE_RECTANGLE_FLOAT_RG_NV 0x20B2
#define WGL_BIND_TO_TEXTURE_RECTANGLE_FLOAT_RGB_NV 0x20B3
#define WGL_BIND_TO_TEXTURE_RECTANGLE_FLOAT_RGBA_NV 0x20B4
#define WGL_TEXTURE_FLOAT_R_NV 0x20B5
#define WGL_TEXTURE_FLOAT_RG_NV 0x20B6
#define WGL_TEXTURE_FLOAT_RGB_NV 0x20B7
#define WGL_TEXTURE_FLOAT_RGBA_NV 0x20B8
#define WGL_BIND_TO_TEXTURE_RECTANGLE_RGB_NV 0x20A0
#define WGL_BIND_TO_TEXTURE_RECTANGLE_RGBA_NV 0x20A1
#define WGL_TEXTURE_RECTANGLE_NV 0x20A2

// Entry-point types, named as the extension specifications name them.
typedef HGLRC(WINAPI* PFNWGLCREATECONTEXTATTRIBSARBPROC)(HDC dc, HGLRC shareContext, const int* attribList);
// The result is a space-separated list, to be matched by whole names: a plain substring search for
// WGL_ARB_pixel_format also succeeds on WGL_ARB_pixel_format_float.
typedef const char*(WINAPI* PFNWGLGETEXTENSIONSSTRINGARBPROC)(HDC dc);
typedef HPBUFFERARB(WINAPI* PFNWGLCREATEPBUFFERARBPROC)(HDC dc, int pixelFormat, int width, int height,
                                                        const int* attribList);
typedef HDC(WINAPI* PFNWGLGETPBUFFERDCARBPROC)(HPBUFFERARB pbuffer);
// Returns int where its neighbours return BOOL; the DC goes back before the pbuffer is destroyed.
typedef int(WINAPI* PFNWGLRELEASEPBUFFERDCARBPROC)(HPBUFFERARB pbuffer, HDC dc);
typedef BOOL(WINAPI* PFNWGLDESTROYPBUFFERARBPROC)(HPBUFFERARB pbuffer);
typedef BOOL(WINAPI* PFNWGLQUERYPBUFFERARBPROC)(HPBUFFERARB pbuffer, int attribute, int* value);
// The attributes array holds count names without a terminator, unlike the zero-closed lists, and
// values needs room for count results.
typedef BOOL(WINAPI* PFNWGLGETPIXELFORMATATTRIBIVARBPROC)(HDC dc, int pixelFormat, int layerPlane, UINT count,
                                                          const int* attributes, int* values);
typedef BOOL(WINAPI* PFNWGLGETPIXELFORMATATTRIBFVARBPROC)(HDC dc, int pixelFormat, int layerPlane, UINT count,
                                                          const int* attributes, FLOAT* values);
// Success does not mean a match: the call can return TRUE with a count of 0, so check formatCount
// before reading formats. At most maxFormats entries are written.
typedef BOOL(WINAPI* PFNWGLCHOOSEPIXELFORMATARBPROC)(HDC dc, const int* intAttribs, const FLOAT* floatAttribs,
                                                     UINT maxFormats, int* formats, UINT* formatCount);
// While the buffer is bound as a texture it must not be drawn to; wglReleaseTexImageARB with the
// same buffer ends that.
typedef BOOL(WINAPI* PFNWGLBINDTEXIMAGEARBPROC)(HPBUFFERARB pbuffer, int buffer);
typedef BOOL(WINAPI* PFNWGLRELEASETEXIMAGEARBPROC)(HPBUFFERARB pbuffer, int buffer);
typedef BOOL(WINAPI* PFNWGLSETPBUFFERATTRIBARBPROC)(HPBUFFERARB pbuffer, const int* attribList);
// Has no DC parameter, so it acts on what is current on the calling thread; 0 turns off waiting
// for the vertical blank.
typedef BOOL(WINAPI* PFNWGLSWAPINTERVALEXTPROC)(int interval);
typedef int(WINAPI* PFNWGLGETSWAPINTERVALEXTPROC)(void);

#ifdef WGL_WGLEXT_PROTOTYPES
// These signatures must stay equal to the pointer types above: the cast from PROC hides a mismatch
// from the compiler. A direct call also skips wglGetProcAddress, so its null answers go unnoticed.
WINGDIAPI HGLRC WINAPI wglCreateContextAttribsARB(HDC dc, HGLRC shareContext, const int* attribList);
WINGDIAPI const char* WINAPI wglGetExtensionsStringARB(HDC dc);
WINGDIAPI HPBUFFERARB WINAPI wglCreatePbufferARB(HDC dc, int pixelFormat, int width, int height,
                                                 const int* attribList);
WINGDIAPI HDC WINAPI wglGetPbufferDCARB(HPBUFFERARB pbuffer);
WINGDIAPI int WINAPI wglReleasePbufferDCARB(HPBUFFERARB pbuffer, HDC dc);
WINGDIAPI BOOL WINAPI wglDestroyPbufferARB(HPBUFFERARB pbuffer);
WINGDIAPI BOOL WINAPI wglQueryPbufferARB(HPBUFFERARB pbuffer, int attribute, int* value);
WINGDIAPI BOOL WINAPI wglGetPixelFormatAttribivARB(HDC dc, int pixelFormat, int layerPlane, UINT count,
                                                   const int* attributes, int* values);
WINGDIAPI BOOL WINAPI wglGetPixelFormatAttribfvARB(HDC dc, int pixelFormat, int layerPlane, UINT count,
                                                   const int* attributes, FLOAT* values);
WINGDIAPI BOOL WINAPI wglChoosePixelFormatARB(HDC dc, const int* intAttribs, const FLOAT* floatAttribs,
                                              UINT maxFormats, int* formats, UINT* formatCount);
WINGDIAPI BOOL WINAPI wglBindTexImageARB(HPBUFFERARB pbuffer, int buffer);
WINGDIAPI BOOL WINAPI wglReleaseTexImageARB(HPBUFFERARB pbuffer, int buffer);
WINGDIAPI BOOL WINAPI wglSetPbufferAttribARB(HPBUFFERARB pbuffer, const int* attribList);
WINGDIAPI BOOL WINAPI wglSwapIntervalEXT(int interval);
WINGDIAPI int WINAPI wglGetSwapIntervalEXT(void);
#endif
