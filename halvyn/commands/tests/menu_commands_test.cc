// ibUiInstallMenu and the host's menu choices, against the simulated host.
#include <cstring>

#include "command_fixture.h"
#include "installed_menu.h"

namespace command_test {
namespace {

// Installs menus through the command and plays the host's side through sim. The installed menu
// context is held outside the fixture and outlives a test, so TearDown resets it before the base
// class ends the session; otherwise the next test would start with a menu in place.
class MenuCommands : public CommandTest {
 protected:
  void TearDown() override {
    kst::cef::GetInstalledMenuContext().reset();
    CommandTest::TearDown();
  }
  // The description is the second argument; the first is an empty object.
  Reply Install(const std::string& description) {
    return Call("ibUiInstallMenu", Args({Json("{}"), Json(description)}));
  }
  // Gives 0 when no menu is installed or the command is unknown. Ids are looked up at the moment
  // of use, because a new install replaces the menu they belong to.
  static int CommandIdOf(const std::string& command) {
    auto menu = kst::cef::GetInstalledMenuContext();
    norvik::MenuItem* item = menu ? menu->FindByCommandName(command) : nullptr;
    return item ? item->GetOSCommandId() : 0;
  }
  // Keeps the notices of the menu group and joins the command name with its data, so choosing
  // "open" reads as "open {}". Notices from earlier choices in the same test stay in the list,
  // which is why later checks use back() or a count.
  std::vector<std::string> MenuNotices(CefRefPtr<TestView> view) {
    std::vector<std::string> out;
    for (auto& n : Notifications(view))
      if (n->GetString(0).ToString() == "notifierGroupMenu")
        out.push_back(n->GetString(2).ToString() + " " + JsonText(n->GetValue(3)));
    return out;
  }
};

// The entries are picked for the checks below. Shortcut modifiers 10 are 8 + 2, of which 2 is
// kept; "mixed" is read as checked state 2. The help flag stands on a nested submenu as well as on
// a top-level one, and the nested one comes first, so taking the first flag found would pick the
// wrong menu.
const char kMenu[] = R"({"id": "bar", "label": "Bar", "menu": [
  {"label": "File", "id": "file", "submenu": [
    {"label": "Open", "command": "open", "shortcut": {"keyCode": 65, "modifiers": 10}},
    {"type": "separator", "id": "sep"},
    {"label": "Close", "command": "close", "commandKind": 7, "enabled": false, "checked": "mixed",
     "shortcut": {"keyCode": 112}},
    {"label": "Deeper", "submenu": [{"label": "Nested help", "isOSHelpMenu": true, "submenu": []}]}]},
  {"label": "Help", "isOSHelpMenu": true, "submenu": [{"label": "About", "command": "about", "checked": 1}]}]})";

TEST_F(MenuCommands, DescriptionsAreCheckedBeforeAnythingIsInstalled) {
  // Missing keys and wrong JSON types mostly give 1, values of the right type that are refused
  // give 1000. checked takes an integer or a string: 3 and "ON" are unknown values, while true
  // fails as a type. An empty shortcut object is also 1000, by the key specification's own rule.
  struct Case {
    const char* description;
    int error;
    const char* message;
  } cases[] = {
      {R"({"id": "", "menu": []})", 1000, "Top level menu must have a valid identifier"},
      {R"({"menu": []})", 1, "key: id does not exist"},
      {R"({"id": "m"})", 1, "key: menu does not exist"},
      {R"({"id": "m", "menu": [{"label": "x", "command": "c"}]})", 1000,
       "Top level menu entry must be a submenu"},
      {R"({"id": "m", "menu": [{"type": "separator"}]})", 1000, "Top level menu entry must be a submenu"},
      {R"({"id": "m", "menu": [{"type": 3}]})", 1,
       "Attempt to extract key: type as: string actual type is: integer"},
      {R"({"id": "m", "menu": [{"label": "", "submenu": []}]})", 1000, "Missing label for submenu"},
      {R"({"id": "m", "menu": [{"label": "s", "submenu": {}}]})", 1,
       "Attempt to extract key: submenu as: list actual type is: dictionary"},
      {R"({"id": "m", "menu": [{"label": "s", "submenu": [{"label": "", "command": "c"}]}]})", 1000,
       "Missing label for menu item"},
      {R"({"id": "m", "menu": [{"label": "s", "submenu": [{"label": "i"}]}]})", 1,
       "key: command does not exist"},
      {R"({"id": "m", "menu": [{"label": "s", "submenu": [{"label": "i", "command": ""}]}]})", 1000,
       "Missing command for menu item"},
      {R"({"id": "m", "menu": [{"label": "s", "submenu": [{"label": "i", "command": "c", "commandKind": 11}]}]})",
       1000, "Unknown value for commandKind: 11"},
      {R"({"id": "m", "menu": [{"label": "s", "submenu": [{"label": "i", "command": "c", "checked": 3}]}]})",
       1000, "Unknown value for checked: 3"},
      {R"({"id": "m", "menu": [{"label": "s", "submenu": [{"label": "i", "command": "c", "checked": "ON"}]}]})",
       1000, "Unknown value for checked: ON"},
      {R"({"id": "m", "menu": [{"label": "s", "submenu": [{"label": "i", "command": "c", "checked": true}]}]})",
       1, "Attempt to extract key: checked as: string actual type is: boolean"},
      {R"({"id": "m", "menu": [{"label": "s", "submenu": [{"label": "i", "command": "c",
          "shortcut": {"keyChar": "a", "keyCode": 65}}]}]})",
       1000, "Both keyCode and keyChar was specified"},
      {R"({"id": "m", "menu": [{"label": "s", "submenu": [{"label": "i", "command": "c", "shortcut": {}}]}]})",
       1000, "Neither keyCode nor keyChar was specified"},
  };
  // Entry 3 of this suite is the host call an install goes through. The count must be the same
  // after the loop, which shows that a bad description is refused before the host is asked to
  // change anything.
  size_t installs = Count(kIBExternalUISuiteName, 3);
  for (auto& c : cases) {
    SCOPED_TRACE(c.description);
    Reply reply = Install(c.description);
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(reply.error, c.error);
    EXPECT_EQ(reply.message, c.message);
  }
  EXPECT_EQ(Count(kIBExternalUISuiteName, 3), installs);
  EXPECT_FALSE(kst::cef::GetInstalledMenuContext());
}

TEST_F(MenuCommands, AMenuIsInstalledWithItsShortcutsAndHelpMenu) {
  Reply reply = Install(kMenu);
  ASSERT_EQ(reply.error, 0) << reply.message;
  EXPECT_EQ(reply.ResultCount(), 0u);
  // Holds its own reference to the context, so the items found through it can be used in the rest
  // of the test, even after the removal further down.
  auto menu = kst::cef::GetInstalledMenuContext();
  ASSERT_TRUE(menu);
  EXPECT_EQ(sim::UI().menu, menu->GetOSMenu());
  ASSERT_EQ(menu->GetChildren().size(), 2u);
  auto help = menu->GetChildren()[1]->AsSubmenu();
  EXPECT_EQ(sim::UI().helpMenu, help->GetOSMenu());  // not the nested one
  auto file = menu->GetChildren()[0]->AsSubmenu();
  ASSERT_EQ(file->GetChildren().size(), 4u);
  EXPECT_STREQ(file->GetId(), "file");
  EXPECT_STREQ(file->GetChildren()[1]->GetId(), "sep");
  norvik::MenuItem* open = menu->FindByCommandName("open");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->GetLabel(), "Open\tCtrl+A");  // the host's label with the shortcut
  EXPECT_EQ(open->GetShortcut().modifiers, 2);
  EXPECT_EQ(open->GetShortcut().key, norvik::KeyboardValue("A"));
  norvik::MenuItem* close = menu->FindByCommandName("close");
  EXPECT_EQ(close->GetCommandKind(), 7);
  EXPECT_FALSE(close->IsEnabled());
  EXPECT_EQ(close->GetChecked(), 2);
  EXPECT_EQ(menu->FindByCommandName("about")->GetChecked(), 1);
  // The host's record of each shortcut the menu binds.
  ASSERT_EQ(sim::UI().menuShortcutCount, static_cast<int32_t>(sim::UI().menuShortcutRecords.size()));
  // Without these flags the loop would pass when the host held no record for one of the two
  // commands.
  bool sawOpen = false, sawClose = false;
  for (auto& record : sim::UI().menuShortcutRecords) {
    // A record is read as raw bytes: two characters at 0 and 2, the virtual key at 4, the
    // modifiers at 8 and the command id at 12. memcpy is used because the buffer is not an object
    // of a matching type. A letter fills both cases and leaves the virtual key 0; key 112 does the
    // reverse.
    uint16_t lower, upper, vkey;
    int32_t modifiers, id;
    std::memcpy(&lower, &record[0], 2);
    std::memcpy(&upper, &record[2], 2);
    std::memcpy(&vkey, &record[4], 2);
    std::memcpy(&modifiers, &record[8], 4);
    std::memcpy(&id, &record[12], 4);
    if (id == open->GetOSCommandId()) {
      sawOpen = true;
      EXPECT_EQ(lower, u'a');
      EXPECT_EQ(upper, u'A');
      EXPECT_EQ(vkey, 0);
      EXPECT_EQ(modifiers, 2);
    }
    if (id == close->GetOSCommandId()) {
      sawClose = true;
      EXPECT_EQ(vkey, 112);
      EXPECT_EQ(lower, 0);
    }
  }
  EXPECT_TRUE(sawOpen);
  EXPECT_TRUE(sawClose);

  // An empty description removes it.
  reply = Install("{}");
  EXPECT_EQ(reply.error, 0);
  EXPECT_EQ(sim::UI().menu, nullptr);
  EXPECT_EQ(sim::UI().helpMenu, nullptr);
  EXPECT_EQ(sim::UI().menuShortcutCount, 0);
  EXPECT_FALSE(kst::cef::GetInstalledMenuContext());
  // An id and an empty list: an empty bar.
  EXPECT_EQ(Install(R"({"id": "empty", "menu": []})").error, 0);
  // Unlike "{}", a description with an id and an empty list leaves a context installed, just
  // without children.
  ASSERT_TRUE(kst::cef::GetInstalledMenuContext());
  EXPECT_TRUE(kst::cef::GetInstalledMenuContext()->GetChildren().empty());
}

TEST_F(MenuCommands, AChoiceIsSentToEverySubscribedPanel) {
  // quiet never subscribes, while suspended subscribes first and is suspended afterwards. The two
  // together show that a subscription is needed and that it is not enough while the view is
  // suspended.
  CefRefPtr<TestView> other = AddView(), quiet = AddView(), suspended = AddView();
  for (auto view : {view_, other, suspended})
    ASSERT_EQ(Call("ksSetNotifier", Json(R"([{}, "notifierGroupMenu", true])")->GetList(), view).error, 0);
  suspended->Suspend(true);
  ASSERT_EQ(Install(kMenu).error, 0);
  ASSERT_TRUE(sim::ChooseMenuCommand(CommandIdOf("open")));
  EXPECT_EQ(MenuNotices(view_), std::vector<std::string>{"open {}"});
  EXPECT_EQ(MenuNotices(other), std::vector<std::string>{"open {}"});
  EXPECT_TRUE(MenuNotices(quiet).empty());
  EXPECT_TRUE(MenuNotices(suspended).empty());
  // An id the menu does not know does nothing.
  ASSERT_TRUE(sim::ChooseMenuCommand(4));
  // Still the one notice from "open": the unknown id added none, though the host was told the
  // choice succeeded.
  EXPECT_EQ(MenuNotices(view_).size(), 1u);

  // A second install, from another panel, replaces the menu for all.
  ASSERT_EQ(Call("ibUiInstallMenu", Args({Json("{}"), Json(R"({"id": "two", "menu": [{"label": "Edit",
      "submenu": [{"label": "Undo", "command": "undo"}]}]})")}),
                 other)
                .error,
            0);
  // The old command is gone although the second menu came from a different panel: there is one
  // installed menu for the session, and both subscribers hear its choices.
  EXPECT_FALSE(kst::cef::GetInstalledMenuContext()->FindByCommandName("open"));
  ASSERT_TRUE(sim::ChooseMenuCommand(CommandIdOf("undo")));
  EXPECT_EQ(MenuNotices(view_).back(), "undo {}");
  EXPECT_EQ(MenuNotices(other).back(), "undo {}");
  suspended->Suspend(false);
}

TEST_F(MenuCommands, AFailedInstallKeepsTheMenuTheHostShows) {
  ASSERT_EQ(Install(kMenu).error, 0);
  auto before = kst::cef::GetInstalledMenuContext();
  void* shown = sim::UI().menu;
  // Makes the host refuse the next install. Its -108 comes back to the caller as error 1100 with
  // the number in the text.
  sim::FailSlot(kIBExternalUISuiteName, 3, -108, 1);
  Reply reply = Install(
      R"({"id": "two", "menu": [{"label": "Edit", "submenu": [{"label": "Undo", "command": "undo"}]}]})");
  EXPECT_EQ(reply.error, 1100);
  EXPECT_EQ(reply.message, "KJError: -108");
  // The context may be swapped only after the host has accepted the new menu. Swapped earlier, the
  // host would go on showing the first menu while its choices were looked up in the second.
  EXPECT_EQ(kst::cef::GetInstalledMenuContext(), before);
  EXPECT_EQ(sim::UI().menu, shown);
  // Comparing pointers is not enough, so a choice from the kept menu is sent through to a
  // subscriber.
  ASSERT_EQ(Call("ksSetNotifier", Json(R"([{}, "notifierGroupMenu", true])")->GetList()).error, 0);
  ASSERT_TRUE(sim::ChooseMenuCommand(CommandIdOf("open")));
  EXPECT_EQ(MenuNotices(view_), std::vector<std::string>{"open {}"});
}

TEST_F(MenuCommands, ADeepMenuIsRefused) {
  size_t installs = Count(kIBExternalUISuiteName, 3);
  std::string deep = R"({"label": "leaf", "command": "c"})";
  // Builds from the inside out: each pass wraps the text so far in one more submenu, giving 600
  // levels round a single leaf. The refusal has its own code, 1050, and leaves the host uncalled.
  for (int i = 0; i < 600; ++i) deep = R"({"label": "s", "submenu": [)" + deep + "]}";
  Reply reply = Install(R"({"id": "deep", "menu": [)" + deep + "]}");
  EXPECT_EQ(reply.error, 1050);
  EXPECT_FALSE(kst::cef::GetInstalledMenuContext());
  EXPECT_EQ(Count(kIBExternalUISuiteName, 3), installs);
}

TEST_F(MenuCommands, TheHostsClassicUiShortcutSwitchesInsteadOfNotifying) {
  // The host binds its command 5999 to q with modifiers 2 and 8. The menu's "Q" with modifiers 2
  // still counts as the same shortcut, so neither letter case nor the 8 matters; "quit" adds shift
  // (1 + 2 = 3) and does not match.
  sim::UI().commandShortcuts.push_back({5999, u'q', 2 | 8});
  ASSERT_EQ(Call("ksSetNotifier", Json(R"([{}, "notifierGroupMenu", true])")->GetList()).error, 0);
  ASSERT_EQ(Install(R"({"id": "m", "menu": [{"label": "App", "submenu": [
      {"label": "Classic", "command": "classic", "shortcut": {"keyChar": "Q", "modifiers": 2}},
      {"label": "Quit", "command": "quit", "shortcut": {"keyChar": "q", "modifiers": 3}}]}]})")
                .error,
            0);
  sim::UI().modalTool = 1;
  ASSERT_TRUE(sim::ChooseMenuCommand(CommandIdOf("classic")));
  EXPECT_TRUE(MenuNotices(view_).empty());
  // The modal state is ended during the choice itself, with the cancel flag 0. The host's command
  // is looked for after the idle pass below.
  EXPECT_EQ(sim::UI().endModalToolCalls, 1);
  EXPECT_EQ(sim::UI().lastEndModalCancel, 0);
  sim::RunIdle();
  EXPECT_EQ(sim::UI().lastInvalidateMenus, 1);
  EXPECT_EQ(sim::UI().menuCommands, std::vector<int32_t>{5999});
  // Other modifiers: an ordinary choice.
  ASSERT_TRUE(sim::ChooseMenuCommand(CommandIdOf("quit")));
  EXPECT_EQ(MenuNotices(view_), std::vector<std::string>{"quit {}"});
  // A host that cannot end the modal state: nothing happens, the host sees no failure.
  sim::FailSlot(kIBExternalUISuiteName, 7, -108, 1);
  ASSERT_TRUE(sim::ChooseMenuCommand(CommandIdOf("classic")));
  sim::RunIdle();
  // Both counts stay at one, from the earlier 5999 and "quit": when ending the modal state fails,
  // the command is not queued and no notice is sent in its place.
  EXPECT_EQ(sim::UI().menuCommands.size(), 1u);
  EXPECT_EQ(MenuNotices(view_).size(), 1u);
}

}  // namespace
}  // namespace command_test
