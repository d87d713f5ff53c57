// Controls of the Win32 stand-in's system services, for tests: live global memory, a clipboard held by
// another process and refused writes, the shell's recording hook, the input SendInput inserted and
// the convertible's slate mode.
#ifndef WIN32_STANDIN_SYSTEM_H
#define WIN32_STANDIN_SYSTEM_H

#include <shellapi.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "win32_standin.h"

namespace win32_standin {

// Global memory blocks allocated and not yet freed, the clipboard's own included.
WIN32_STANDIN_API size_t LiveGlobalBlocks();
// The next count GlobalAlloc calls fail as if memory were exhausted.
WIN32_STANDIN_API void FailGlobalAllocations(int count);

// While held, another process has the clipboard open and OpenClipboard fails.
WIN32_STANDIN_API void HoldClipboardElsewhere(bool held);
// The next count SetClipboardData calls, or RegisterClipboardFormatW calls, fail.
WIN32_STANDIN_API void FailClipboardData(int count);
WIN32_STANDIN_API void FailClipboardFormatRegistrations(int count);
// The names registered in the session's one table of window messages, clipboard formats and classes;
// it never shrinks.
WIN32_STANDIN_API size_t RegisteredNameCount();
// Closes and empties the clipboard, freeing its data, and ends every simulated failure.
WIN32_STANDIN_API void ResetClipboard();

// ShellExecuteW launches nothing: every call is recorded, and the hook (when set) gives its result;
// without a hook the call succeeds with 42.
struct ShellExecuteCall {
  HWND hwnd = nullptr;
  std::u16string operation;
  std::u16string file;
  std::u16string parameters;
  std::u16string directory;
  int showCommand = 0;
};
using ShellExecuteHook = std::function<INT_PTR(const ShellExecuteCall&)>;
WIN32_STANDIN_API void SetShellExecuteHook(ShellExecuteHook hook);
WIN32_STANDIN_API std::vector<ShellExecuteCall> ShellExecuteCalls();
WIN32_STANDIN_API void ClearShellExecuteCalls();

// Every record SendInput inserted, oldest first. Keyboard records also move the physical keyboard
// (GetAsyncKeyState) and reach the focus window of the foreground thread as key messages carrying
// the record's extra information.
WIN32_STANDIN_API std::vector<INPUT> SentInputs();
WIN32_STANDIN_API void ClearSentInputs();
// The next SendInput call inserts at most count records, as when another program blocks input
// part way; -1 lifts the limit.
WIN32_STANDIN_API void LimitNextSendInput(int count);

// GetSystemMetrics(SM_CONVERTIBLESLATEMODE) answers 0 in slate mode; a desktop is never in it.
WIN32_STANDIN_API void SetConvertibleSlateMode(bool slate);

}  // namespace win32_standin

#endif  // WIN32_STANDIN_SYSTEM_H
