// The extension script, found in the program's resources.
#pragma once

#include <windows.h>

#include <string>

namespace zel {

// The program's instance handle, stored by the entry point before anything else.
void SetProcessInstance(HINSTANCE instance);
HINSTANCE GetProcessInstance();

// The bytes of the resource "KESTRANEEXTENSION" of type "JS" (its size ends it, not a zero); empty when the
// instance handle is null or any resource step fails or gives size 0.
std::string LoadExtensionCode();

}  // namespace zel
