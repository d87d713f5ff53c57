// The system clipboard: opened by one thread at a time, holding one global memory block per format,
// listed in the order the formats were placed. Custom format names share the atom table of registered
// window messages, as on Windows.
#include <algorithm>
#include <climits>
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
  struct Entry {
    HANDLE handle;  // null: promised, never rendered here
    uint64_t placed;
  };
  std::map<UINT, Entry> data;
  std::map<uint64_t, UINT> order;  // by when the format was placed
  uint64_t nextPlace = 0;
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
  for (auto& [format, entry] : board.data) {
    if (entry.handle) GlobalFree(entry.handle);
  }
  board.data.clear();
  board.order.clear();
  board.synthesized = 0;
}

// A format keeps its place when its data is replaced.
void PutLocked(Clipboard& board, UINT format, HANDLE handle) {
  auto [it, added] = board.data.try_emplace(format, Clipboard::Entry{handle, board.nextPlace});
  if (added) {
    board.order.emplace(board.nextPlace++, format);
  } else {
    it->second.handle = handle;
  }
}

void EraseLocked(Clipboard& board, UINT format) {
  auto it = board.data.find(format);
  if (it == board.data.end()) return;
  if (it->second.handle) GlobalFree(it->second.handle);
  board.order.erase(it->second.placed);
  board.data.erase(it);
}

HANDLE HandleLocked(const Clipboard& board, UINT format) {
  auto it = board.data.find(format);
  return it == board.data.end() ? nullptr : it->second.handle;
}

// Units of a locked block before its first terminator (none when it could not be locked).
template <typename Char>
int TextLength(const Char* p, HANDLE block) {
  const size_t size = p ? std::min<size_t>(GlobalSize(block) / sizeof(Char), INT_MAX) : 0;
  size_t n = 0;
  while (n < size && p[n]) ++n;
  return static_cast<int>(n);
}

// A terminated text block of |units| made by |convert|(target, units), which writes them in one pass.
template <typename Char, typename Convert>
HANDLE TextBlock(int units, Convert convert) {
  HANDLE block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (static_cast<size_t>(units) + 1) * sizeof(Char));
  if (Char* p = block ? static_cast<Char*>(GlobalLock(block)) : nullptr) {
    if (units > 0) convert(p, units);
    GlobalUnlock(block);
  }
  return block;
}

// Text written in one of the two text formats is there in the other too once the clipboard closes.
void SynthesizeTextLocked(Clipboard& board) {
  HANDLE wide = HandleLocked(board, CF_UNICODETEXT), narrow = HandleLocked(board, CF_TEXT);
  if ((wide != nullptr) == (narrow != nullptr)) return;
  HANDLE made = nullptr;
  if (wide) {
    const auto* text = static_cast<const WCHAR*>(GlobalLock(wide));
    const int n = TextLength(text, wide);
    const int bytes = n > 0 ? WideCharToMultiByte(CP_ACP, 0, text, n, nullptr, 0, nullptr, nullptr) : 0;
    made = TextBlock<char>(std::max(bytes, 0), [&](char* target, int size) {
      WideCharToMultiByte(CP_ACP, 0, text, n, target, size, nullptr, nullptr);
    });
    if (text) GlobalUnlock(wide);
  } else {
    const auto* text = static_cast<const char*>(GlobalLock(narrow));
    const int n = TextLength(text, narrow);
    const int units = n > 0 ? MultiByteToWideChar(CP_ACP, 0, text, n, nullptr, 0) : 0;
    made = TextBlock<WCHAR>(std::max(units, 0), [&](WCHAR* target, int size) {
      MultiByteToWideChar(CP_ACP, 0, text, n, target, size);
    });
    if (text) GlobalUnlock(narrow);
  }
  if (!made) return;
  const UINT format = wide ? CF_TEXT : CF_UNICODETEXT;
  PutLocked(board, format, made);
  board.synthesized = format;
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

size_t RegisteredNameCount() {
  std::lock_guard lock(w32::UserLock());
  return w32::AtomCountLocked();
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
  if ((format == CF_TEXT || format == CF_UNICODETEXT) && board.synthesized && board.synthesized != format)
    EraseLocked(board, board.synthesized);
  if (format == board.synthesized) board.synthesized = 0;
  // The block becomes the clipboard's only once it was accepted; a refused one stays the caller's.
  HANDLE old = HandleLocked(board, format);
  if (old && old != data) GlobalFree(old);
  PutLocked(board, format, data);
  board.changed = true;
  return data;
}

HANDLE WINAPI GetClipboardData(UINT format) {
  auto& board = Board();
  std::lock_guard lock(board.lock);
  if (!OpenByCallerLocked(board)) return nullptr;
  return HandleLocked(board, format);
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

UINT WINAPI EnumClipboardFormats(UINT format) {
  auto& board = Board();
  std::lock_guard lock(board.lock);
  if (!OpenByCallerLocked(board)) return 0;
  auto next = board.order.begin();
  if (format != 0) {
    auto at = board.data.find(format);
    next = at == board.data.end() ? board.order.end() : board.order.upper_bound(at->second.placed);
  }
  SetLastError(ERROR_SUCCESS);
  return next == board.order.end() ? 0 : next->second;
}

int WINAPI GetClipboardFormatNameW(UINT format, LPWSTR name, int maxChars) {
  if (!name || maxChars <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(w32::UserLock());
  const std::u16string* text = format >= 0xC000 && format <= 0xFFFF ? w32::AtomNameLocked(static_cast<ATOM>(format))
                                                                   : nullptr;
  if (!text) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Cut to fit, always terminated.
  const size_t n = std::min(text->size(), static_cast<size_t>(maxChars - 1));
  std::memcpy(name, text->data(), n * sizeof(WCHAR));
  name[n] = 0;
  return static_cast<int>(n);
}
