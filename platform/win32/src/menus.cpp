// Menus: handles to ordered item lists, each item a text, a separator or a submenu, with its command
// id and its enabled and checked state. A look-up by command id goes through an index that each edit
// keeps current, so that it costs the same in a menu of any size.
#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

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

// The positions of one command id in a menu, the least kept apart: most ids are there once. Positions
// never move, since items are only appended.
struct Positions {
  UINT least = 0;
  std::unique_ptr<std::set<UINT>> others;  // made for a second position: keeps the table small
};
using PositionsById = std::unordered_map<UINT, Positions>;

struct Menu {
  std::vector<MenuItem> items;
  // Items without a submenu, by their id.
  PositionsById plain;
  // Popup items that lead to an id: their own, or one that their submenu holds at any depth.
  PositionsById popups;
  // The popup items that open this menu, as {menu, position}; a menu may sit in several.
  std::vector<std::pair<HMENU, UINT>> openers;

  bool Holds(UINT id) const { return plain.count(id) || popups.count(id); }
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

void Insert(PositionsById& index, UINT id, UINT position) {
  auto [it, added] = index.try_emplace(id, Positions{position, nullptr});
  Positions& at = it->second;
  if (added || position == at.least) return;
  if (position < at.least) std::swap(position, at.least);
  if (!at.others) at.others = std::make_unique<std::set<UINT>>();
  at.others->insert(position);
}

void Erase(PositionsById& index, UINT id, UINT position) {
  auto it = index.find(id);
  if (it == index.end()) return;
  Positions& at = it->second;
  if (position != at.least) {
    if (at.others) at.others->erase(position);
  } else if (!at.others || at.others->empty()) {
    index.erase(it);
  } else {
    at.least = *at.others->begin();
    at.others->erase(at.others->begin());
  }
}

void SetPopupLeadsTo(HMENU handle, UINT position, UINT id, bool leads);

// When whether the menu holds |id| changed, every popup that opens it is brought up to date.
void HoldingChanged(const Menu& menu, UINT id, bool held) {
  if (menu.Holds(id) == held) return;
  for (auto [opener, position] : menu.openers) {
    const MenuItem& item = FindLocked(opener)->items[position];
    SetPopupLeadsTo(opener, position, id, item.id == id || menu.Holds(id));
  }
}

// Enters a position into one of the menu's two indexes or takes it out.
void SetIndexed(HMENU handle, PositionsById Menu::*index, UINT position, UINT id, bool present) {
  Menu& menu = *FindLocked(handle);
  const bool held = menu.Holds(id);
  if (present)
    Insert(menu.*index, id, position);
  else
    Erase(menu.*index, id, position);
  HoldingChanged(menu, id, held);
}

void SetPopupLeadsTo(HMENU handle, UINT position, UINT id, bool leads) {
  SetIndexed(handle, &Menu::popups, position, id, leads);
}

void SetPlain(HMENU handle, UINT position, UINT id, bool present) {
  SetIndexed(handle, &Menu::plain, position, id, present);
}

// Every id the menu holds, for when a popup starts or stops leading to it.
std::vector<UINT> HeldIds(const Menu& menu) {
  std::vector<UINT> ids;
  ids.reserve(menu.plain.size() + menu.popups.size());
  for (auto& entry : menu.plain) ids.push_back(entry.first);
  for (auto& entry : menu.popups)
    if (!menu.plain.count(entry.first)) ids.push_back(entry.first);
  return ids;
}

// Enters the item at |position| into the index (|hooked|) or takes it out, with everything its
// submenu leads to.
void Hook(HMENU handle, UINT position, bool hooked) {
  const MenuItem& item = FindLocked(handle)->items[position];
  const UINT own = item.id;
  const HMENU submenu = item.submenu;
  if (!submenu) {
    SetPlain(handle, position, own, hooked);
    return;
  }
  SetPopupLeadsTo(handle, position, own, hooked);
  Menu* sub = FindLocked(submenu);
  if (!sub) return;
  auto& openers = sub->openers;
  if (hooked) {
    openers.emplace_back(handle, position);
  } else if (auto it = std::find(openers.begin(), openers.end(), std::make_pair(handle, position));
             it != openers.end()) {
    openers.erase(it);
  }
  for (UINT id : HeldIds(*sub))
    if (id != own) SetPopupLeadsTo(handle, position, id, hooked);
}

// Windows refuses a submenu that would end up inside itself.
bool WouldLoop(HMENU menu, HMENU submenu) {
  std::vector<HMENU> pending{menu};
  std::unordered_set<HMENU> seen{menu};
  while (!pending.empty()) {
    HMENU at = pending.back();
    pending.pop_back();
    if (at == submenu) return true;
    for (auto& opener : FindLocked(at)->openers)
      if (seen.insert(opener.first).second) pending.push_back(opener.first);
  }
  return false;
}

// An item with the menu that holds it and its position there.
struct Found {
  MenuItem* item = nullptr;
  HMENU menu = nullptr;
  UINT position = 0;
};

Found At(HMENU handle, Menu& menu, UINT position) { return {&menu.items[position], handle, position}; }

// By position, or by command id through the index: the menu's own items first, then the first popup
// that leads to the id, which is either that popup itself or found the same way in its submenu.
Found FindItemLocked(HMENU handle, UINT item, bool byPosition) {
  Menu* menu = FindLocked(handle);
  if (byPosition) return menu && item < menu->items.size() ? At(handle, *menu, item) : Found{};
  while (menu) {
    if (auto it = menu->plain.find(item); it != menu->plain.end()) return At(handle, *menu, it->second.least);
    auto it = menu->popups.find(item);
    if (it == menu->popups.end()) return {};
    Found popup = At(handle, *menu, it->second.least);
    if (popup.item->id == item) return popup;
    handle = popup.item->submenu;
    menu = FindLocked(handle);
  }
  return {};
}

MenuItem* ItemLocked(HMENU handle, UINT item, bool byPosition) {
  return FindItemLocked(handle, item, byPosition).item;
}

// The same look-up as a walk over every item, depth-first, kept to check the index against.
Found SearchLocked(HMENU handle, UINT item) {
  Menu* menu = FindLocked(handle);
  if (!menu) return {};
  for (UINT i = 0; i < menu->items.size(); ++i) {
    if (!menu->items[i].submenu && menu->items[i].id == item) return At(handle, *menu, i);
  }
  for (UINT i = 0; i < menu->items.size(); ++i) {
    if (menu->items[i].submenu) {
      if (menu->items[i].id == item) return At(handle, *menu, i);
      if (Found found = SearchLocked(menu->items[i].submenu, item); found.item) return found;
    }
  }
  return {};
}

HMENU NewMenu() {
  auto& t = Table();
  std::lock_guard lock(t.lock);
  HMENU h = reinterpret_cast<HMENU>(t.next);
  t.next += 4;
  t.menus[h];
  return h;
}

void CollectDestroyed(HMENU handle, std::vector<HMENU>& destroyed, std::unordered_set<HMENU>& seen) {
  Menu* menu = FindLocked(handle);
  if (!menu || !seen.insert(handle).second) return;
  destroyed.push_back(handle);
  for (auto& i : menu->items)
    if (i.submenu) CollectDestroyed(i.submenu, destroyed, seen);
}

// The menu goes with every submenu inside it; popups elsewhere that opened one of them lead nowhere
// but to their own id from then on.
void DestroyLocked(HMENU handle) {
  std::vector<HMENU> destroyed;
  std::unordered_set<HMENU> seen;
  CollectDestroyed(handle, destroyed, seen);
  for (HMENU gone : destroyed) {
    const Menu& menu = *FindLocked(gone);
    std::vector<UINT> ids;
    for (auto [opener, position] : std::vector(menu.openers)) {
      if (seen.count(opener)) continue;
      if (ids.empty()) ids = HeldIds(menu);
      const UINT own = FindLocked(opener)->items[position].id;
      for (UINT id : ids)
        if (id != own) SetPopupLeadsTo(opener, position, id, false);
    }
  }
  for (HMENU gone : destroyed) Table().menus.erase(gone);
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
  if ((flags & MF_POPUP) && WouldLoop(handle, reinterpret_cast<HMENU>(idNewItem))) return FALSE;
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
  Hook(handle, static_cast<UINT>(menu->items.size() - 1), true);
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

// A new id or submenu is entered into the index; a popup whose own id alone changes moves between two
// ids without touching its submenu's.
void SetIdAndSubmenuLocked(const Found& at, const MENUITEMINFOW& info) {
  MenuItem& item = *at.item;
  if (info.fMask & MIIM_SUBMENU) {
    Hook(at.menu, at.position, false);
    if (info.fMask & MIIM_ID) item.id = info.wID;
    item.submenu = info.hSubMenu;
    Hook(at.menu, at.position, true);
    return;
  }
  const UINT old = item.id;
  if (!item.submenu) {
    SetPlain(at.menu, at.position, old, false);
    item.id = info.wID;
    SetPlain(at.menu, at.position, item.id, true);
    return;
  }
  item.id = info.wID;
  const Menu* sub = FindLocked(item.submenu);
  SetPopupLeadsTo(at.menu, at.position, old, sub && sub->Holds(old));
  SetPopupLeadsTo(at.menu, at.position, item.id, true);
}

BOOL WINAPI SetMenuItemInfoW(HMENU handle, UINT id, BOOL byPosition, LPCMENUITEMINFOW info) {
  if (!info || info->cbSize != sizeof(MENUITEMINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(Table().lock);
  Found found = FindItemLocked(handle, id, byPosition);
  if (!found.item) {
    SetLastError(1456);  // ERROR_MENU_ITEM_NOT_FOUND
    return FALSE;
  }
  if ((info->fMask & MIIM_SUBMENU) && info->hSubMenu) {
    if (!FindLocked(info->hSubMenu)) {
      SetLastError(1401);
      return FALSE;
    }
    if (WouldLoop(found.menu, info->hSubMenu)) return FALSE;
  }
  MenuItem* item = found.item;
  if (info->fMask & (MIIM_ID | MIIM_SUBMENU)) SetIdAndSubmenuLocked(found, *info);
  if (info->fMask & MIIM_STATE) item->state = info->fState & (MFS_GRAYED | MFS_CHECKED);
  if (info->fMask & MIIM_FTYPE) item->type = info->fType & MFT_SEPARATOR;
  if (info->fMask & MIIM_DATA) item->data = info->dwItemData;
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

namespace win32_standin {

MenuItemPlace FindMenuItemByCommand(HMENU menu, UINT id, bool walk) {
  std::lock_guard lock(Table().lock);
  Found found = walk ? SearchLocked(menu, id) : FindItemLocked(menu, id, false);
  if (!found.item) return {};
  return {found.menu, static_cast<int>(found.position)};
}

}  // namespace win32_standin
