// CefExecuteProcess: the child-process roles. Stub until the render role lands.
#include <cstring>
#include <string>

#include "cef_app.h"
#include "runtime.h"

int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void* windows_sandbox_info) {
  auto cmd = CefCommandLine::CreateCommandLine();
  std::vector<std::string> v = {"x"};
  if (args.argv()) {
    cmd->InitFromArgv(args.argc(), args.argv());
  } else {
    cmd = CefCommandLine::GetGlobalCommandLine();
  }
  if (!cmd->HasSwitch("type")) return -1;
  return 0;
}
