// State shared by the stand-in's units: the user lock, windows, thread queues and the clock.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace w32 {

// One lock guards every window, class, atom, queue, timer and hook, as the window manager's own lock
// does. It is never held while a window, timer or hook procedure runs.
std::mutex& UserLock();

// The clock, in microseconds.
uint64_t NowMicros();
inline DWORD NowTicks() { return static_cast<DWORD>(NowMicros() / 1000); }
// Wakes every thread that waits in its message loop (under the user lock).
void NotifyAllQueuesLocked();

struct ThreadQueue;

struct SentMessage {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::shared_ptr<ThreadQueue> sender;  // null for notifications
  bool done = false;
  LRESULT result = 0;
};

struct PostedMessage {
  MSG msg;
  LPARAM extraInfo;
};

struct ThreadQueue {
  DWORD thread = 0;
  bool alive = true;
  std::condition_variable cv;
  std::deque<PostedMessage> posted;
  // Keyboard and mouse input, retrieved after the posted messages.
  std::deque<PostedMessage> input;
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quit = false;
  int quitCode = 0;
  LPARAM extraInfo = 0;
  DWORD lastTime = 0;
  int inSend = 0;
  // WaitMessage ends only for input newer than the thread's last look at its queue: posts and quits
  // are counted, and timers compare their due time with the time of that look.
  uint64_t arrivals = 0;
  uint64_t arrivalsSeen = 0;
  uint64_t lookedAt = 0;
};

// The calling thread's queue, made on first use; it goes away when the thread ends.
std::shared_ptr<ThreadQueue> CurrentQueue();
std::shared_ptr<ThreadQueue> FindQueueLocked(DWORD thread);

struct WindowClass {
  std::u16string name;  // as registered
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HBRUSH background = nullptr;
  HCURSOR cursor = nullptr;
  bool system = false;
  int windows = 0;
};

struct Window {
  HWND handle = nullptr;
  DWORD thread = 0;
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;  // HWND_MESSAGE for message-only windows, null for top-level ones
  HWND owner = nullptr;
  int x = 0, y = 0, cx = 0, cy = 0;  // in the parent's client coordinates (screen for top-level)
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  HINSTANCE instance = nullptr;
  std::u16string text;
  std::map<ATOM, HANDLE> props;
  std::vector<unsigned char> extra;
  std::vector<HWND> children;  // top of the z-order first
  HDC dc = nullptr;
  int state = 0;  // 0 alive, 1 being destroyed
};

std::shared_ptr<Window> FindWindowLocked(HWND hwnd);
// Calls the window's current procedure on the calling thread (0 when the window is gone).
LRESULT CallCurrentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Sends to a window of any thread.
LRESULT SendInternal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Timers and windows of a thread or window that is going away (under the user lock).
void RemoveWindowTimersLocked(HWND hwnd);
void RemoveThreadStateLocked(DWORD thread);
void DropThreadWindowsLocked(DWORD thread);

// Top-level windows (not message-only), top of the z-order first: topmost ones, then newer before
// older.
std::vector<HWND> TopLevelWindowsLocked();
// Moves a top-level window in the z-order as SetWindowPos's insert-after handle asks (HWND_TOP, HWND_BOTTOM,
// HWND_TOPMOST, HWND_NOTOPMOST or a window to go below); owned windows stay above their owner.
void PlaceInZOrderLocked(HWND hwnd, HWND insertAfter);
// Showing a window invalidates its client area and its visible children's; hiding drops their regions.
void InvalidateShownWindow(HWND hwnd);
void ForgetHiddenUpdate(HWND hwnd);
// A visible window of the thread with an update region: the next WM_PAINT to retrieve, or null.
HWND NextPaintWindowLocked(DWORD thread);

// Atoms: case-insensitive names shared by window messages, classes and properties.
ATOM AddAtomLocked(const std::u16string& name);
ATOM FindAtomLocked(const std::u16string& name);
// The name as first registered; null for an atom that is not in the table.
const std::u16string* AtomNameLocked(ATOM atom);
size_t AtomCountLocked();

// Text helpers.
std::u16string AnsiToWide(const char* text);
std::string WideToUtf8(const std::u16string& text);
std::u16string Utf8ToWide(const std::string& text);
std::u16string UpperAscii(std::u16string text);
std::u16string WideOrEmpty(const WCHAR* text);

// The focus and the active window of a thread's input queue (null when it has none).
HWND FocusOfThread(DWORD thread);
HWND ActiveOfThread(DWORD thread);
// DestroyWindow's focus steps: before the window is taken apart a visible focused child hands the focus
// to its parent and an active top-level window hands the activation to the next one of the z-order;
// afterwards no queue keeps a gone handle.
void FocusBeforeDestroy(HWND hwnd);
void ForgetDestroyedFocus();
// Showing a top-level window that can be activated activates it and brings it to the foreground.
void ActivateShownWindow(HWND hwnd);
// Posts to a thread's queue with the extra information GetMessageExtraInfo will answer.
void PostWithExtraInfoLocked(const std::shared_ptr<ThreadQueue>& q, HWND hwnd, UINT message, WPARAM wParam,
                             LPARAM lParam, LPARAM extraInfo);
// Synthesised input waits until a thread looks at its messages; then each record goes to the input
// queue of the window it reaches. Called without the user lock.
void RouteRawInput();
// Queues a keyboard or mouse message in a thread's input queue.
void PostInputLocked(const std::shared_ptr<ThreadQueue>& q, HWND hwnd, UINT message, WPARAM wParam,
                     LPARAM lParam, LPARAM extraInfo);
// The calling thread's key state follows the input messages it removes from its queue.
void UpdateThreadKeyState(const MSG& msg);
// The calling thread's key state byte of a virtual key (0x80 down, 1 toggled).
BYTE ThreadKeyState(int virtualKey);
// The character a key types with the calling thread's key state (Shift, Caps Lock), 0 for none.
UINT CharForThreadKey(UINT virtualKey);
// The set-1 scan code of a virtual key (0 for one without a key of its own).
UINT ScanCodeForVirtualKey(UINT key, bool german);

// The process's DPI awareness, one setting for the legacy user32 call and shcore's.
bool SetLegacyDpiAwareness();
bool IsDpiAwareProcess();

// The dynamic loader's handle of a loaded module (the program for null); null for a simulated or unknown one.
void* ModuleDlHandle(HMODULE module);

}  // namespace w32
