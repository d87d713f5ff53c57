// Controls of the Win32 stand-in that Windows has no equivalent for: the replaceable clock, the table
// of simulated system modules and read-only views of timers, for tests and for the other stand-ins.
#ifndef WIN32_STANDIN_CONTROL_H
#define WIN32_STANDIN_CONTROL_H

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#define WIN32_STANDIN_API __attribute__((visibility("default")))

namespace win32_standin {

// The one clock behind GetTickCount64, QueryPerformanceCounter, message times and timer due times.
// By default it follows the system's monotonic clock. A manual clock stands still until advanced;
// advancing it wakes every thread that waits for a timer. Under a manual clock Sleep does not wait: it
// advances the clock by the time asked for.
WIN32_STANDIN_API void UseManualClock(uint64_t startMilliseconds = 1000000);
WIN32_STANDIN_API void UseSystemClock();
WIN32_STANDIN_API bool IsManualClock();
WIN32_STANDIN_API void AdvanceClock(uint64_t milliseconds);

// Simulated system modules: LoadLibraryW of a file name (any directory, any case) found in this table
// yields a module whose GetProcAddress answers from the table, without touching the file system.
// The table starts with "kernel32.dll" and "user32.dll" holding the optional functions the stand-in
// implements; tests add modules or functions, or take them away, to exercise fallbacks.
using ProcTable = std::map<std::string, FARPROC>;
WIN32_STANDIN_API void SetSystemModule(const std::u16string& fileName, const ProcTable& procs);
WIN32_STANDIN_API void RemoveSystemModule(const std::u16string& fileName);
WIN32_STANDIN_API void SetSystemProc(const std::u16string& fileName, const std::string& procName,
                                     FARPROC proc);
// How many times LoadLibrary* was asked for the module (successfully or not) since it was last set.
WIN32_STANDIN_API int SystemModuleLoadCount(const std::u16string& fileName);
// Puts the simulated modules back as they were at start-up and clears the counters.
WIN32_STANDIN_API void ResetSystemModules();

// The timer (hwnd, id) as SetTimer recorded it: the elapse that was asked for and the one in force.
struct TimerInfo {
  bool exists = false;
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT requestedElapse = 0;
  UINT elapse = 0;
  DWORD thread = 0;
};
WIN32_STANDIN_API TimerInfo GetTimerInfo(HWND hwnd, UINT_PTR id);
// Every timer of the calling thread, in the order they were set.
WIN32_STANDIN_API std::vector<TimerInfo> ThreadTimers();
// Number of live timers of a window (or of the thread-level timers of the calling thread for null).
WIN32_STANDIN_API int CountTimers(HWND hwnd);

// The next count window creations (of any thread) fail as if the system were out of resources.
WIN32_STANDIN_API void FailWindowCreations(int count);

// Number of live windows owned by the calling thread.
WIN32_STANDIN_API int CountThreadWindows();

// Every live window of every thread, message-only ones included, and every class a program registered
// (the system's own left out), with the procedures in force: what a host checks before it unloads a
// module whose code those procedures could be.
struct WindowRecord {
  HWND hwnd = nullptr;
  DWORD thread = 0;
  std::u16string className;
  WNDPROC proc = nullptr;
};
WIN32_STANDIN_API std::vector<WindowRecord> LiveWindows();
struct ClassRecord {
  std::u16string name;
  HINSTANCE instance = nullptr;
  WNDPROC proc = nullptr;
};
WIN32_STANDIN_API std::vector<ClassRecord> RegisteredClasses();

// The description the thread (a GetCurrentThreadId value) last gave itself with SetThreadDescription;
// empty when none.
WIN32_STANDIN_API std::u16string GetThreadDescriptionOf(DWORD threadId);

}  // namespace win32_standin

#endif  // WIN32_STANDIN_CONTROL_H
