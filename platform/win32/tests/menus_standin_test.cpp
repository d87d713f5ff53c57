// The stand-in's index of menu items by command id, checked against a walk over every item after each
// edit of random menus whose ids repeat, whose submenus are shared, moved and destroyed.
#include <gtest/gtest.h>
#include <win32_standin_ui.h>

#include <random>
#include <vector>

namespace {

using win32_standin::FindMenuItemByCommand;
using win32_standin::MenuItemPlace;

BOOL SetItem(HMENU menu, UINT position, UINT mask, UINT id, HMENU submenu) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = mask;
  info.wID = id;
  info.hSubMenu = submenu;
  return SetMenuItemInfoW(menu, position, TRUE, &info);
}

UINT HandleId(HMENU menu) { return static_cast<UINT>(reinterpret_cast<UINT_PTR>(menu)); }

TEST(MenuIndex, FindsWhatTheWalkFinds) {
  struct Case {
    const char* name;
    UINT id;
    int menu;  // index in the list below; -1 for none
    int position;
  };
  // top: [popup a (id 1), plain 2, popup b (id 5), plain 7]; a: [plain 3, popup shared (id 9), plain 1];
  // b: [separator 3, plain 4, popup shared (id 6), popup gone]; shared: [plain 7, plain 10]; gone, since
  // destroyed, held id 8.
  HMENU top = CreateMenu(), a = CreateMenu(), b = CreateMenu(), shared = CreateMenu(), gone = CreateMenu();
  const HMENU menus[] = {top, a, b, shared};
  AppendMenuW(top, MF_POPUP, reinterpret_cast<UINT_PTR>(a), u"a");
  AppendMenuW(top, MF_STRING, 2, u"2");
  AppendMenuW(top, MF_POPUP, reinterpret_cast<UINT_PTR>(b), u"b");
  AppendMenuW(top, MF_STRING, 7, u"7");
  AppendMenuW(a, MF_STRING, 3, u"3");
  AppendMenuW(a, MF_POPUP, reinterpret_cast<UINT_PTR>(shared), u"shared");
  AppendMenuW(a, MF_STRING, 1, u"1");
  AppendMenuW(b, MF_SEPARATOR, 3, nullptr);
  AppendMenuW(b, MF_STRING, 4, u"4");
  AppendMenuW(b, MF_POPUP, reinterpret_cast<UINT_PTR>(shared), u"shared too");
  AppendMenuW(b, MF_POPUP, reinterpret_cast<UINT_PTR>(gone), u"gone");
  AppendMenuW(shared, MF_STRING, 7, u"7");
  AppendMenuW(shared, MF_STRING, 10, u"10");
  AppendMenuW(gone, MF_STRING, 8, u"8");
  ASSERT_TRUE(SetItem(top, 0, MIIM_ID, 1, nullptr));
  ASSERT_TRUE(SetItem(top, 2, MIIM_ID, 5, nullptr));
  ASSERT_TRUE(SetItem(a, 1, MIIM_ID, 9, nullptr));
  ASSERT_TRUE(SetItem(b, 2, MIIM_ID, 6, nullptr));
  ASSERT_TRUE(DestroyMenu(gone));
  const Case cases[] = {
      {"the menu's own items before any popup's", 7, 0, 3},
      {"a popup's own id before its submenu's", 1, 0, 0},
      {"the first popup that leads to it", 3, 1, 0},
      {"deeper in a later popup", 4, 2, 1},
      {"a submenu shared by two popups", 10, 3, 1},
      {"a popup inside a submenu", 6, 2, 2},
      {"nothing behind a destroyed submenu", 8, -1, -1},
      {"no such id", 42, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MenuItemPlace expected{c.menu < 0 ? nullptr : menus[c.menu], c.position};
    EXPECT_EQ(FindMenuItemByCommand(top, c.id, true), expected);
    EXPECT_EQ(FindMenuItemByCommand(top, c.id), expected);
  }
  DestroyMenu(top);
}

// A refused submenu leaves the menus as they were (Windows itself may leave part of the edit behind).
TEST(MenuIndex, ARefusedSubmenuChangesNothing) {
  HMENU top = CreateMenu(), inner = CreateMenu(), gone = CreateMenu();
  AppendMenuW(top, MF_POPUP, reinterpret_cast<UINT_PTR>(inner), u"inner");
  AppendMenuW(inner, MF_STRING, 7, u"item");
  DestroyMenu(gone);
  EXPECT_FALSE(AppendMenuW(top, MF_POPUP, reinterpret_cast<UINT_PTR>(top), u"self"));
  EXPECT_FALSE(AppendMenuW(inner, MF_POPUP, reinterpret_cast<UINT_PTR>(top), u"loop"));
  EXPECT_EQ(GetMenuItemCount(top), 1);
  EXPECT_EQ(GetMenuItemCount(inner), 1);
  for (HMENU submenu : {top, inner, gone}) {
    EXPECT_FALSE(SetItem(inner, 0, MIIM_SUBMENU | MIIM_ID, 99, submenu));
    EXPECT_EQ(GetMenuItemID(inner, 0), 7u);
    EXPECT_EQ(FindMenuItemByCommand(top, 7), (MenuItemPlace{inner, 0}));
    EXPECT_EQ(FindMenuItemByCommand(top, 99).menu, nullptr);
  }
  DestroyMenu(top);
}

// Random edits on a handful of menus, ids drawn from a few values so that they repeat.
class RandomMenus {
 public:
  explicit RandomMenus(unsigned seed) : random_(seed) {
    for (int i = 0; i < 3; ++i) menus_.push_back(CreateMenu());
  }
  ~RandomMenus() {
    for (HMENU menu : menus_) DestroyMenu(menu);
  }

  void Step() {
    HMENU menu = Pick();
    const int count = GetMenuItemCount(menu);
    const UINT position = count > 0 ? Below(count) : 0;
    switch (Below(10)) {
      case 0:
        if (menus_.size() < 12) menus_.push_back(CreateMenu());
        break;
      case 1:
      case 2:
      case 3:
        AppendMenuW(menu, Below(4) == 0 ? MF_SEPARATOR : MF_STRING, Id(), u"item");
        break;
      case 4:
      case 5:
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(Pick()), u"popup");
        break;
      case 6:
        SetItem(menu, position, MIIM_ID, Id(), nullptr);
        break;
      case 7:
        SetItem(menu, position, MIIM_SUBMENU | (Below(2) ? MIIM_ID : 0), Id(), Below(4) ? Pick() : nullptr);
        break;
      case 8: {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID;
        info.wID = Id();
        SetMenuItemInfoW(menu, Id(), FALSE, &info);
        break;
      }
      case 9:
        if (Below(3) == 0) DestroyMenu(menu);
        break;
    }
  }

  // Every menu, live or destroyed, asked for every id in play.
  void ExpectIndexMatchesWalk() {
    std::vector<UINT> ids = {1, 2, 3, 4, 5, 6};
    for (HMENU menu : menus_) ids.push_back(HandleId(menu));
    for (HMENU menu : menus_) {
      for (UINT id : ids) {
        const MenuItemPlace walked = FindMenuItemByCommand(menu, id, true);
        ASSERT_EQ(FindMenuItemByCommand(menu, id), walked) << "menu " << menu << " id " << id;
        found_ += walked.menu != nullptr && walked.menu != menu;
      }
    }
  }
  int FoundInSubmenus() const { return found_; }

 private:
  UINT Below(int n) { return std::uniform_int_distribution<UINT>(0, n - 1)(random_); }
  HMENU Pick() { return menus_[Below(static_cast<int>(menus_.size()))]; }
  // Mostly small ids; now and then a menu's handle, which a popup has as its id until it is set.
  UINT Id() { return Below(8) == 0 ? HandleId(Pick()) : 1 + Below(6); }

  std::mt19937 random_;
  std::vector<HMENU> menus_;
  int found_ = 0;
};

TEST(MenuIndex, StaysInStepWithTheWalkThroughEveryEdit) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    RandomMenus menus(seed);
    for (int step = 0; step < 250; ++step) {
      SCOPED_TRACE(step);
      menus.Step();
      ASSERT_NO_FATAL_FAILURE(menus.ExpectIndexMatchesWalk());
    }
    EXPECT_GT(menus.FoundInSubmenus(), 0);
  }
}

}  // namespace
