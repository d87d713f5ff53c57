// A platform-neutral menu tree (separators, items, submenus) and its realisation as native Windows
// menus through operating-system peers. Build, realise and edit on the thread that owns the menus
// (the host's main thread); nothing here locks.
#pragma once

#include <windows.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "norvik/keyboard_value.h"

namespace norvik {

struct MenuShortcut {
  int modifiers = 0;  // shift 1, control 2, alt 4
  KeyboardValue key;
};

class Submenu;
class Separator;
class MenuItem;

namespace detail {
class OSSeparator;
class OSMenuItem;
class OSSubmenu;
}  // namespace detail

class MenuEntry {
 public:
  enum Kind { submenu = 0, separator = 1, item = 2 };

  // One per realised top-level menu: native ids, the commands they stand for and the shortcuts.
  struct OSMenuContext {
    struct Binding {
      int modifiers;
      KeyboardValue key;
      int id;
    };
    // In the order bound, at most one a command id; rebinding an item costs the same in any menu.
    class Bindings {
     public:
      // Replaces the id's binding, which then comes last.
      void Bind(const Binding& binding);
      void Unbind(int id);
      std::list<Binding>::const_iterator begin() const { return list_.begin(); }
      std::list<Binding>::const_iterator end() const { return list_.end(); }
      size_t size() const { return list_.size(); }
      bool empty() const { return list_.empty(); }

     private:
      std::list<Binding> list_;
      std::unordered_map<int, std::list<Binding>::iterator> byId_;
    };
    std::map<int, std::string> commands;
    int nextId = 10000;
    Bindings bindings;
  };
  // WM_COMMAND carries 16 bits: an entry that would need a larger id is not realised.
  static constexpr int kLastCommandId = 0xFFFF;

  virtual ~MenuEntry();
  virtual void SetLabel(const std::string& label);
  virtual void SetEnabled(bool enabled);
  // Each kind answers its own conversion with itself; the others fail a require check.
  virtual Submenu* AsSubmenu();
  virtual Separator* AsSeparator();
  virtual MenuItem* AsMenuItem();
  virtual void CreateOSPeer(const std::shared_ptr<OSMenuContext>& context) = 0;
  virtual void ClearTopLevel() {}

  Kind GetKind() const { return kind_; }
  // An interned text (equal ids are equal pointers), or null.
  const char* GetId() const { return id_; }
  void SetId(const char* id) { id_ = id; }
  const std::string& GetLabel() const { return label_; }
  bool IsEnabled() const { return enabled_; }
  std::shared_ptr<Submenu> GetParent() const { return parent_.lock(); }

  MenuEntry(const MenuEntry&) = delete;
  MenuEntry& operator=(const MenuEntry&) = delete;

 protected:
  MenuEntry(Kind kind, const char* id, std::string label) : kind_(kind), id_(id), label_(std::move(label)) {}
  // The parent's native menu; null when the parent is missing or not realised.
  HMENU ParentMenu() const;

 private:
  friend class Submenu;
  Kind kind_;
  const char* id_;
  std::string label_;
  bool enabled_ = true;
  std::weak_ptr<Submenu> parent_;
};

class Separator : public MenuEntry {
 public:
  static std::shared_ptr<Separator> Create(const char* id);
  ~Separator() override;
  Separator* AsSeparator() override { return this; }
  void CreateOSPeer(const std::shared_ptr<OSMenuContext>& context) override;

 private:
  explicit Separator(const char* id) : MenuEntry(separator, id, "") {}
  std::shared_ptr<detail::OSSeparator> peer_;
};

class MenuItem : public MenuEntry {
 public:
  static std::shared_ptr<MenuItem> Create(const char* id, const std::string& label);
  ~MenuItem() override;
  MenuItem* AsMenuItem() override { return this; }
  void SetLabel(const std::string& label) override;
  // Keeps the command map in step: only an enabled item's id delivers its command.
  void SetEnabled(bool enabled) override;
  void CreateOSPeer(const std::shared_ptr<OSMenuContext>& context) override;

  void SetCommandName(const std::string& name);
  const std::string& GetCommandName() const { return commandName_; }
  void SetCommandKind(int kind) { commandKind_ = kind; }
  int GetCommandKind() const { return commandKind_; }
  // 0 off, 1 on, 2 mixed (shown as on).
  void SetChecked(int checked);
  int GetChecked() const { return checked_; }
  void SetShortcut(const MenuShortcut& shortcut);
  const MenuShortcut& GetShortcut() const { return shortcut_; }
  // The native command id, 0 while not realised.
  int GetOSCommandId() const;

 private:
  MenuItem(const char* id, const std::string& label) : MenuEntry(item, id, label) {}
  void UpdateCommandMap();

  std::string commandName_;
  int commandKind_ = 0;
  int checked_ = 0;
  MenuShortcut shortcut_;
  std::shared_ptr<detail::OSMenuItem> peer_;
  std::shared_ptr<OSMenuContext> context_;
};

class Submenu : public MenuEntry {
 public:
  static std::shared_ptr<Submenu> Create(const char* id, const std::string& label);
  // A top-level submenu destroys its native menu, and with it every native submenu inside.
  ~Submenu() override;
  Submenu* AsSubmenu() override { return this; }
  void SetLabel(const std::string& label) override;
  void SetEnabled(bool enabled) override;
  void CreateOSPeer(const std::shared_ptr<OSMenuContext>& context) override;
  void ClearTopLevel() override { isTopLevel_ = false; }

  // The entry must have no parent (a child has one parent for life). In a realised tree the entry is
  // realised at once.
  void Append(const std::shared_ptr<MenuEntry>& entry);
  const std::vector<std::shared_ptr<MenuEntry>>& GetChildren() const { return children_; }

  // The first call on a top-level submenu realises the whole tree; null for an appended submenu that is
  // not realised.
  HMENU GetOSMenu();
  std::string GetCommandNameForId(int id) const;
  MenuItem* FindByCommandName(const std::string& name) const;
  // The enabled state is not consulted.
  MenuItem* FindByShortcut(const MenuShortcut& shortcut) const;
  const OSMenuContext::Bindings* GetShortcutBindings() const;
  bool HasShortcutBinding(const MenuShortcut& shortcut) const;
  std::shared_ptr<Submenu> FindOSHelpSubmenu() const;

  bool IsTopLevel() const { return isTopLevel_; }
  bool IsOSHelpMenu() const { return isOSHelpMenu_; }
  void SetOSHelpMenu(bool help) { isOSHelpMenu_ = help; }
  std::shared_ptr<detail::OSSubmenu> GetPeer() const { return peer_; }

 private:
  Submenu(const char* id, const std::string& label) : MenuEntry(submenu, id, label) {}

  std::vector<std::shared_ptr<MenuEntry>> children_;
  std::weak_ptr<Submenu> self_;
  std::shared_ptr<detail::OSSubmenu> peer_;
  std::shared_ptr<OSMenuContext> context_;  // of the tree this submenu was realised in
  bool isTopLevel_ = true;
  bool isOSHelpMenu_ = false;
};

namespace detail {

class OSSeparator {
 public:
  virtual ~OSSeparator();
};

class OSMenuItem {
 public:
  virtual ~OSMenuItem();
  virtual void SetLabel(const std::string& label) = 0;
  virtual void Enable(bool enabled) = 0;
  virtual void Check(int state) = 0;
  virtual void SetShortcut(const MenuShortcut& shortcut) = 0;
  virtual int GetId() const = 0;
};

class OSSubmenu {
 public:
  virtual ~OSSubmenu();
  virtual HMENU GetHandle() const = 0;
  virtual void SetLabel(const std::string& label) = 0;
  virtual void Enable(bool enabled) = 0;
  virtual void Destroy() = 0;
};

// The native item in its parent menu, addressed by command id (0: a top-level menu, no item).
class Win32MenuEntry {
 public:
  Win32MenuEntry(HMENU parent, int id) : parent_(parent), id_(id) {}

 protected:
  void SetItemLabel(const std::string& label) const;
  void EnableItem(bool enabled) const;

  HMENU parent_;
  int id_;
};

class Win32Separator : public OSSeparator, public Win32MenuEntry {
 public:
  Win32Separator(HMENU parent, int id);
  ~Win32Separator() override;
};

class Win32MenuItem : public OSMenuItem, public Win32MenuEntry {
 public:
  Win32MenuItem(HMENU parent, int id, std::shared_ptr<MenuEntry::OSMenuContext> context);
  ~Win32MenuItem() override;
  void SetLabel(const std::string& label) override { SetItemLabel(label); }
  void Enable(bool enabled) override { EnableItem(enabled); }
  void Check(int state) override;
  // Drops this item's binding, then binds the shortcut when it can be bound.
  void SetShortcut(const MenuShortcut& shortcut) override;
  int GetId() const override { return id_; }

 private:
  std::shared_ptr<MenuEntry::OSMenuContext> context_;
};

class Win32Submenu : public OSSubmenu, public Win32MenuEntry {
 public:
  // Creates the native menu and, with a parent, appends it there under the id.
  Win32Submenu(HMENU parent, int id);
  ~Win32Submenu() override;
  HMENU GetHandle() const override { return menu_; }
  void SetLabel(const std::string& label) override { SetItemLabel(label); }
  void Enable(bool enabled) override { EnableItem(enabled); }
  void Destroy() override;

 private:
  HMENU menu_ = nullptr;
};

}  // namespace detail
}  // namespace norvik
