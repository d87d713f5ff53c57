// The system clipboard: opened by one thread at a time, holding one global memory block per format.
// Custom format names share the atom table of registered window messages, as on Windows.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "internal.h"
#include "win32_standin_system.h"

namespace {

struct Clipboard {
  std::mutex lock;
  DWORD openThread = 0;  // 0: closed
  HWND openWindow = nullptr;
  HWND owner = nullptr;
  std::map<UINT, HANDLE> data;  // a null handle: promised, never rendered here
  bool changed = false;         // written since it was opened
  UINT synthesized = 0;         // the text format made from the other one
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
  board.synthesized = 0;
}

// The text of a block, up to its first terminator.
template <typename Char>
std::basic_string<Char> BlockText(HANDLE block) {
  const auto* p = static_cast<const Char*>(GlobalLock(block));
  if (!p) return {};
  const size_t size = GlobalSize(block) / sizeof(Char);
  size_t n = 0;
  while (n < size && p[n]) ++n;
  std::basic_string<Char> text(p, n);
  GlobalUnlock(block);
  return text;
}

template <typename Char>
HANDLE TextBlock(const std::basic_string<Char>& text) {
  const size_t bytes = (text.size() + 1) * sizeof(Char);
  HANDLE block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (void* p = block ? GlobalLock(block) : nullptr) {
    std::memcpy(p, text.c_str(), bytes);
    GlobalUnlock(block);
  }
  return block;
}

// Text written in one of the two text formats is there in the other too once the clipboard closes.
void SynthesizeTextLocked(Clipboard& board) {
  auto wide = board.data.find(CF_UNICODETEXT), narrow = board.data.find(CF_TEXT);
  const bool hasWide = wide != board.data.end() && wide->second;
  const bool hasNarrow = narrow != board.data.end() && narrow->second;
  if (hasWide == hasNarrow) return;
  if (hasWide) {
    const std::u16string text = BlockText<char16_t>(wide->second);
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string converted(static_cast<size_t>(std::max(n, 0)), '\0');
    if (n > 0)
      WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), converted.data(), n, nullptr,
                          nullptr);
    if (HANDLE block = TextBlock(converted)) {
      board.data[CF_TEXT] = block;
      board.synthesized = CF_TEXT;
    }
  } else {
    const std::string text = BlockText<char>(narrow->second);
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string converted(static_cast<size_t>(std::max(n, 0)), u'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), converted.data(), n);
    if (HANDLE block = TextBlock(converted)) {
      board.data[CF_UNICODETEXT] = block;
      board.synthesized = CF_UNICODETEXT;
    }
  }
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
  board.changed = false;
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
  if (board.changed) SynthesizeTextLocked(board);
  board.changed = false;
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
  board.changed = true;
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
  // New text in one text format replaces what was made from the old text in the other.
  if ((format == CF_TEXT || format == CF_UNICODETEXT) && board.synthesized && board.synthesized != format) {
    if (HANDLE made = board.data[board.synthesized]) GlobalFree(made);
    board.data.erase(board.synthesized);
  }
  if (format == board.synthesized) board.synthesized = 0;
  // The block becomes the clipboard's only once it was accepted; a refused one stays the caller's.
  auto it = board.data.find(format);
  if (it != board.data.end() && it->second && it->second != data) GlobalFree(it->second);
  board.data[format] = data;
  board.changed = true;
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
