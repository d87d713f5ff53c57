// Menus, each thread's keyboard state, the keyboard layout's characters and window point mapping.
#include <gtest/gtest.h>

#include <thread>

#include "conformance.h"

namespace {

WString ItemText(HMENU menu, UINT item, BOOL byPosition) {
  WCHAR buffer[64] = {};
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STRING;
  info.dwTypeData = buffer;
  info.cch = 64;
  if (!GetMenuItemInfoW(menu, item, byPosition, &info)) return W("<none>");
  return WString(buffer, info.cch);
}

TEST(Menus, AppendedItemsKeepTheirOrderIdsAndSubmenus) {
  HMENU top = CreateMenu();
  HMENU sub = CreateMenu();
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(IsMenu(top));
  // The separator counts as an item, so "foo" is at position 1 and the popup at position 2.
  EXPECT_TRUE(AppendMenuW(top, MF_SEPARATOR, 10000, nullptr));
  EXPECT_TRUE(AppendMenuW(top, MF_STRING, 10001, W("foo")));
  EXPECT_TRUE(AppendMenuW(top, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), W("bar")));
  EXPECT_TRUE(AppendMenuW(sub, MF_STRING, 10003, W("inner")));
  EXPECT_EQ(GetMenuItemCount(top), 3);
  EXPECT_EQ(GetMenuItemID(top, 1), 10001u);
  // GetMenuItemID answers -1 for an item that opens a submenu, so its id has to be read with
  // MIIM_ID, as below.
  EXPECT_EQ(GetMenuItemID(top, 2), static_cast<UINT>(-1));
  EXPECT_EQ(GetSubMenu(top, 2), sub);
  EXPECT_EQ(GetSubMenu(top, 1), nullptr);

  // A popup item takes its id by position.
  MENUITEMINFOW id{};
  id.cbSize = sizeof id;
  id.fMask = MIIM_ID;
  id.wID = 10002;
  // TRUE selects by position. The mask names the id alone, so the submenu stays attached, which
  // the read that follows confirms.
  EXPECT_TRUE(SetMenuItemInfoW(top, 2, TRUE, &id));
  MENUITEMINFOW read{};
  read.cbSize = sizeof read;
  read.fMask = MIIM_ID | MIIM_SUBMENU;
  EXPECT_TRUE(GetMenuItemInfoW(top, 2, TRUE, &read));
  EXPECT_EQ(read.wID, 10002u);
  EXPECT_EQ(read.hSubMenu, sub);

  // Labels by command id, also inside submenus.
  WCHAR label[] = W("Open");
  MENUITEMINFOW text{};
  text.cbSize = sizeof text;
  text.fMask = MIIM_STRING;
  text.dwTypeData = label;
  text.cch = 4;
  EXPECT_TRUE(SetMenuItemInfoW(top, 10001, FALSE, &text));
  EXPECT_TRUE(ItemText(top, 10001, FALSE) == WString(W("Open")));
  EXPECT_TRUE(ItemText(top, 2, TRUE) == WString(W("bar")));
  // The item sits in sub but is addressed through top; reading position 0 of sub shows that the
  // right item changed.
  EXPECT_TRUE(SetMenuItemInfoW(top, 10003, FALSE, &text));
  EXPECT_TRUE(ItemText(sub, 0, TRUE) == WString(W("Open")));
  MENUITEMINFOW length{};
  length.cbSize = sizeof length;
  length.fMask = MIIM_STRING;
  // With no buffer in dwTypeData the call only reports the label's length in cch: 4 for "Open".
  EXPECT_TRUE(GetMenuItemInfoW(top, 10001, FALSE, &length));
  EXPECT_EQ(length.cch, 4u);
  EXPECT_FALSE(SetMenuItemInfoW(top, 4242, FALSE, &text));

  EXPECT_TRUE(DestroyMenu(top));
  EXPECT_FALSE(IsMenu(top));
  EXPECT_FALSE(IsMenu(sub));  // submenus go with their menu
}

TEST(Menus, EnableAndCheckAnswerThePreviousState) {
  HMENU top = CreateMenu();
  HMENU sub = CreateMenu();
  AppendMenuW(top, MF_STRING, 10001, W("item"));
  AppendMenuW(top, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), W("sub"));
  AppendMenuW(sub, MF_STRING | MF_GRAYED, 10003, W("inner"));

  // The answer is the state before the call. MF_ENABLED is 0, so 0 is a valid answer here and only
  // -1 means that no such item exists.
  EXPECT_EQ(EnableMenuItem(top, 10001, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
  EXPECT_TRUE(GetMenuState(top, 10001, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_EQ(EnableMenuItem(top, 10001, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
  EXPECT_FALSE(GetMenuState(top, 10001, MF_BYCOMMAND) & MF_GRAYED);
  // This item was appended grayed inside sub, so its previous state is MF_GRAYED although nothing
  // has disabled it since.
  EXPECT_EQ(EnableMenuItem(top, 10003, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(EnableMenuItem(top, 4242, MF_BYCOMMAND | MF_GRAYED), -1);

  EXPECT_EQ(CheckMenuItem(top, 10001, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
  EXPECT_TRUE(GetMenuState(top, 10001, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_EQ(CheckMenuItem(top, 10001, MF_BYCOMMAND | MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
  EXPECT_FALSE(GetMenuState(top, 10001, MF_BYCOMMAND) & MF_CHECKED);
  // CheckMenuItem returns a DWORD, so its "no such item" answer is -1 converted to unsigned.
  EXPECT_EQ(CheckMenuItem(top, 4242, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(-1));
  DestroyMenu(top);
}

// A menu inside itself, however deep, is refused, as is a submenu that is no menu.
TEST(Menus, NoMenuEndsUpInsideItself) {
  HMENU top = CreateMenu(), middle = CreateMenu(), inner = CreateMenu(), gone = CreateMenu();
  // Builds top > middle > inner, deep enough that a check of direct parents alone would miss the
  // loop tried below.
  ASSERT_TRUE(AppendMenuW(top, MF_POPUP, reinterpret_cast<UINT_PTR>(middle), W("middle")));
  ASSERT_TRUE(AppendMenuW(middle, MF_POPUP, reinterpret_cast<UINT_PTR>(inner), W("inner")));
  ASSERT_TRUE(AppendMenuW(inner, MF_STRING, 7, W("item")));
  EXPECT_FALSE(AppendMenuW(top, MF_POPUP, reinterpret_cast<UINT_PTR>(top), W("self")));
  EXPECT_FALSE(AppendMenuW(inner, MF_POPUP, reinterpret_cast<UINT_PTR>(top), W("loop")));

  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_SUBMENU;
  info.hSubMenu = middle;
  // Item 0 of inner is the plain "item". Giving it middle as submenu would close the ring middle >
  // inner > middle, this time by changing an item instead of appending one.
  EXPECT_FALSE(SetMenuItemInfoW(inner, 0, TRUE, &info));
  // Leaves a handle that was a menu once and no longer is.
  ASSERT_TRUE(DestroyMenu(gone));
  info.hSubMenu = gone;
  EXPECT_FALSE(SetMenuItemInfoW(inner, 0, TRUE, &info));

  // A shared submenu is no loop.
  HMENU shared = CreateMenu();
  AppendMenuW(shared, MF_STRING, 8, W("shared"));
  EXPECT_TRUE(AppendMenuW(top, MF_POPUP, reinterpret_cast<UINT_PTR>(shared), W("a")));
  // The menu now hangs below both top and inner. Two paths lead to it, but none leads from it back
  // to a menu above.
  EXPECT_TRUE(AppendMenuW(inner, MF_POPUP, reinterpret_cast<UINT_PTR>(shared), W("b")));
  // MF_STRING is 0, the state of a plain enabled, unchecked item, so this shows that id 8 was
  // found; a missing id gives -1.
  EXPECT_EQ(GetMenuState(top, 8, MF_BYCOMMAND), static_cast<UINT>(MF_STRING));
  EXPECT_EQ(GetMenuState(top, 4242, MF_BYCOMMAND), static_cast<UINT>(-1));
  DestroyMenu(top);
}

TEST(Keyboard, EachThreadHasItsOwnKeyState) {
  BYTE saved[256];
  // The state belongs to the thread that runs the tests, so it is kept here and put back at the
  // end for those that follow.
  ASSERT_TRUE(GetKeyboardState(saved));
  BYTE keys[256] = {};
  // In a key's byte the high bit means down and the low bit means toggled on.
  keys[VK_SHIFT] = 0x80;
  keys[VK_CAPITAL] = 0x01;
  ASSERT_TRUE(SetKeyboardState(keys));
  // GetKeyState moves the down bit to the sign of its SHORT, so a held key reads as negative and a
  // key that is only toggled reads as 1.
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  EXPECT_EQ(GetKeyState(VK_CAPITAL), 1);
  EXPECT_EQ(GetKeyState(VK_CONTROL), 0);
  BYTE back[256] = {};
  EXPECT_TRUE(GetKeyboardState(back));
  EXPECT_EQ(back[VK_SHIFT] & 0x80, 0x80);
  // Starts negative, the value that means "down", so the check fails unless the thread really
  // stores an answer.
  SHORT other = -1;
  std::thread([&] { other = GetKeyState(VK_SHIFT); }).join();
  EXPECT_GE(other, 0);
  SetKeyboardState(saved);
}

TEST(Keyboard, TheLayoutGivesTheUnshiftedCharacter) {
  HKL layout = GetKeyboardLayout(0);
  // Virtual key codes of letters and digits equal their ASCII codes, and a letter maps to its
  // capital even though no shift is involved.
  EXPECT_EQ(MapVirtualKeyExW('A', MAPVK_VK_TO_CHAR, layout), static_cast<UINT>('A'));
  EXPECT_EQ(MapVirtualKeyExW('7', MAPVK_VK_TO_CHAR, layout), static_cast<UINT>('7'));
  // A function key produces no character, which is reported as 0.
  EXPECT_EQ(MapVirtualKeyExW(VK_F5, MAPVK_VK_TO_CHAR, layout), 0u);
  EXPECT_EQ(MapVirtualKeyExW(VK_SPACE, MAPVK_VK_TO_CHAR, layout), static_cast<UINT>(' '));
}

TEST(WindowPoints, MapBetweenWindowsAndTheScreen) {
  HWND parent = RecordingWindow::Create(nullptr, WS_POPUP, 300, 200);
  HWND child = RecordingWindow::Create(parent, WS_CHILD, 50, 50);
  ASSERT_TRUE(SetWindowPos(parent, nullptr, 100, 120, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE));
  // The child's position is relative to its parent: 100+30 and 120+40 put it at (130, 160) on the
  // screen.
  ASSERT_TRUE(SetWindowPos(child, nullptr, 30, 40, 50, 50, SWP_NOZORDER | SWP_NOACTIVATE));

  POINT points[2] = {{1, 2}, {-5, -6}};
  int offset = MapWindowPoints(child, parent, points, 2);
  // The result packs the x shift into the low word and the y shift into the high word; the cast to
  // short brings back the sign, which the second mapping needs for -130 and -160.
  EXPECT_EQ(static_cast<short>(LOWORD(offset)), 30);
  EXPECT_EQ(static_cast<short>(HIWORD(offset)), 40);
  // Each point moves by the child's offset (30, 40): (1, 2) becomes (31, 42) and (-5, -6) becomes
  // (25, 34).
  EXPECT_EQ(points[0].x, 31);
  EXPECT_EQ(points[0].y, 42);
  EXPECT_EQ(points[1].x, 25);
  EXPECT_EQ(points[1].y, 34);

  POINT screen = {0, 0};
  // A null window stands for the screen, so this direction subtracts the child's screen position.
  offset = MapWindowPoints(nullptr, child, &screen, 1);
  EXPECT_EQ(static_cast<short>(LOWORD(offset)), -130);
  EXPECT_EQ(static_cast<short>(HIWORD(offset)), -160);
  EXPECT_EQ(screen.x, -130);
  EXPECT_EQ(screen.y, -160);

  POINT client = {5, 5};
  // From parent to screen adds (100, 120), which takes (5, 5) to (105, 125).
  MapWindowPoints(parent, HWND_DESKTOP, &client, 1);
  EXPECT_EQ(client.x, 105);
  EXPECT_EQ(client.y, 125);
  DestroyWindow(parent);
}

}  // namespace
