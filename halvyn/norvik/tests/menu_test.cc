// The menu model realised as the stand-in's native menus: ids, labels, states, the command map and the
// shortcut bindings.
#include "norvik/menu.h"

#include <gtest/gtest.h>
#include <win32_standin_ui.h>

#include "norvik/exception.h"
#include "norvik/os_event.h"

namespace norvik {
namespace {

// Looks the item up by position, not by id, so it works for submenus as well. The buffer starts
// zeroed: a failed call gives an empty label, as does an item without text. Labels of up to 63
// characters fit.
std::u16string Label(HMENU menu, UINT position) {
  WCHAR buffer[64] = {};
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STRING;
  info.dwTypeData = buffer;
  info.cch = 64;
  GetMenuItemInfoW(menu, position, TRUE, &info);
  return buffer;
}

// Also reads the ids of separators and submenus, which take numbers like any item. A failed call
// gives 0.
UINT IdAt(HMENU menu, UINT position) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_ID;
  GetMenuItemInfoW(menu, position, TRUE, &info);
  return info.wID;
}

// A detached item that is fully set up before it joins a menu. The label is UTF-8 and becomes
// UTF-16 in the native menu.
std::shared_ptr<MenuItem> Item(const std::string& label, const std::string& command, bool enabled = true) {
  auto item = MenuItem::Create(nullptr, label);
  item->SetCommandName(command);
  item->SetEnabled(enabled);
  return item;
}

MenuShortcut Shortcut(int modifiers, const KeyboardValue& key) { return MenuShortcut{modifiers, key}; }

TEST(Menu, RealisingGivesIdsInDepthFirstOrderFrom10000) {
  auto top = Submenu::Create(nullptr, "top");
  auto separator = Separator::Create(nullptr);
  auto open = Item("Open", "open");
  auto sub = Submenu::Create(nullptr, "More");
  auto inner = Item("Inner", "inner");
  top->Append(separator);
  top->Append(open);
  top->Append(sub);
  sub->Append(inner);
  EXPECT_EQ(sub->GetOSMenu(), nullptr);  // appended, not realised yet

  // Asking the top-level submenu for its menu realises the whole tree below it. A second call
  // returns the same handle and builds nothing.
  HMENU native = top->GetOSMenu();
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(top->GetOSMenu(), native);
  ASSERT_EQ(GetMenuItemCount(native), 3);
  // The separator takes 10000, Open 10001, More 10002 and Inner 10003. The top submenu itself
  // takes no number.
  EXPECT_EQ(IdAt(native, 0), 10000u);
  EXPECT_EQ(GetMenuState(native, 0, MF_BYPOSITION) & MF_SEPARATOR, UINT{MF_SEPARATOR});
  EXPECT_EQ(open->GetOSCommandId(), 10001);
  EXPECT_EQ(Label(native, 1), u"Open");
  EXPECT_EQ(IdAt(native, 2), 10002u);
  EXPECT_EQ(Label(native, 2), u"More");
  HMENU inside = GetSubMenu(native, 2);
  EXPECT_EQ(inside, sub->GetOSMenu());
  EXPECT_EQ(inner->GetOSCommandId(), 10003);
  EXPECT_EQ(Label(inside, 0), u"Inner");
  EXPECT_EQ(top->GetCommandNameForId(10003), "inner");
  // A submenu has an id but no command, so looking it up gives an empty name.
  EXPECT_EQ(top->GetCommandNameForId(10002), "");

  // Edits reach the native menu.
  open->SetLabel("");
  EXPECT_EQ(Label(native, 1), u"");
  // The literal is split because a hex escape takes every hex digit that follows: joined up, the b
  // and e of "ber" would become part of \x9C.
  inner->SetLabel(
      "\xC3\x9C"
      "ber");
  EXPECT_EQ(Label(inside, 0), u"\u00DCber");
  // A value other than 0 and 1 still shows a check mark.
  open->SetChecked(2);
  EXPECT_TRUE(GetMenuState(native, 10001, MF_BYCOMMAND) & MF_CHECKED);
  open->SetChecked(0);
  EXPECT_FALSE(GetMenuState(native, 10001, MF_BYCOMMAND) & MF_CHECKED);
  sub->SetEnabled(false);
  EXPECT_TRUE(GetMenuState(native, 2, MF_BYPOSITION) & MF_GRAYED);

  // The last reference destroys the native menus.
  top.reset();
  EXPECT_FALSE(IsMenu(native));
  EXPECT_FALSE(IsMenu(inside));
}

TEST(Menu, OnlyEnabledItemsDeliverTheirCommands) {
  auto top = Submenu::Create(nullptr, "top");
  auto off = Item("Off", "off", false);
  off->SetShortcut(Shortcut(modifierControl, KeyboardValue("o")));
  top->Append(off);
  HMENU native = top->GetOSMenu();
  int id = off->GetOSCommandId();
  // A disabled item gets an id like any other, but the lookup gives an empty name. The state is
  // checked at lookup, so enabling it later needs no new id.
  EXPECT_EQ(top->GetCommandNameForId(id), "");
  EXPECT_TRUE(GetMenuState(native, id, MF_BYCOMMAND) & MF_GRAYED);
  // Found by its shortcut, yet its id delivers nothing while it is disabled.
  EXPECT_EQ(top->FindByShortcut(Shortcut(modifierControl, KeyboardValue("O"))), off.get());
  off->SetEnabled(true);
  EXPECT_EQ(top->GetCommandNameForId(id), "off");
  EXPECT_FALSE(GetMenuState(native, id, MF_BYCOMMAND) & MF_GRAYED);
  // The command changes under the same id, with the menu already realised.
  off->SetCommandName("renamed");
  EXPECT_EQ(top->GetCommandNameForId(id), "renamed");
  off->SetEnabled(false);
  EXPECT_EQ(top->GetCommandNameForId(id), "");
}

// The tree is realised once: a later entry is part of the model but gets no native item, id, command
// or binding.
TEST(Menu, EntriesAppendedAfterRealisingStayUnrealised) {
  auto top = Submenu::Create(nullptr, "top");
  auto sub = Submenu::Create(nullptr, "sub");
  top->Append(Item("A", "a"));
  top->Append(sub);
  HMENU native = top->GetOSMenu();
  auto late = Item("Late", "late");
  late->SetShortcut(Shortcut(0, KeyboardValue(VK_F7)));
  sub->Append(late);
  auto lateSub = Submenu::Create(nullptr, "LateSub");
  lateSub->Append(Item("Deep", "deep"));
  top->Append(lateSub);
  // 0 means that no id was given.
  EXPECT_EQ(late->GetOSCommandId(), 0);
  EXPECT_EQ(GetMenuItemCount(sub->GetOSMenu()), 0);
  EXPECT_EQ(lateSub->GetOSMenu(), nullptr);
  EXPECT_EQ(GetMenuItemCount(native), 2);
  // A and sub took 10000 and 10001, so 10002 is the number the late item would have had.
  EXPECT_EQ(top->GetCommandNameForId(10002), "");
  EXPECT_FALSE(top->HasShortcutBinding(Shortcut(0, KeyboardValue(VK_F7))));
  EXPECT_EQ(top->FindByCommandName("deep")->GetLabel(), "Deep");  // the model still holds them
}

TEST(Menu, ShortcutBindings) {
  struct Case {
    const char* name;
    MenuShortcut shortcut;
    bool bound;
  };
  // A character key needs a modifier to be bound, since typing it alone is ordinary input. A
  // function key may stand alone, and a modifier without a key binds nothing.
  const Case cases[] = {
      {"letter alone", Shortcut(0, KeyboardValue("A")), false},
      {"control letter", Shortcut(modifierControl, KeyboardValue("A")), true},
      {"function key alone", Shortcut(0, KeyboardValue(VK_F5)), true},
      {"alt function key", Shortcut(modifierAlt, KeyboardValue(VK_F5)), true},
      {"no key", Shortcut(modifierControl, KeyboardValue()), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto top = Submenu::Create(nullptr, "top");
    auto item = Item("I", "i");
    item->SetShortcut(c.shortcut);
    top->Append(item);
    // There is no binding list before realising. Afterwards there is one, even if it is empty, so
    // null and empty mean different things.
    EXPECT_EQ(top->GetShortcutBindings(), nullptr);
    top->GetOSMenu();
    ASSERT_NE(top->GetShortcutBindings(), nullptr);
    EXPECT_EQ(top->GetShortcutBindings()->size(), c.bound ? 1u : 0u);
    EXPECT_EQ(top->HasShortcutBinding(c.shortcut), c.bound);
  }
  // Case-insensitive, and modifiers must match exactly.
  auto top = Submenu::Create(nullptr, "top");
  auto item = Item("I", "i");
  item->SetShortcut(Shortcut(modifierControl, KeyboardValue("A")));
  top->Append(item);
  top->GetOSMenu();
  EXPECT_TRUE(top->HasShortcutBinding(Shortcut(modifierControl, KeyboardValue("a"))));
  EXPECT_FALSE(top->HasShortcutBinding(Shortcut(modifierControl | modifierShift, KeyboardValue("a"))));
  // Rebinding replaces; a shortcut that cannot be bound drops the old binding.
  item->SetShortcut(Shortcut(modifierAlt, KeyboardValue(VK_F2)));
  ASSERT_EQ(top->GetShortcutBindings()->size(), 1u);
  EXPECT_TRUE(top->HasShortcutBinding(Shortcut(modifierAlt, KeyboardValue(VK_F2))));
  item->SetShortcut(Shortcut(0, KeyboardValue("b")));
  EXPECT_TRUE(top->GetShortcutBindings()->empty());
  EXPECT_FALSE(top->HasShortcutBinding(Shortcut(modifierAlt, KeyboardValue(VK_F2))));
}

// Bindings keep the order they were made in; a rebound item's binding moves to the end, the others stay.
TEST(Menu, RebindingMovesOnlyThatItemsBindingToTheEnd) {
  auto top = Submenu::Create(nullptr, "top");
  std::vector<std::shared_ptr<MenuItem>> items;
  for (int key : {VK_F1, VK_F2, VK_F3}) {
    items.push_back(Item("I", "i"));
    items.back()->SetShortcut(Shortcut(0, KeyboardValue(key)));
    top->Append(items.back());
  }
  top->GetOSMenu();
  auto order = [&] {
    std::vector<int> ids;
    for (const auto& binding : *top->GetShortcutBindings()) ids.push_back(binding.id);
    return ids;
  };
  // All three items are direct children, so they are bound in id order.
  EXPECT_EQ(order(), (std::vector<int>{10000, 10001, 10002}));
  items[0]->SetShortcut(Shortcut(modifierShift, KeyboardValue(VK_F4)));
  EXPECT_EQ(order(), (std::vector<int>{10001, 10002, 10000}));
  items[1]->SetShortcut(MenuShortcut{});
  EXPECT_EQ(order(), (std::vector<int>{10002, 10000}));
  // Item 1 lost its binding above but kept its id, so the new binding carries 10001 again and
  // joins at the end.
  items[1]->SetShortcut(Shortcut(modifierAlt, KeyboardValue("q")));
  EXPECT_EQ(order(), (std::vector<int>{10002, 10000, 10001}));
  EXPECT_TRUE(top->HasShortcutBinding(Shortcut(modifierShift, KeyboardValue(VK_F4))));
  EXPECT_FALSE(top->HasShortcutBinding(Shortcut(0, KeyboardValue(VK_F1))));
}

TEST(Menu, SearchesWalkDepthFirst) {
  auto top = Submenu::Create(nullptr, "top");
  auto sub = Submenu::Create(nullptr, "sub");
  auto help = Submenu::Create(nullptr, "help");
  help->SetOSHelpMenu(true);
  auto deep = Item("deep", "same");
  auto later = Item("later", "same");
  sub->Append(deep);
  top->Append(sub);
  top->Append(later);
  top->Append(help);
  // later is a direct child of top, but sub comes before it and is searched to the bottom first,
  // so the deeper item wins.
  EXPECT_EQ(top->FindByCommandName("same"), deep.get());
  // Command names are matched with their case, unlike the letters of shortcuts.
  EXPECT_EQ(top->FindByCommandName("Same"), nullptr);
  EXPECT_EQ(top->FindOSHelpSubmenu(), help);
  EXPECT_EQ(sub->FindOSHelpSubmenu(), nullptr);
  EXPECT_EQ(top->GetCommandNameForId(10000), "");  // not realised
}

TEST(Menu, CommandIdsStopAt65535) {
  auto top = Submenu::Create(nullptr, "top");
  auto a = Item("a", "a"), b = Item("b", "b"), c = Item("c", "c");
  top->Append(a);
  top->Append(b);
  top->Append(c);
  auto context = std::make_shared<MenuEntry::OSMenuContext>();
  // Starts numbering two short of the end instead of building some 55000 items. A WM_COMMAND
  // message carries the id in 16 bits, so 65535 is the largest that can come back.
  context->nextId = 65534;
  top->CreateOSPeer(context);
  EXPECT_EQ(a->GetOSCommandId(), 65534);
  EXPECT_EQ(b->GetOSCommandId(), 65535);
  EXPECT_EQ(c->GetOSCommandId(), 0);
  // Returns the menu built by CreateOSPeer. Item c found no free number and so has no native entry
  // either.
  EXPECT_EQ(GetMenuItemCount(top->GetOSMenu()), 2);
  // Item c reports the id 0, but that must not make 0 a way to reach its command.
  EXPECT_EQ(top->GetCommandNameForId(0), "");
}

TEST(Menu, BrokenPreconditionsFailRequireChecks) {
  auto first = Submenu::Create(nullptr, "first");
  auto second = Submenu::Create(nullptr, "second");
  auto item = Item("i", "i");
  first->Append(item);
  // An entry has one parent at most. It has to be refused here while it still belongs to first.
  EXPECT_THROW(second->Append(item), Exception);
  EXPECT_THROW(second->Append(nullptr), Exception);
  // No submenu may end up inside itself, however deep the loop would be.
  auto middle = Submenu::Create(nullptr, "middle");
  auto inner = Submenu::Create(nullptr, "inner");
  second->Append(middle);
  middle->Append(inner);
  // The three attempts would close loops of growing length: second in itself, in its child and in
  // its grandchild. The check has to look at all ancestors, not just the direct parent.
  EXPECT_THROW(second->Append(second), Exception);
  EXPECT_THROW(middle->Append(second), Exception);
  EXPECT_THROW(inner->Append(second), Exception);
  // The check comes before the change, so a refused append leaves the children as they were.
  EXPECT_EQ(inner->GetChildren().size(), 0u);
  EXPECT_EQ(second->FindByCommandName("x"), nullptr);  // the walk ends
  inner->Append(Submenu::Create(nullptr, "leaf"));     // a fresh submenu is fine
  EXPECT_THROW(item->AsSubmenu(), Exception);
  EXPECT_THROW(first->AsSeparator(), Exception);
  EXPECT_EQ(item->AsMenuItem(), item.get());
  // A separator can't be the root of a native menu, and without a parent it has none to join.
  EXPECT_THROW(Separator::Create(nullptr)->CreateOSPeer(std::make_shared<MenuEntry::OSMenuContext>()),
               Exception);
  // A submenu whose parent is gone is no longer top-level.
  auto orphan = Submenu::Create(nullptr, "orphan");
  // The local pointer keeps orphan alive after first is destroyed. It then has a lost parent,
  // which is not the same as never having had one.
  first->Append(orphan);
  first.reset();
  EXPECT_THROW(orphan->GetOSMenu(), Exception);
}

TEST(Menu, KeyEventsGiveShortcuts) {
  struct Case {
    UINT message;
    WPARAM key;
    int asyncKey;
    bool made;
    KeyboardValue value;
    int modifiers;
  };
  // A function key comes out as its key code, 116 for F5, and a letter as a lower-case character.
  // Modifiers are read from the keys held at that moment, not from the message. A modifier key
  // alone or a mouse message makes no shortcut.
  const Case cases[] = {
      {WM_KEYDOWN, VK_F5, 0, true, KeyboardValue(116), 0},
      {WM_KEYDOWN, 'A', 0, true, KeyboardValue("a"), 0},
      {WM_KEYUP, 'A', VK_CONTROL, true, KeyboardValue("a"), modifierControl},
      {WM_KEYDOWN, VK_CONTROL, VK_CONTROL, false, KeyboardValue(), 0},
      {WM_LBUTTONDOWN, 0, 0, false, KeyboardValue(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.message << " " << c.key);
    // Held keys are state of the whole process, so each case starts with none, and the last call
    // keeps a held Control from reaching later tests.
    win32_standin::ReleaseAllAsyncKeys();
    if (c.asyncKey) win32_standin::SetAsyncKeyDown(c.asyncKey, true);
    MenuShortcut shortcut;
    EXPECT_EQ(OSEvent(nullptr, c.message, c.key, 0).GetShortcut(shortcut), c.made);
    if (!c.made) continue;
    EXPECT_EQ(shortcut.key.GetKind(), c.value.GetKind());
    EXPECT_EQ(shortcut.key, c.value);
    EXPECT_EQ(shortcut.modifiers, c.modifiers);
  }
  win32_standin::ReleaseAllAsyncKeys();
}

}  // namespace
}  // namespace norvik
