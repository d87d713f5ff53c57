// ShellExecuteW without launching anything: calls are recorded and answered by a test's hook.
#include <mutex>

#include "internal.h"
#include "win32_standin_system.h"

namespace {

struct Shell {
  std::mutex lock;
  win32_standin::ShellExecuteHook hook;
  std::vector<win32_standin::ShellExecuteCall> calls;
};

Shell& TheShell() {
  static Shell* shell = new Shell;
  return *shell;
}

}  // namespace

namespace win32_standin {

void SetShellExecuteHook(ShellExecuteHook hook) {
  std::lock_guard lock(TheShell().lock);
  TheShell().hook = std::move(hook);
}

std::vector<ShellExecuteCall> ShellExecuteCalls() {
  std::lock_guard lock(TheShell().lock);
  return TheShell().calls;
}

void ClearShellExecuteCalls() {
  std::lock_guard lock(TheShell().lock);
  TheShell().calls.clear();
}

}  // namespace win32_standin

HINSTANCE WINAPI ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters,
                               LPCWSTR directory, INT showCommand) {
  win32_standin::ShellExecuteCall call{hwnd,
                                       w32::WideOrEmpty(operation),
                                       w32::WideOrEmpty(file),
                                       w32::WideOrEmpty(parameters),
                                       w32::WideOrEmpty(directory),
                                       showCommand};
  win32_standin::ShellExecuteHook hook;
  {
    std::lock_guard lock(TheShell().lock);
    TheShell().calls.push_back(call);
    hook = TheShell().hook;
  }
  // The hook runs outside the lock so that it may look at the recorded calls.
  INT_PTR result = hook ? hook(call) : 42;
  return reinterpret_cast<HINSTANCE>(result);
}
