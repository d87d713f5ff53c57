// What the conformance tests need beyond Windows itself: wide literals and a way to let time pass.
// On Windows time passes by sleeping; on the stand-in the test clock is advanced instead.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#ifdef _WIN32
#define W(s) L##s
typedef std::wstring WString;
inline void LetTimePass(DWORD milliseconds) { Sleep(milliseconds + 20); }  // tick granularity
inline void UseTestClock() {}
// Where wine departs from Windows' documentation, the case follows the documentation and skips that
// check under wine.
inline bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#else
#include <win32_standin.h>
#define W(s) u##s
typedef std::u16string WString;
inline void LetTimePass(DWORD milliseconds) { win32_standin::AdvanceClock(milliseconds); }
inline void UseTestClock() {
  if (!win32_standin::IsManualClock()) win32_standin::UseManualClock();
}
inline bool UnderWine() { return false; }
#endif

// A window class whose procedure records every message and lets a test react to it.
struct Recorded {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class RecordingWindow {
 public:
  using Reaction = LRESULT (*)(HWND, UINT, WPARAM, LPARAM, bool* handled);

  static LPCWSTR ClassName() { return W("ConformanceRecorder"); }

  static void Register() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = ClassName();
    RegisterClassExW(&wc);  // a second registration fails harmlessly
  }

  static HWND Create(HWND parent = nullptr, DWORD style = WS_POPUP, int width = 100, int height = 50) {
    Register();
    return CreateWindowExW(0, ClassName(), W("rec"), style, 0, 0, width, height, parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  }

  // The log is per thread, as windows and their messages are.
  static std::vector<Recorded>& Log() {
    thread_local std::vector<Recorded> log;
    return log;
  }
  static Reaction& React() {
    thread_local Reaction reaction = nullptr;
    return reaction;
  }
  static std::vector<UINT> Messages(UINT min = 0, UINT max = 0xFFFFFFFF) {
    std::vector<UINT> out;
    for (auto& r : Log()) {
      if (r.message >= min && r.message <= max) out.push_back(r.message);
    }
    return out;
  }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Log().push_back({hwnd, message, wParam, lParam});
    if (React()) {
      bool handled = false;
      LRESULT r = React()(hwnd, message, wParam, lParam, &handled);
      if (handled) return r;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
};

// Removes every message waiting for the calling thread, dispatching it.
inline void DrainMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}
