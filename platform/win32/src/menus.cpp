// Menus: handles to ordered item lists, each item a text, a separator or a submenu, with its command
// id and its enabled and checked state.
#include <algorithm>
#include <mutex>

#include "internal.h"
#include "win32_standin_ui.h"

namespace {

struct MenuItem {
  UINT type = MFT_STRING;  // MFT_STRING or MFT_SEPARATOR
  UINT state = 0;          // MFS_GRAYED, MFS_CHECKED bits
  UINT id = 0;
  HMENU submenu = nullptr;
  std::u16string text;
  ULONG_PTR data = 0;
};

struct Menu {
  std::vector<MenuItem> items;
};

struct MenuTable {
  std::mutex lock;
  std::map<HMENU, Menu> menus;
  uintptr_t next = 0x30010;
};

MenuTable& Table() {
  static MenuTable* t = new MenuTable;
  return *t;
}

Menu* FindLocked(HMENU menu) {
  auto it = Table().menus.find(menu);
  return it == Table().menus.end() ? nullptr : &it->second;
}

// By position, or by command id searched depth-first through the submenus as Windows does.
MenuItem* ItemLocked(HMENU handle, UINT item, bool byPosition) {
  Menu* menu = FindLocked(handle);
  if (!menu) return nullptr;
  if (byPosition) return item < menu->items.size() ? &menu->items[item] : nullptr;
  for (auto& i : menu->items) {
    if (!i.submenu && i.id == item) return &i;
  }
  for (auto& i : menu->items) {
    if (i.submenu) {
      if (i.id == item) return &i;
      if (MenuItem* found = ItemLocked(i.submenu, item, false)) return found;
    }
  }
  return nullptr;
}

HMENU NewMenu() {
  auto& t = Table();
  std::lock_guard lock(t.lock);
  HMENU h = reinterpret_cast<HMENU>(t.next);
  t.next += 4;
  t.menus[h];
  return h;
}

void DestroyLocked(HMENU handle) {
  auto it = Table().menus.find(handle);
  if (it == Table().menus.end()) return;
  Menu menu = std::move(it->second);
  Table().menus.erase(it);
  for (auto& i : menu.items) {
    if (i.submenu) DestroyLocked(i.submenu);
  }
}

}  // namespace

HMENU WINAPI CreateMenu(void) { return NewMenu(); }
HMENU WINAPI CreatePopupMenu(void) { return NewMenu(); }

BOOL WINAPI DestroyMenu(HMENU menu) {
  std::lock_guard lock(Table().lock);
  if (!FindLocked(menu)) {
    SetLastError(1401);  // ERROR_INVALID_MENU_HANDLE
    return FALSE;
  }
  DestroyLocked(menu);
  return TRUE;
}

BOOL WINAPI IsMenu(HMENU menu) {
  std::lock_guard lock(Table().lock);
  return FindLocked(menu) != nullptr;
}

BOOL WINAPI AppendMenuW(HMENU handle, UINT flags, UINT_PTR idNewItem, LPCWSTR text) {
  std::lock_guard lock(Table().lock);
  Menu* menu = FindLocked(handle);
  if (!menu || ((flags & MF_POPUP) && !FindLocked(reinterpret_cast<HMENU>(idNewItem)))) {
    SetLastError(1401);
    return FALSE;
  }
  MenuItem item;
  item.type = (flags & MF_SEPARATOR) ? MFT_SEPARATOR : MFT_STRING;
  item.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
  if (flags & MF_POPUP) {
    item.submenu = reinterpret_cast<HMENU>(idNewItem);
    item.id = static_cast<UINT>(idNewItem);  // Windows reports the handle as a popup's id until set
  } else {
    item.id = static_cast<UINT>(idNewItem);
  }
  if (item.type == MFT_STRING && text) item.text = text;
  menu->items.push_back(std::move(item));
  return TRUE;
}

int WINAPI GetMenuItemCount(HMENU handle) {
  std::lock_guard lock(Table().lock);
  Menu* menu = FindLocked(handle);
  return menu ? static_cast<int>(menu->items.size()) : -1;
}

UINT WINAPI GetMenuItemID(HMENU handle, int position) {
  std::lock_guard lock(Table().lock);
  MenuItem* item = position < 0 ? nullptr : ItemLocked(handle, static_cast<UINT>(position), true);
  return !item || item->submenu ? static_cast<UINT>(-1) : item->id;
}

HMENU WINAPI GetSubMenu(HMENU handle, int position) {
  std::lock_guard lock(Table().lock);
  MenuItem* item = position < 0 ? nullptr : ItemLocked(handle, static_cast<UINT>(position), true);
  return item ? item->submenu : nullptr;
}

UINT WINAPI GetMenuState(HMENU handle, UINT id, UINT flags) {
  std::lock_guard lock(Table().lock);
  MenuItem* item = ItemLocked(handle, id, flags & MF_BYPOSITION);
  if (!item) return static_cast<UINT>(-1);
  UINT state = item->type | item->state;
  if (item->submenu) {
    Menu* sub = FindLocked(item->submenu);
    state = (state & 0xFF) | MF_POPUP | (static_cast<UINT>(sub ? sub->items.size() : 0) << 8);
  }
  return state;
}

BOOL WINAPI SetMenuItemInfoW(HMENU handle, UINT id, BOOL byPosition, LPCMENUITEMINFOW info) {
  if (!info || info->cbSize != sizeof(MENUITEMINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(Table().lock);
  MenuItem* item = ItemLocked(handle, id, byPosition);
  if (!item) {
    SetLastError(1456);  // ERROR_MENU_ITEM_NOT_FOUND
    return FALSE;
  }
  if (info->fMask & MIIM_ID) item->id = info->wID;
  if (info->fMask & MIIM_STATE) item->state = info->fState & (MFS_GRAYED | MFS_CHECKED);
  if (info->fMask & MIIM_FTYPE) item->type = info->fType & MFT_SEPARATOR;
  if (info->fMask & MIIM_DATA) item->data = info->dwItemData;
  if (info->fMask & MIIM_SUBMENU) item->submenu = info->hSubMenu;
  if (info->fMask & (MIIM_STRING | MIIM_TYPE)) {
    item->text = info->dwTypeData ? std::u16string(info->dwTypeData) : std::u16string();
  }
  return TRUE;
}

BOOL WINAPI GetMenuItemInfoW(HMENU handle, UINT id, BOOL byPosition, LPMENUITEMINFOW info) {
  if (!info || info->cbSize != sizeof(MENUITEMINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(Table().lock);
  MenuItem* item = ItemLocked(handle, id, byPosition);
  if (!item) {
    SetLastError(1456);
    return FALSE;
  }
  if (info->fMask & MIIM_ID) info->wID = item->id;
  if (info->fMask & MIIM_STATE) info->fState = item->state;
  if (info->fMask & MIIM_FTYPE) info->fType = item->type;
  if (info->fMask & MIIM_DATA) info->dwItemData = item->data;
  if (info->fMask & MIIM_SUBMENU) info->hSubMenu = item->submenu;
  if (info->fMask & (MIIM_STRING | MIIM_TYPE)) {
    UINT length = static_cast<UINT>(item->text.size());
    if (info->dwTypeData && info->cch > 0) {
      UINT n = std::min(length, info->cch - 1);
      std::copy_n(item->text.data(), n, info->dwTypeData);
      info->dwTypeData[n] = 0;
      info->cch = n;
    } else {
      info->cch = length;
    }
  }
  return TRUE;
}

// Both answer the previous state, or -1 when there is no such item.
BOOL WINAPI EnableMenuItem(HMENU handle, UINT id, UINT enable) {
  std::lock_guard lock(Table().lock);
  MenuItem* item = ItemLocked(handle, id, enable & MF_BYPOSITION);
  if (!item) return -1;
  BOOL previous = static_cast<BOOL>(item->state & MFS_GRAYED);
  item->state = (item->state & ~MFS_GRAYED) | (enable & (MF_GRAYED | MF_DISABLED));
  return previous;
}

DWORD WINAPI CheckMenuItem(HMENU handle, UINT id, UINT check) {
  std::lock_guard lock(Table().lock);
  MenuItem* item = ItemLocked(handle, id, check & MF_BYPOSITION);
  if (!item) return static_cast<DWORD>(-1);
  DWORD previous = item->state & MF_CHECKED;
  item->state = (item->state & ~MF_CHECKED) | (check & MF_CHECKED);
  return previous;
}
