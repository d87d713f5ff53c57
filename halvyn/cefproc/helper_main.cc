// Vantrel Halvyn Helper: every child process of the plug-in's browsers starts here and hands control to the
// browser runtime at once; only the render role runs the helper's own code.
#include <windows.h>

#include "cef_app.h"
#include "client_app.h"
#include "extension_code.h"

int APIENTRY wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  zel::SetProcessInstance(instance);
  CefMainArgs mainArgs(instance);
  CefRefPtr<zel::ClientApp> app = new zel::ClientApp();
  int exitCode = CefExecuteProcess(mainArgs, app.get(), nullptr);
  app = nullptr;
  return exitCode;
}

// The runtime reads the process's own command line, as it does on Windows.
int main() { return wWinMain(GetModuleHandleW(nullptr), nullptr, nullptr, 1); }
