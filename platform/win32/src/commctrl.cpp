// The common controls: comctl32.dll's version, their initialisation and the tooltip control with its
// tracking tools (no timing of its own: a tracking tip shows while it is active).
#include <shlwapi.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "internal.h"
#include "win32_standin_ui.h"

namespace {

// Simulates the parts of comctl32.dll that report its version and show tracking tooltips.
// InitCommonControlsEx loads the module and registers the tooltip class, whose window procedure
// keeps a state per window in one locked table. Tool messages edit that state, and GetTooltipInfo
// copies it out for inspection. The state is created on WM_NCCREATE and dropped on WM_NCDESTROY.
std::atomic<DWORD> gVersion{6};

HRESULT CALLBACK StandInDllGetVersion(DLLVERSIONINFO* info) {
  // A larger record is accepted too, as only the fields of the basic one are written.
  if (!info || info->cbSize < sizeof(DLLVERSIONINFO)) return E_INVALIDARG;
  info->dwMajorVersion = gVersion.load();
  info->dwMinorVersion = 10;
  info->dwBuildNumber = 19041;
  info->dwPlatformID = 2;
  return S_OK;
}

// The pair of hwnd and id identifies a tool; flags and text are data that adding the same pair
// again replaces.
struct Tool {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT flags = 0;
  std::u16string text;
};

struct TipState {
  std::vector<Tool> tools;
  bool active = false;
  size_t activeTool = 0;
  int x = 0, y = 0;
  UINT lastSize = 0;
};

struct TipTable {
  std::mutex lock;
  std::map<HWND, TipState> tips;
};
TipTable& Tips() {
  static TipTable* t = new TipTable;
  return *t;
}

// The two record sizes current controls take: without and with the reserved pointer.
bool SizeAccepted(const TOOLINFOW* info) {
  return info && (info->cbSize == TTTOOLINFOW_V2_SIZE || info->cbSize == TTTOOLINFOW_V3_SIZE);
}

// Returns the index of the tool with the same window and id, or -1. The caller holds the table's
// lock and has checked that info is not null.
int FindTool(const TipState& s, const TOOLINFOW* info) {
  for (size_t i = 0; i < s.tools.size(); ++i) {
    if (s.tools[i].hwnd == info->hwnd && s.tools[i].id == info->uId) return static_cast<int>(i);
  }
  return -1;
}

LRESULT CALLBACK TooltipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* info = reinterpret_cast<const TOOLINFOW*>(lParam);
  auto& t = Tips();
  switch (message) {
    case WM_NCCREATE: {
      // The lock's scope ends at the break, so DefWindowProcW runs without it.
      std::lock_guard lock(t.lock);
      t.tips[hwnd] = TipState{};
      break;
    }
    case WM_NCDESTROY: {
      std::lock_guard lock(t.lock);
      t.tips.erase(hwnd);
      break;
    }
    case TTM_GETTOOLCOUNT: {
      std::lock_guard lock(t.lock);
      return static_cast<LRESULT>(t.tips[hwnd].tools.size());
    }
    case TTM_ADDTOOLW: {
      // Checked before any other field is read; this also turns away a null pointer.
      if (!SizeAccepted(info)) return FALSE;
      std::lock_guard lock(t.lock);
      TipState& s = t.tips[hwnd];
      Tool tool{info->hwnd, info->uId, info->uFlags, w32::WideOrEmpty(info->lpszText)};
      int existing = FindTool(s, info);
      if (existing >= 0) {
        // Replaced in place, so the tool keeps its index and the count does not grow.
        s.tools[existing] = tool;
      } else {
        s.tools.push_back(tool);
      }
      s.lastSize = info->cbSize;
      return TRUE;
    }
    case TTM_DELTOOLW: {
      if (!SizeAccepted(info)) return 0;
      std::lock_guard lock(t.lock);
      TipState& s = t.tips[hwnd];
      int found = FindTool(s, info);
      if (found >= 0) {
        s.tools.erase(s.tools.begin() + found);
        if (s.active && static_cast<size_t>(found) == s.activeTool) s.active = false;
      }
      s.lastSize = info->cbSize;
      return 0;
    }
    case TTM_TRACKPOSITION: {
      std::lock_guard lock(t.lock);
      TipState& s = t.tips[hwnd];
      // The coordinates are signed 16-bit halves of lParam, so positions left of or above the
      // primary monitor stay negative.
      s.x = GET_X_LPARAM(lParam);
      s.y = GET_Y_LPARAM(lParam);
      return 0;
    }
    case TTM_TRACKACTIVATE: {
      std::lock_guard lock(t.lock);
      TipState& s = t.tips[hwnd];
      // Switching off comes before the record check, so lParam may be null here.
      if (!wParam) {
        s.active = false;
        return 0;
      }
      if (!SizeAccepted(info)) return 0;
      int found = FindTool(s, info);
      // An unknown tool, or one added without TTF_TRACK, leaves the current state as it was.
      if (found >= 0 && (s.tools[found].flags & TTF_TRACK)) {
        s.active = true;
        s.activeTool = static_cast<size_t>(found);
        s.lastSize = info->cbSize;
      }
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

template <typename F>
FARPROC Proc(F f) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(f));
}

}  // namespace

namespace w32 {
FARPROC CommonControlsDllGetVersion() { return Proc(StandInDllGetVersion); }
}  // namespace w32

namespace win32_standin {

void SetCommonControlsVersion(DWORD major) {
  gVersion = major;
  // Version 0 registers a null procedure, which stands for a library that lacks this export.
  SetSystemProc(u"comctl32.dll", "DllGetVersion", major ? Proc(StandInDllGetVersion) : nullptr);
}

TooltipInfo GetTooltipInfo(HWND hwnd) {
  std::lock_guard lock(Tips().lock);
  // An unknown window gets this default record back, without adding an entry to the table.
  TooltipInfo out;
  auto it = Tips().tips.find(hwnd);
  if (it == Tips().tips.end()) return out;
  const TipState& s = it->second;
  out.exists = true;
  out.toolCount = static_cast<int>(s.tools.size());
  out.tracking = s.active && s.activeTool < s.tools.size();
  if (out.tracking) out.text = s.tools[s.activeTool].text;
  out.x = s.x;
  out.y = s.y;
  out.lastInfoSize = s.lastSize;
  return out;
}

}  // namespace win32_standin

// Loads comctl32.dll for the process (as linking against it would) and registers its classes.
BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  // A module that is already loaded is used as it is; LoadLibraryW is called only when there is
  // none.
  HMODULE module = GetModuleHandleW(u"comctl32.dll");
  if (!module) module = LoadLibraryW(u"comctl32.dll");
  if (!module) return FALSE;
  if (init->dwICC & ICC_BAR_CLASSES) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = TooltipProc;
    wc.hInstance = module;
    wc.lpszClassName = TOOLTIPS_CLASSW;
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    // Registering an existing class fails, so a repeated call looks for the class first and still
    // succeeds.
    if (!GetClassInfoExW(module, TOOLTIPS_CLASSW, &existing) && !RegisterClassExW(&wc)) return FALSE;
  }
  return TRUE;
}
