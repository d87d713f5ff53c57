// Names of OpenGL token values and booleans, for traces and messages; safe on any thread at any
// time, allocation-free.
#pragma once

#include "core/VexaExport.h"

extern "C" {
// The one name the library keeps for `value` ("GL_POINTS" for 0), or "Unknown Token".
VEXA_EXPORT const char* VexaOGLTokenName(unsigned int value);
// "GL_FALSE" for 0, "GL_TRUE" for any other value.
VEXA_EXPORT const char* VexaOGLBoolToString(unsigned char value);
}
