// The Win32 handle types that Vexa's interfaces name, declared the way <windows.h> declares them, so that
// a header naming a handle does not bring the whole of <windows.h> into its users' translation units.
#pragma once

struct HDC__;
struct HGLRC__;
struct HINSTANCE__;
typedef struct HDC__* HDC;
typedef struct HGLRC__* HGLRC;
typedef struct HINSTANCE__* HINSTANCE;
