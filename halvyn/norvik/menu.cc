// The menu model, its realisation and the Windows menu peers.
#include "norvik/menu.h"

#include <algorithm>

#include "norvik/exception.h"
#include "norvik/os_event.h"
#include "norvik/strings.h"

namespace norvik {
namespace {

// Keeps a tree of menu entries and mirrors it into native Windows menus when GetOSMenu is first
// called on the top-level submenu. Realising runs downward: a submenu creates its peer, then its
// children, which look up the parent's handle and take ids from one context shared by the tree.
// Labels, states and shortcuts are stored in the entries first and passed to a peer if there is
// one, so they can be set before or after realising. The context leads from a native id back to
// its command name and holds the shortcut bindings.
bool SameShortcut(int modifiers, const KeyboardValue& key, const MenuShortcut& shortcut) {
  return modifiers == shortcut.modifiers && shortcut.key == key;
}

// The next native id, or 0 when the 16-bit command range is used up.
int TakeId(MenuEntry::OSMenuContext& context) {
  // Ids run from 10000 to 65535, which leaves 55536 for one tree. They are not handed back for
  // reuse.
  if (context.nextId > MenuEntry::kLastCommandId) {
    OutputDebugStringA("norvik: menu command ids exhausted; further entries are not realised");
    return 0;
  }
  return context.nextId++;
}

}  // namespace

// ---- shortcut bindings ----

void MenuEntry::OSMenuContext::Bindings::Bind(const Binding& binding) {
  // Removing the old binding first keeps one per id; otherwise its list node would stay behind
  // with no map entry pointing to it.
  Unbind(binding.id);
  // List iterators stay valid while other elements come and go, which is what allows the map to
  // store them.
  byId_[binding.id] = list_.insert(list_.end(), binding);
}

void MenuEntry::OSMenuContext::Bindings::Unbind(int id) {
  auto it = byId_.find(id);
  if (it == byId_.end()) return;
  // The list node goes first, because the map entry holds the iterator needed to find it.
  list_.erase(it->second);
  byId_.erase(it);
}

// ---- entries ----

MenuEntry::~MenuEntry() = default;
void MenuEntry::SetLabel(const std::string& label) { label_ = label; }
void MenuEntry::SetEnabled(bool enabled) { enabled_ = enabled; }

Submenu* MenuEntry::AsSubmenu() { RequireFailed(); }
Separator* MenuEntry::AsSeparator() { RequireFailed(); }
MenuItem* MenuEntry::AsMenuItem() { RequireFailed(); }

HMENU MenuEntry::ParentMenu() const {
  auto parent = GetParent();
  auto peer = parent ? parent->GetPeer() : nullptr;
  return peer ? peer->GetHandle() : nullptr;
}

std::shared_ptr<Separator> Separator::Create(const char* id) {
  return std::shared_ptr<Separator>(new Separator(id));
}
Separator::~Separator() = default;

void Separator::CreateOSPeer(const std::shared_ptr<OSMenuContext>& context) {
  require(GetParent() != nullptr);
  if (peer_ || !context) return;
  HMENU parent = ParentMenu();
  // No id is used up when the parent has no native menu.
  int id = parent ? TakeId(*context) : 0;
  if (id == 0) return;
  peer_ = std::make_shared<detail::Win32Separator>(parent, id);
}

std::shared_ptr<MenuItem> MenuItem::Create(const char* id, const std::string& label) {
  return std::shared_ptr<MenuItem>(new MenuItem(id, label));
}
MenuItem::~MenuItem() = default;

void MenuItem::SetLabel(const std::string& label) {
  MenuEntry::SetLabel(label);
  if (peer_) peer_->SetLabel(label);
}

void MenuItem::SetEnabled(bool enabled) {
  MenuEntry::SetEnabled(enabled);
  if (peer_) peer_->Enable(enabled);
  // The native item is only greyed; the command map has to be brought in line separately.
  UpdateCommandMap();
}

void MenuItem::SetCommandName(const std::string& name) {
  commandName_ = name;
  UpdateCommandMap();
}

// Keeps the id-to-command entry in step with the enabled state and command name. It does nothing
// until both peer and context are set; CreateOSPeer calls it again once they are.
void MenuItem::UpdateCommandMap() {
  if (!peer_ || !context_) return;
  if (IsEnabled()) {
    context_->commands[peer_->GetId()] = commandName_;
  } else {
    context_->commands.erase(peer_->GetId());
  }
}

void MenuItem::SetChecked(int checked) {
  checked_ = checked;
  if (peer_) peer_->Check(checked);
}

void MenuItem::SetShortcut(const MenuShortcut& shortcut) {
  shortcut_ = shortcut;
  if (peer_) peer_->SetShortcut(shortcut);
}

int MenuItem::GetOSCommandId() const { return peer_ ? peer_->GetId() : 0; }

void MenuItem::CreateOSPeer(const std::shared_ptr<OSMenuContext>& context) {
  require(GetParent() != nullptr);
  if (peer_ || !context) return;
  HMENU parent = ParentMenu();
  int id = parent ? TakeId(*context) : 0;
  if (id == 0) return;
  // The item must exist before the peer's calls, which address it by id. The text is a placeholder
  // that SetLabel replaces below.
  AppendMenuW(parent, MF_STRING, static_cast<UINT_PTR>(id), u"foo");
  peer_ = std::make_shared<detail::Win32MenuItem>(parent, id, context);
  context_ = context;
  // From here on, state set before realising is copied to the native item.
  peer_->SetLabel(GetLabel());
  peer_->Check(checked_);
  peer_->SetShortcut(shortcut_);
  peer_->Enable(IsEnabled());
  UpdateCommandMap();
}

// ---- submenus ----

std::shared_ptr<Submenu> Submenu::Create(const char* id, const std::string& label) {
  std::shared_ptr<Submenu> menu(new Submenu(id, label));
  // Append needs a weak pointer to this submenu to give to its children. It can only be set once
  // the shared pointer exists, and being weak it doesn't keep the menu alive.
  menu->self_ = menu;
  return menu;
}

Submenu::~Submenu() {
  // DestroyMenu also destroys nested menus, so an inner submenu must not destroy its own handle a
  // second time.
  if (isTopLevel_ && peer_) peer_->Destroy();
}

void Submenu::SetLabel(const std::string& label) {
  MenuEntry::SetLabel(label);
  if (peer_) peer_->SetLabel(label);
}

void Submenu::SetEnabled(bool enabled) {
  MenuEntry::SetEnabled(enabled);
  if (peer_) peer_->Enable(enabled);
}

void Submenu::Append(const std::shared_ptr<MenuEntry>& entry) {
  require(entry != nullptr && entry->GetParent() == nullptr);
  // The entry must not hold this submenu: a menu inside itself would make every walk endless.
  for (std::shared_ptr<Submenu> up = self_.lock(); up; up = up->GetParent()) require(up != entry);
  // The parent owns its children, while a child refers back weakly; two owning pointers would keep
  // both alive forever.
  children_.push_back(entry);
  entry->parent_ = self_;
  // An appended submenu can no longer realise itself through GetOSMenu, and its destructor leaves
  // the native menu to the top-level one.
  entry->ClearTopLevel();
  // Realising happens once, for the whole tree: a later entry has no native item.
}

void Submenu::CreateOSPeer(const std::shared_ptr<OSMenuContext>& context) {
  if (peer_ || !context) return;
  int id = 0;
  HMENU parent = nullptr;
  // A top-level menu is not an item in another menu, so it takes no command id and keeps 0. A
  // nested one that gets no id is skipped together with its children.
  if (GetParent()) {
    parent = ParentMenu();
    id = parent ? TakeId(*context) : 0;
    if (id == 0) return;
  }
  // The peer must be in place before the loop below, because each child asks its parent's peer for
  // the native handle.
  peer_ = std::make_shared<detail::Win32Submenu>(parent, id);
  context_ = context;
  peer_->SetLabel(GetLabel());
  peer_->Enable(IsEnabled());
  for (auto& child : children_) {
    require(child != nullptr);
    child->CreateOSPeer(context);
  }
}

HMENU Submenu::GetOSMenu() {
  if (!peer_) {
    if (GetParent()) return nullptr;
    // Only a top-level submenu may start realising; it creates the context that the whole tree
    // then shares.
    require(isTopLevel_);
    CreateOSPeer(std::make_shared<OSMenuContext>());
  }
  return peer_ ? peer_->GetHandle() : nullptr;
}

// An empty result can mean an unknown id, a disabled item, an unrealised menu or an item without a
// command name.
std::string Submenu::GetCommandNameForId(int id) const {
  if (!context_) return "";
  auto it = context_->commands.find(id);
  return it == context_->commands.end() ? "" : it->second;
}

namespace {
// Searches depth first in menu order, so items inside a submenu come before the submenu's later
// siblings. The returned pointer is still owned by the tree.
template <typename Match>
MenuItem* FindItem(const std::vector<std::shared_ptr<MenuEntry>>& children, const Match& match) {
  for (auto& child : children) {
    if (!child) continue;
    if (child->GetKind() == MenuEntry::item) {
      MenuItem* item = child->AsMenuItem();
      if (match(*item)) return item;
    } else if (child->GetKind() == MenuEntry::submenu) {
      if (MenuItem* found = FindItem(child->AsSubmenu()->GetChildren(), match)) return found;
    }
  }
  return nullptr;
}
}  // namespace

// An empty name finds the first item that has no command name.
MenuItem* Submenu::FindByCommandName(const std::string& name) const {
  return FindItem(children_, [&](const MenuItem& item) { return item.GetCommandName() == name; });
}

// Compares the shortcuts stored in the items, so it works before realising. A default shortcut
// matches the first item without one.
MenuItem* Submenu::FindByShortcut(const MenuShortcut& shortcut) const {
  return FindItem(children_, [&](const MenuItem& item) {
    return SameShortcut(item.GetShortcut().modifiers, item.GetShortcut().key, shortcut);
  });
}

const MenuEntry::OSMenuContext::Bindings* Submenu::GetShortcutBindings() const {
  return context_ ? &context_->bindings : nullptr;
}

// Looks only at what was actually bound. A plain character without modifiers is never bound, so
// this can be false where FindByShortcut finds an item.
bool Submenu::HasShortcutBinding(const MenuShortcut& shortcut) const {
  if (!context_) return false;
  return std::any_of(
      context_->bindings.begin(), context_->bindings.end(),
      [&](const OSMenuContext::Binding& b) { return SameShortcut(b.modifiers, b.key, shortcut); });
}

// Looks at direct children only, not deeper levels.
std::shared_ptr<Submenu> Submenu::FindOSHelpSubmenu() const {
  for (auto& child : children_) {
    if (child && child->GetKind() == submenu && child->AsSubmenu()->IsOSHelpMenu())
      return std::static_pointer_cast<Submenu>(child);
  }
  return nullptr;
}

// ---- the event's shortcut ----

bool OSEvent::GetShortcut(MenuShortcut& shortcut) const {
  // For other event kinds the caller's shortcut is left untouched.
  if (kind_ != keyDown && kind_ != keyUp) return false;
  int code = GetKeyCode();
  // A key code takes precedence; the key's text is used only when the code is 0.
  shortcut.key = code ? KeyboardValue(code) : KeyboardValue(GetKeyText());
  shortcut.modifiers = GetAsyncModifiers();
  return true;
}

// ---- Windows peers ----

namespace detail {

OSSeparator::~OSSeparator() = default;
OSMenuItem::~OSMenuItem() = default;
OSSubmenu::~OSSubmenu() = default;

void Win32MenuEntry::SetItemLabel(const std::string& label) const {
  // Id 0 marks a top-level menu, which has no item in a parent to label.
  if (id_ == 0) return;
  Utf16Buffer text = Utf8ToUtf16(label);
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STRING;
  info.dwTypeData = text.data();
  info.cch = static_cast<UINT>(text.size() - 1);
  SetMenuItemInfoW(parent_, static_cast<UINT>(id_), FALSE, &info);
}

void Win32MenuEntry::EnableItem(bool enabled) const {
  if (id_ == 0) return;
  EnableMenuItem(parent_, static_cast<UINT>(id_), MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

Win32Separator::Win32Separator(HMENU parent, int id) : Win32MenuEntry(parent, id) {
  AppendMenuW(parent, MF_SEPARATOR, static_cast<UINT_PTR>(id), nullptr);
}
Win32Separator::~Win32Separator() = default;

Win32MenuItem::Win32MenuItem(HMENU parent, int id, std::shared_ptr<MenuEntry::OSMenuContext> context)
    : Win32MenuEntry(parent, id), context_(std::move(context)) {}
Win32MenuItem::~Win32MenuItem() = default;

void Win32MenuItem::Check(int state) {
  if (id_ == 0) return;
  CheckMenuItem(parent_, static_cast<UINT>(id_), MF_BYCOMMAND | (state != 0 ? MF_CHECKED : MF_UNCHECKED));
}

// A shortcut that cannot be bound must not leave the old one behind.
void Win32MenuItem::SetShortcut(const MenuShortcut& shortcut) {
  // A virtual key can be bound alone, but a character needs a modifier: control with "s" is bound,
  // a bare "s" is not.
  KeyboardValue::Kind kind = shortcut.key.GetKind();
  if (kind == KeyboardValue::virtualKey || (kind == KeyboardValue::utf8 && shortcut.modifiers != 0))
    context_->bindings.Bind({shortcut.modifiers, shortcut.key, id_});
  else
    context_->bindings.Unbind(id_);
}

Win32Submenu::Win32Submenu(HMENU parent, int id) : Win32MenuEntry(parent, id), menu_(CreateMenu()) {
  if (!parent) return;
  // The count before appending is the index of the new item: with three items present it lands at
  // position 3.
  int position = GetMenuItemCount(parent);
  AppendMenuW(parent, MF_POPUP, reinterpret_cast<UINT_PTR>(menu_), u"bar");
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_ID;
  info.wID = static_cast<UINT>(id);
  // With MF_POPUP, AppendMenuW takes the menu handle where the id would go, so the id is assigned
  // afterwards, by position (TRUE).
  SetMenuItemInfoW(parent, static_cast<UINT>(position), TRUE, &info);
}

Win32Submenu::~Win32Submenu() = default;

void Win32Submenu::Destroy() {
  if (!menu_) return;
  DestroyMenu(menu_);
  // Clearing the handle makes a second call do nothing.
  menu_ = nullptr;
}

}  // namespace detail
}  // namespace norvik
