// The system clipboard: opened by one thread at a time, holding one global memory block per format.
// Custom format names share the atom table of registered window messages, as on Windows.
#include <map>
#include <mutex>

#include "internal.h"
#include "win32_standin_system.h"

namespace {

struct Clipboard {
  std::mutex lock;
  DWORD openThread = 0;  // 0: closed
  HWND openWindow = nullptr;
  HWND owner = nullptr;
  std::map<UINT, HANDLE> data;  // a null handle: promised, never rendered here
  bool heldElsewhere = false;
  int dataFailures = 0;
  int registrationFailures = 0;
};

Clipboard& Board() {
  static Clipboard* board = new Clipboard;
  return *board;
}

bool OpenByCallerLocked(const Clipboard& board) {
  if (board.openThread != 0 && board.openThread == GetCurrentThreadId()) return true;
  SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
  return false;
}

void FreeDataLocked(Clipboard& board) {
  for (auto& [format, handle] : board.data) {
    if (handle) GlobalFree(handle);
  }
  board.data.clear();
}

}  // namespace

namespace win32_standin {

void HoldClipboardElsewhere(bool held) {
  std::lock_guard lock(Board().lock);
  Board().heldElsewhere = held;
}

void FailClipboardData(int count) {
  std::lock_guard lock(Board().lock);
  Board().dataFailures = count;
}

void FailClipboardFormatRegistrations(int count) {
  std::lock_guard lock(Board().lock);
  Board().registrationFailures = count;
}

void ResetClipboard() {
  auto& board = Board();
  std::lock_guard lock(board.lock);
  FreeDataLocked(board);
  board.openThread = 0;
  board.openWindow = nullptr;
  board.owner = nullptr;
  board.heldElsewhere = false;
  board.dataFailures = 0;
  board.registrationFailures = 0;
}

}  // namespace win32_standin

BOOL WINAPI OpenClipboard(HWND owner) {
  auto& board = Board();
  std::lock_guard lock(board.lock);
  DWORD me = GetCurrentThreadId();
  if (board.heldElsewhere || (board.openThread != 0 && board.openThread != me)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  board.openThread = me;
  board.openWindow = owner;
  return TRUE;
}

BOOL WINAPI CloseClipboard(void) {
  auto& board = Board();
  std::lock_guard lock(board.lock);
  if (!OpenByCallerLocked(board)) return FALSE;
  board.openThread = 0;
  board.openWindow = nullptr;
  return TRUE;
}

BOOL WINAPI EmptyClipboard(void) {
  auto& board = Board();
  std::lock_guard lock(board.lock);
  if (!OpenByCallerLocked(board)) return FALSE;
  FreeDataLocked(board);
  board.owner = board.openWindow;
  return TRUE;
}

HANDLE WINAPI SetClipboardData(UINT format, HANDLE data) {
  auto& board = Board();
  std::lock_guard lock(board.lock);
  if (!OpenByCallerLocked(board)) return nullptr;
  if (format == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (board.dataFailures > 0) {
    --board.dataFailures;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The block becomes the clipboard's only once it was accepted; a refused one stays the caller's.
  auto it = board.data.find(format);
  if (it != board.data.end() && it->second && it->second != data) GlobalFree(it->second);
  board.data[format] = data;
  return data;
}

HANDLE WINAPI GetClipboardData(UINT format) {
  auto& board = Board();
  std::lock_guard lock(board.lock);
  if (!OpenByCallerLocked(board)) return nullptr;
  auto it = board.data.find(format);
  return it == board.data.end() ? nullptr : it->second;
}

BOOL WINAPI IsClipboardFormatAvailable(UINT format) {
  auto& board = Board();
  std::lock_guard lock(board.lock);
  return board.data.count(format) > 0;
}

HWND WINAPI GetClipboardOwner(void) {
  std::lock_guard lock(Board().lock);
  return Board().owner;
}

HWND WINAPI GetOpenClipboardWindow(void) {
  std::lock_guard lock(Board().lock);
  return Board().openThread ? Board().openWindow : nullptr;
}

UINT WINAPI RegisterClipboardFormatW(LPCWSTR name) {
  {
    auto& board = Board();
    std::lock_guard lock(board.lock);
    if (board.registrationFailures > 0) {
      --board.registrationFailures;
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
  }
  std::u16string text = w32::WideOrEmpty(name);
  if (text.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(w32::UserLock());
  return w32::AddAtomLocked(text);
}
