// Keyboard focus and input on behalf of a panel: osKeyboardFocusAcquire, osKeyboardFocusRelease,
// osKeyboardFocusIsActive, osKeyboardFocusHasChanged, osPostEvent, osResetCursor and osSetTooltip.
// Whatever acts on the keyboard, the cursor or the tooltip does so only while this thread's window is
// in front, so that a page cannot reach into another application.
#include <windows.h>

#include <cmath>
#include <vector>

#include "browser_view.h"
#include "cef_argument_list.h"
#include "command_input.h"
#include "command_table.h"
#include "error_codes.h"
#include "execution_context.h"
#include "norvik/os_event.h"
#include "norvik/tooltip_manager.h"
#include "system_commands.h"

namespace kst::cef {
namespace {

// The plug-in's mark on input it made itself; its input filters compare GetMessageExtraInfo with it.
constexpr ULONG_PTR kSynthesizedInputMark = 0x6B737420;

bool ForegroundIsOurs() {
  // GetForegroundWindow can return null, for instance while activation passes between windows, and
  // that counts as not ours. The test is by thread, not by process: a window owned by another
  // thread of the same process fails it too.
  HWND foreground = GetForegroundWindow();
  return foreground && GetWindowThreadProcessId(foreground, nullptr) == GetCurrentThreadId();
}

// Handlers whose one argument is a dictionary they do not read.
template <typename CommandType>
std::shared_ptr<CommandType> CheckOptions(const CefArgumentList& arguments) {
  // The check comes before the allocation, so an argument list it refuses yields no command. The
  // result keeps its concrete type, so a caller such as KeyboardFocusHasChanged can still fill in
  // fields.
  CheckSoleDictionaryArgument(arguments);
  return std::make_shared<CommandType>();
}

// The handler holds no state of a request: CreateCommand checks the arguments and returns a fresh
// command, and Execute later acts on the view. The handlers below keep the same split, so bad
// input is refused before anything has changed.
class KeyboardFocusAcquire : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView& view, CefArgumentList&) override {
      // With another window in front the request does nothing and reports no error; a page that
      // must know the outcome can ask osKeyboardFocusIsActive.
      if (ForegroundIsOurs()) view.SetFocus(0);
    }
  };
  std::string GetName() override { return "osKeyboardFocusAcquire"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    return CheckOptions<Command>(arguments);
  }
};

class KeyboardFocusRelease : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    // Code 2 asks the host to take the keyboard focus back from the panel.
    void Execute(BrowserView& view, CefArgumentList&) override { view.CallHostViewHook(2, 0, 0); }
  };
  std::string GetName() override { return "osKeyboardFocusRelease"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    return CheckOptions<Command>(arguments);
  }
};

class KeyboardFocusIsActive : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView& view, CefArgumentList& results) override {
      // The answer goes into slot 0 of the results and reflects the focus at execution, not at the
      // time the request was read.
      results.SetBool(0, view.HasFocus());
    }
  };
  std::string GetName() override { return "osKeyboardFocusIsActive"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    return CheckOptions<Command>(arguments);
  }
};

// Here the news travels from the page to the view: the page reports what its own focus is on, and
// the view stores it. No keyboard focus moves.
class KeyboardFocusHasChanged : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView& view, CefArgumentList&) override { view.SetKeyboardFocusState(state); }
    // CreateCommand fills this in before it hands the command out; Execute passes it on without
    // looking at it.
    KeyboardFocusState state;
  };
  std::string GetName() override { return "osKeyboardFocusHasChanged"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    auto command = CheckOptions<Command>(arguments);
    CheckedCefDictionary options = arguments.GetDictionary(0);
    command->state.isFocused = options.GetBool("isFocused");
    command->state.isEditable = options.GetBool("isEditable");
    return command;
  }
};

// ---- osPostEvent ----

constexpr int32_t kShift = 1, kControl = 2, kAlt = 4;

// One request name covers two commands. A mouse press is synthesized inside the view, while a key
// goes through the system's input queue with SendInput, which is why the two carry different data
// and execute differently.
class PostEvent : public ExtensionManager::RequestHandler {
 public:
  class PointerCommand : public cef::Command {
   public:
    PointerCommand() : cef::Command(kSynchronous) {}
    void Execute(BrowserView& view, CefArgumentList&) override {
      // MOUSEEVENTF_LEFTDOWN and KEYEVENTF_KEYUP are both 2 in the Windows headers, so this value
      // alone cannot tell a press from a key release. The choice by eventKind in CreateCommand
      // keeps them apart.
      if (norvik::SendInputFlagsForKind(eventKind) != MOUSEEVENTF_LEFTDOWN) return;
      // Cleared first, so that the press does not meet an activation that is still pending.
      view.ClearPendingActivation();
      view.SynthesizeMouseDown(location, static_cast<uint32_t>(modifiers));
    }
    int32_t eventKind = 0;
    int32_t modifiers = 0;
    norvik::Point<double> location;
  };

  // Execute relies on ReadKeyboardEvent having refused key codes without a virtual key; it looks
  // the code up again but does not test the result.
  class KeyboardCommand : public cef::Command {
   public:
    KeyboardCommand() : cef::Command(kSynchronous) {}
    void Execute(BrowserView&, CefArgumentList&) override;
    int32_t eventKind = 0;
    int32_t modifiers = 0;
    int32_t keyCode = 0;
  };

  std::string GetName() override { return "osPostEvent"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    static const int kTypes[] = {VTYPE_DICTIONARY, VTYPE_DICTIONARY};
    // Both arguments must be dictionaries, but only the first is read.
    CheckArgumentTypes(arguments, kTypes, 2);
    CheckedCefDictionary event = arguments.GetDictionary(0);
    // Read before the rest because the kind decides which other keys are needed: "location" for a
    // press, "keyCode" for a key.
    int32_t kind = event.GetInt("eventKind");
    if (kind == norvik::OSEvent::leftMouseDown) return ReadPointerEvent(event);
    if (kind == norvik::OSEvent::keyDown || kind == norvik::OSEvent::keyUp) return ReadKeyboardEvent(event);
    ThrowError("Invalid value for 'eventKind': " + std::to_string(kind), kErrorIncorrectArguments);
  }

 private:
  static std::shared_ptr<PointerCommand> ReadPointerEvent(const CheckedCefDictionary& event);
  static std::shared_ptr<KeyboardCommand> ReadKeyboardEvent(const CheckedCefDictionary& event);
};

double ReadPointCoordinate(const CheckedCefList& list, size_t index, const char* which) {
  // A number may be stored as either type, such as 10 or 10.5, so both are accepted. Text, null
  // and other types are refused before GetDouble is called.
  CefValueType type = list.GetType(index);
  if (type != VTYPE_INT && type != VTYPE_DOUBLE)
    ThrowError(std::string("Point list did not have a number as its ") + which + " value",
               kErrorIncorrectArguments);
  // NaN compares false with every limit, so the finite test has to stand beside the range test.
  // 32767 passes and 32768 does not; 40000 cut to 16 bits would read as -25536.
  double value = list.GetDouble(index);
  // The window's coordinates are 16-bit: anything beyond would wrap into another place on the screen.
  if (!std::isfinite(value) || std::fabs(value) > 32767)
    ThrowError(std::string("Point list had an out of range ") + which + " value", kErrorIncorrectArguments);
  return value;
}

std::shared_ptr<PostEvent::PointerCommand> PostEvent::ReadPointerEvent(const CheckedCefDictionary& event) {
  auto command = std::make_shared<PointerCommand>();
  command->eventKind = event.GetInt("eventKind");
  // The type is taken from the underlying value, so that a missing key and a wrong type end in the
  // same message.
  if (!event.HasKey("location") || event.Get()->GetType("location") != VTYPE_LIST)
    ThrowError("Missing key or invalid type for: location", kErrorIncorrectArguments);
  CheckedCefList location = event.GetList("location");
  if (location.Get()->GetSize() != 2)
    ThrowError("Point list did not have 2 values", kErrorIncorrectArguments);
  command->location.x = ReadPointCoordinate(location, 0, "first");
  command->location.y = ReadPointCoordinate(location, 1, "second");
  // Optional: without it the command keeps 0, no modifiers.
  TryGetInt(event, "modifiers", command->modifiers);
  return command;
}

std::shared_ptr<PostEvent::KeyboardCommand> PostEvent::ReadKeyboardEvent(const CheckedCefDictionary& event) {
  auto command = std::make_shared<KeyboardCommand>();
  command->eventKind = event.GetInt("eventKind");
  command->keyCode = event.GetInt("keyCode");
  // A code outside the key table would be sent as virtual key 0.
  if (norvik::VirtualKeyForKeyCode(command->keyCode) == 0)
    ThrowError("Invalid value for 'keyCode': " + std::to_string(command->keyCode), kErrorIncorrectArguments);
  TryGetInt(event, "modifiers", command->modifiers);
  return command;
}

// Without KEYEVENTF_SCANCODE the system goes by wVk; the scan code is filled in for receivers that
// look at it. A time of 0 lets the system supply the time stamp.
INPUT MakeKeyboardInput(int virtualKey, DWORD flags) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = static_cast<WORD>(virtualKey);
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(static_cast<UINT>(virtualKey), MAPVK_VK_TO_VSC));
  input.ki.dwFlags = flags;
  input.ki.time = 0;
  input.ki.dwExtraInfo = kSynthesizedInputMark;
  return input;
}

struct Modifier {
  int32_t bit;
  int virtualKey;
};
constexpr Modifier kModifiers[] = {{kShift, VK_SHIFT}, {kControl, VK_CONTROL}, {kAlt, VK_MENU}};

// One record per listed modifier: down when its bit is set in state, up otherwise.
void AppendModifierInputs(std::vector<INPUT>& inputs, const std::vector<Modifier>& which, int32_t state) {
  // Record i belongs to which[i], with none skipped. The recovery in KeyboardCommand::Execute
  // computes positions from this order.
  for (const Modifier& m : which)
    inputs.push_back(MakeKeyboardInput(m.virtualKey, (state & m.bit) ? 0 : KEYEVENTF_KEYUP));
}

void PostEvent::KeyboardCommand::Execute(BrowserView&, CefArgumentList&) {
  // Keys go to whichever window is in front: only while it is this thread's.
  if (!ForegroundIsOurs()) return;
  // Only a plain key down (0) or key up passes; other flags would mean something else in a
  // keyboard record.
  DWORD flags = norvik::SendInputFlagsForKind(eventKind);
  if (flags != 0 && flags != KEYEVENTF_KEYUP) return;
  // Other bits are dropped here, so wanted and current hold the same three bits and can be
  // compared one by one.
  int32_t wanted = modifiers & (kShift | kControl | kAlt);
  int32_t current = 0;
  // The high bit says the key is down right now. The low bit has another meaning and must be
  // masked off.
  for (const Modifier& m : kModifiers)
    if (GetAsyncKeyState(m.virtualKey) & 0x8000) current |= m.bit;
  // A modifier that is already as wanted gets no record, so a Shift the user holds is not released
  // by an event that wants Shift.
  std::vector<Modifier> changed;
  for (const Modifier& m : kModifiers)
    if ((wanted & m.bit) != (current & m.bit)) changed.push_back(m);

  // The order is change, key, restore. With Shift wanted and Control held, changed is {Shift,
  // Control} and the five records are Shift down, Control up, the key, Shift up, Control down.
  std::vector<INPUT> inputs;
  AppendModifierInputs(inputs, changed, wanted);
  inputs.push_back(MakeKeyboardInput(norvik::VirtualKeyForKeyCode(keyCode), flags));
  AppendModifierInputs(inputs, changed, current);
  // One call for the whole batch: SendInput keeps other input from falling between its records, so
  // the user's own typing cannot land under the temporary modifiers.
  UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  if (sent == inputs.size()) return;

  // A short insertion must not leave a modifier changed: put back each one whose change went in and
  // whose restoring record did not.
  std::vector<INPUT> restore;
  // The restoring record of changed[i] sits after all changes and the key. With two changes those
  // are at 3 and 4: sent = 1 restores the first only, sent = 3 both, and sent = 4 just the second,
  // as record 3 already went in.
  for (size_t i = 0; i < changed.size(); ++i) {
    size_t restoreAt = changed.size() + 1 + i;
    if (i < sent && restoreAt >= sent) restore.push_back(inputs[restoreAt]);
  }
  // The result of this second call is not read; the error below reports the counts of the first.
  if (!restore.empty()) SendInput(static_cast<UINT>(restore.size()), restore.data(), sizeof(INPUT));
  ThrowError(
      "SendInput inserted " + std::to_string(sent) + " of " + std::to_string(inputs.size()) + " events",
      kErrorUnknown);
}

class ResetCursor : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView&, CefArgumentList&) override {
      if (ForegroundIsOurs()) PostMouseMoveAtCursor();
    }
    // A move at the cursor's place makes the window under it set its cursor again.
    static void PostMouseMoveAtCursor() {
      POINT point{};
      GetPhysicalCursorPos(&point);
      // The casts to WORD keep a negative coordinate, as on a monitor left of the primary one,
      // inside its own half: x = -5 becomes 0xFFFB and leaves the y half untouched.
      LPARAM position = static_cast<LPARAM>(static_cast<WORD>(point.x) |
                                            (static_cast<DWORD>(static_cast<WORD>(point.y)) << 16));
      PostMessageW(nullptr, WM_MOUSEMOVE, 0, position);
    }
  };
  std::string GetName() override { return "osResetCursor"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    return CheckOptions<Command>(arguments);
  }
};

class SetTooltip : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView&, CefArgumentList&) override {
      if (!ForegroundIsOurs()) return;
      norvik::TooltipManager& tooltips = norvik::TooltipManager::Get();
      // An empty label and a missing one look the same here, so a page hides the tooltip with
      // either.
      if (label.empty()) {
        tooltips.Hide(true);
      } else {
        POINT point{};
        GetPhysicalCursorPos(&point);
        // The tooltip is placed where the cursor is at execution, in physical pixels; the page has
        // no say in the position.
        tooltips.ShowTooltip(label, norvik::Point<int>(point.x, point.y));
      }
    }
    std::string label;
  };
  std::string GetName() override { return "osSetTooltip"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    auto command = CheckOptions<Command>(arguments);
    TryGetString(arguments.GetDictionary(0), "label", command->label);
    return command;
  }
};

}  // namespace

// The handler classes are local to this file's unnamed namespace, so these factories are the way
// to reach them from outside.
SystemHandler MakeKeyboardFocusAcquireHandler() { return MakeHandler<KeyboardFocusAcquire>(); }
SystemHandler MakeKeyboardFocusReleaseHandler() { return MakeHandler<KeyboardFocusRelease>(); }
SystemHandler MakeKeyboardFocusIsActiveHandler() { return MakeHandler<KeyboardFocusIsActive>(); }
SystemHandler MakeKeyboardFocusHasChangedHandler() { return MakeHandler<KeyboardFocusHasChanged>(); }
SystemHandler MakePostEventHandler() { return MakeHandler<PostEvent>(); }
SystemHandler MakeResetCursorHandler() { return MakeHandler<ResetCursor>(); }
SystemHandler MakeSetTooltipHandler() { return MakeHandler<SetTooltip>(); }

}  // namespace kst::cef
