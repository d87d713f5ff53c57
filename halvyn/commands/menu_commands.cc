// ibUiInstallMenu: a page's menu description built as a menu tree and handed to the host as the
// host window's menu bar, with its shortcuts and help menu; the host's menu choices go back to the
// pages as "notifierGroupMenu" notices.
#include <cstring>

#include "browser_view.h"
#include "cef_argument_list.h"
#include "command_input.h"
#include "command_table.h"
#include "conversion_error.h"
#include "error_codes.h"
#include "execution_context.h"
#include "host_callbacks.h"
#include "host_glue.h"
#include "host_session.h"
#include "host_ui.h"
#include "installed_menu.h"
#include "key_specification.h"
#include "norvik/menu.h"
#include "norvik/os_event.h"
#include "norvik/string_tokenizer.h"
#include "norvik/strings.h"
#include "plugin_state.h"

namespace kst::cef {

// Turns a page's menu description into a norvik::Submenu tree and hands its native menu, shortcut
// records and help menu to the host. CreateCommand parses the whole description first; Execute
// then installs the tree and stores it in the slot returned here, so a description that fails to
// parse leaves the current menu in place. When the host reports a choice, OnHostMenuCommand finds
// the command name through the same slot, and DispatchMenuCommand either switches to the classic
// interface or notifies the views. The reference is to the slot itself: copy the pointer before
// work that might install another menu.
std::shared_ptr<norvik::Submenu>& GetInstalledMenuContext() {
  // Never a static object: the host may still show the native menus while the process ends.
  struct InstalledTag;
  return PerPluginLife<InstalledTag, std::shared_ptr<norvik::Submenu>>();
}

namespace {

// The host's command that leaves the panel runtime for its classic interface.
constexpr int32_t kClassicUiCommand = 5999;

// Kept until the plug-in's shutdown: interned ids stay valid in every menu built in its life.
struct MenuIdPool {
  std::shared_ptr<norvik::StringTokenizer> tokenizer = norvik::StringTokenizer::Create();
};
norvik::StringTokenizer& GetMenuIdPool() { return *PerPluginLife<MenuIdPool, MenuIdPool>().tokenizer; }

// Returns null when the entry has no "id". The pointer comes from the pool and not from the local
// string, which is gone on return.
const char* InternedId(const CheckedCefDictionary& entry) {
  std::string id;
  if (!TryGetString(entry, "id", id)) return nullptr;
  return GetMenuIdPool().Intern(id.c_str());
}

// The 16-byte record the host takes for one shortcut.
struct HostShortcutRecord {
  uint8_t bytes[16] = {};
};

// Layout: lower-case unit at 0, upper-case unit at 2, virtual key at 4, modifiers at 8, command id
// at 12; bytes 6 and 7 stay zero. A key is given either as text or as a virtual key and the other
// fields stay 0: "s" yields 0x73, 0x53 and virtual key 0.
HostShortcutRecord MakeHostShortcutRecord(const norvik::MenuShortcut& shortcut, int32_t commandId) {
  HostShortcutRecord record;
  uint16_t lower = 0, upper = 0, virtualKey = 0;
  if (shortcut.key.GetKind() == norvik::KeyboardValue::utf8) {
    // The host field holds one UTF-16 unit, so just the first unit of the text is used, and empty
    // text gives 0.
    norvik::Utf16Buffer l = norvik::Utf8ToUtf16(shortcut.key.GetLowercaseUtf8());
    norvik::Utf16Buffer u = norvik::Utf8ToUtf16(shortcut.key.GetUppercaseUtf8());
    lower = static_cast<uint16_t>(l.empty() ? 0 : l[0]);
    upper = static_cast<uint16_t>(u.empty() ? 0 : u[0]);
  } else if (shortcut.key.GetKind() == norvik::KeyboardValue::virtualKey) {
    virtualKey = static_cast<uint16_t>(norvik::VirtualKeyForKeyCode(shortcut.key.GetVirtualKey()));
  }
  int32_t modifiers = ToWireModifiers(shortcut.modifiers);
  // Copied byte by byte at fixed offsets, so the record depends on neither the alignment of the
  // array nor the padding of a struct.
  std::memcpy(record.bytes, &lower, 2);
  std::memcpy(record.bytes + 2, &upper, 2);
  std::memcpy(record.bytes + 4, &virtualKey, 2);
  std::memcpy(record.bytes + 8, &modifiers, 4);
  std::memcpy(record.bytes + 12, &commandId, 4);
  return record;
}

// The label with the host's text for the shortcut, or the label as it was.
std::string FormatShortcutLabel(const std::string& label, const norvik::MenuShortcut& shortcut) {
  // The command id is 0 because the item does not exist yet; only the key and the modifiers matter
  // for the text.
  HostShortcutRecord record = MakeHostShortcutRecord(shortcut, 0);
  ib::HostStringHolder in, out;
  std::string result = label;
  // The shortcut text is decoration: if a conversion or the host call fails, the menu is still
  // built with the plain label.
  try {
    in.handle = ib::Utf8ToHostUnicodeString(label);
    if (ExternalUI().GetShortcutLabel(record.bytes, in.handle, &out.handle) == 0 && out.handle)
      result = ib::HostUnicodeStringToUtf8(out.handle);
  } catch (...) {
    result = label;
  }
  // Reached after success and failure alike, since the catch above lets nothing through. Both
  // strings are released here, whichever of them was filled.
  ib::ReleaseHostStringNoThrow(in);
  ib::ReleaseHostStringNoThrow(out);
  return result;
}

// Declared ahead because it and ParseSubmenu call each other.
void AppendMenuEntries(const CheckedCefList& list, norvik::Submenu& submenu, bool topLevel, int depth);

// Builds one item and throws on the first bad value, which abandons the whole menu. "label" and
// "command" are required; other keys left out keep the defaults of MenuItem.
std::shared_ptr<norvik::MenuItem> ParseMenuItem(const CheckedCefDictionary& entry) {
  std::string label = GetUtf8String(entry, "label");
  if (label.empty()) ThrowError("Missing label for menu item", kErrorIncorrectArguments);
  norvik::MenuShortcut shortcut;
  CheckedCefDictionary shortcutSpec;
  bool hasShortcut = TryGetDictionary(entry, "shortcut", shortcutSpec);
  if (hasShortcut) {
    shortcut.key = ParseKeySpecification(shortcutSpec);
    int32_t modifiers = 0;
    // The same conversion is applied again when the shortcut goes into a host record and when one
    // is read back in DispatchMenuCommand.
    if (TryGetInt(shortcutSpec, "modifiers", modifiers)) shortcut.modifiers = ToWireModifiers(modifiers);
    // Done before the item is created, so that the item starts out with its final text.
    label = FormatShortcutLabel(label, shortcut);
  }
  std::shared_ptr<norvik::MenuItem> item = norvik::MenuItem::Create(InternedId(entry), label);
  std::string command = GetUtf8String(entry, "command");
  if (command.empty()) ThrowError("Missing command for menu item", kErrorIncorrectArguments);
  item->SetCommandName(command);
  int32_t kind = 0;
  if (TryGetInt(entry, "commandKind", kind)) {
    if (kind < 0 || kind > 10)
      ThrowError("Unknown value for commandKind: " + std::to_string(kind), kErrorIncorrectArguments);
    item->SetCommandKind(kind);
  }
  bool enabled = true;
  if (TryGetBool(entry, "enabled", enabled)) item->SetEnabled(enabled);
  if (entry.HasKey("checked")) {
    // Two forms are accepted: the numbers 0, 1 and 2, or the texts "off", "on" and "mixed", which
    // map to them in that order. Anything that is not an integer goes to the text read.
    if (entry.Get()->GetType("checked") == VTYPE_INT) {
      int32_t checked = entry.GetInt("checked");
      if (checked < 0 || checked > 2)
        ThrowError("Unknown value for checked: " + std::to_string(checked), kErrorIncorrectArguments);
      item->SetChecked(checked);
    } else {
      std::string checked = GetUtf8String(entry, "checked");
      if (checked == "off")
        item->SetChecked(0);
      else if (checked == "on")
        item->SetChecked(1);
      else if (checked == "mixed")
        item->SetChecked(2);
      else
        ThrowError("Unknown value for checked: " + checked, kErrorIncorrectArguments);
    }
  }
  if (hasShortcut) item->SetShortcut(shortcut);
  return item;
}

std::shared_ptr<norvik::Separator> ParseMenuSeparator(const CheckedCefDictionary& entry) {
  return norvik::Separator::Create(InternedId(entry));
}

std::shared_ptr<norvik::Submenu> ParseSubmenu(const CheckedCefDictionary& entry, int depth) {
  std::string label = GetUtf8String(entry, "label");
  if (label.empty()) ThrowError("Missing label for submenu", kErrorIncorrectArguments);
  std::shared_ptr<norvik::Submenu> submenu = norvik::Submenu::Create(InternedId(entry), label);
  bool flag = true;
  if (TryGetBool(entry, "enabled", flag)) submenu->SetEnabled(flag);
  // Reset, because flag may still hold the value of "enabled".
  flag = false;
  if (TryGetBool(entry, "isOSHelpMenu", flag) && flag) submenu->SetOSHelpMenu(true);
  // The depth grows here and nowhere else: the bar's entries are read at 1, those of a menu in it
  // at 2, those of a menu inside that at 3.
  AppendMenuEntries(entry.GetList("submenu"), *submenu, false, depth + 1);
  return submenu;
}

void AppendMenuEntries(const CheckedCefList& list, norvik::Submenu& submenu, bool topLevel, int depth) {
  // A page's description is untrusted: nesting is bounded as in every value conversion.
  norvik::cef::CheckConversionDepth(depth);
  for (size_t i = 0; i < list.Get()->GetSize(); ++i) {
    CheckedCefDictionary entry = list.GetDictionary(i);
    std::string type;
    // "submenu" decides before "type" is looked at, so an entry with both is a submenu.
    if (entry.HasKey("submenu")) {
      submenu.Append(ParseSubmenu(entry, depth));
      continue;
    }
    bool separator = TryGetString(entry, "type", type) && type == "separator";
    // Submenus have already been handled above, so at the top level an item and a separator are
    // both refused.
    if (topLevel) ThrowError("Top level menu entry must be a submenu", kErrorIncorrectArguments);
    if (separator)
      submenu.Append(ParseMenuSeparator(entry));
    else
      submenu.Append(ParseMenuItem(entry));
  }
}

// The bar needs an "id" but may go without a label, the reverse of the submenus below it, where
// the label is required and the id is optional.
std::shared_ptr<norvik::Submenu> ParseMenuDescription(const CheckedCefDictionary& description) {
  std::string id = GetUtf8String(description, "id");
  if (id.empty()) ThrowError("Top level menu must have a valid identifier", kErrorIncorrectArguments);
  std::string label;
  TryGetString(description, "label", label);
  std::shared_ptr<norvik::Submenu> bar = norvik::Submenu::Create(GetMenuIdPool().Intern(id.c_str()), label);
  AppendMenuEntries(description.GetList("menu"), *bar, true, 1);
  return bar;
}

void RunSwitchToClassicUi() {
  // The queued commands are processed before the menu command is performed, and an error there
  // skips it.
  IBErr error = ExternalUI().ProcessQueuedCommands(1);
  int32_t performed = 0;
  if (error == 0) error = ExternalUI().PerformMenuCommand(kClassicUiCommand, 1, &performed);
  // The host can return 0 without having carried out the command, so performed is tested as well.
  if (error != 0 || performed == 0) ThrowError("Cannot switch to 'classic' imbrast UI", kErrorUnknown);
}

void SwitchToClassicUi() {
  // The modal tool is ended at once, and a failure stops the switch. The menu command itself is
  // left to an idle task, because this code runs inside the host's own menu callback.
  if (ExternalUI().EndModalTool(0) != 0) ThrowError("Cannot switch to 'classic' imbrast UI", kErrorUnknown);
  PostIdleTask(RunSwitchToClassicUi);
}

// The command name travels as the notice's type argument, with an undefined error and an empty
// information dictionary. The constant true matches what DispatchMenuCommand returns for a view it
// skips, so both count alike in the walk over the views.
bool NotifyMenuCommand(BrowserView& view, const std::string& command) {
  CefRefPtr<CefValue> error = CefValue::Create();
  error->SetDictionary(MakeUndefinedValue());
  CefRefPtr<CefValue> information = CefValue::Create();
  information->SetDictionary(CefDictionaryValue::Create());
  view.SendNotification("notifierGroupMenu", command, error, information, true);
  return true;
}

void DispatchMenuCommand(const std::string& command) {
  uint8_t record[16] = {};
  int32_t found = 0;
  if (ExternalUI().GetCommandShortcut(kClassicUiCommand, record, &found) == 0 && found) {
    // The item that carries the host's own shortcut for leaving the panel runtime does just that.
    uint16_t unit = 0;
    int32_t modifiers = 0;
    // Offsets 0 and 8 are the lower-case unit and the modifiers, as laid out in
    // MakeHostShortcutRecord.
    std::memcpy(&unit, record, 2);
    std::memcpy(&modifiers, record + 8, 4);
    norvik::MenuShortcut hostShortcut;
    const WCHAR text[1] = {static_cast<WCHAR>(unit)};
    hostShortcut.key = norvik::KeyboardValue(norvik::Utf16ToUtf8(text, 1));
    hostShortcut.modifiers = ToWireModifiers(modifiers);
    // The copy keeps the tree alive while the raw item pointer from it is in use.
    std::shared_ptr<norvik::Submenu> menu = GetInstalledMenuContext();
    norvik::MenuItem* item = menu ? menu->FindByCommandName(command) : nullptr;
    // Both parts must agree: the same key with other modifiers is an ordinary command and goes to
    // the pages.
    if (item && item->GetShortcut().modifiers == hostShortcut.modifiers &&
        item->GetShortcut().key == hostShortcut.key) {
      SwitchToClassicUi();
      return;
    }
  }
  std::shared_ptr<HostSession> session = GetCurrentSession();
  // With no active session the choice is dropped without an error.
  if (!session || !session->IsActive()) return;
  session->ForEachBrowserView([&](BrowserView& view) {
    // Closed and suspended views get no notice, and none is kept for them here.
    if (view.IsClosed() || view.GetSuspendCount() > 0) return true;
    return NotifyMenuCommand(view, command);
  });
}

// Called by the host through a plain pointer, so no exception may leave it. The ids it receives
// belong to the installed tree; one without a command name is ignored.
void OnHostMenuCommand(int32_t commandId) {
  try {
    std::shared_ptr<norvik::Submenu> menu = GetInstalledMenuContext();
    if (!menu) return;
    std::string command = menu->GetCommandNameForId(commandId);
    if (command.empty()) return;
    DispatchMenuCommand(command);
  } catch (...) {
  }
}

class InstallMenu : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    explicit Command(std::shared_ptr<norvik::Submenu> bar)
        : cef::Command(kSynchronous), menu(std::move(bar)) {}
    // A null menu goes the same way with null handles and no records, which removes the page's
    // menu from the host and empties the slot.
    void Execute(BrowserView&, CefArgumentList&) override {
      HMENU native = menu ? menu->GetOSMenu() : nullptr;
      std::vector<HostShortcutRecord> records;
      if (const auto* bindings = menu ? menu->GetShortcutBindings() : nullptr)
        for (const auto& binding : *bindings)
          records.push_back(MakeHostShortcutRecord({binding.modifiers, binding.key}, binding.id));
      std::shared_ptr<norvik::Submenu> help = menu ? menu->FindOSHelpSubmenu() : nullptr;
      HMENU helpMenu = help ? help->GetOSMenu() : nullptr;
      // The record pointer refers to a local vector and is valid just until Execute returns.
      InstallHostMenu(native, reinterpret_cast<void*>(&OnHostMenuCommand),
                      records.empty() ? nullptr : records.data(), static_cast<int32_t>(records.size()),
                      helpMenu);
      // Only a menu the host took replaces the one it shows; the old one lives until here.
      GetInstalledMenuContext() = menu;
    }
    std::shared_ptr<norvik::Submenu> menu;
  };

  std::string GetName() override { return "ibUiInstallMenu"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    static const int kTypes[] = {VTYPE_DICTIONARY, VTYPE_DICTIONARY};
    CheckArgumentTypes(arguments, kTypes, 2);
    CheckedCefDictionary description = arguments.GetDictionary(1);
    // An empty second dictionary is the request to remove the menu. It is tested before parsing,
    // which would refuse it for its missing id.
    if (description.Get()->GetSize() == 0) return std::make_shared<Command>(nullptr);
    return std::make_shared<Command>(ParseMenuDescription(description));
  }
};

}  // namespace

std::shared_ptr<ExtensionManager::RequestHandler> MakeInstallMenuHandler() {
  return MakeHandler<InstallMenu>();
}

}  // namespace kst::cef
