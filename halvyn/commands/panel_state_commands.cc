// The host-descriptor group's small per-panel state: preferences the host keeps per panel, the
// tooltip delays and usage logging.
#include <cmath>

#include "browser_view.h"
#include "cef_argument_list.h"
#include "command_input.h"
#include "command_table.h"
#include "error_codes.h"
#include "execution_context.h"
#include "host_glue.h"
#include "host_ui.h"
#include "norvik/tooltip_manager.h"

namespace kst::cef {
namespace {

// Reading is split in two: the request only has its argument checked, and the host is asked when
// the command runs, for the panel of the view it runs in.
class ReadPreferences : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    // Reading may go on while the host is modal. WritePreferences does not override this and keeps
    // the base class's answer.
    bool CanExecuteWhileModal() override { return true; }
    void Execute(BrowserView& view, CefArgumentList& results) override {
      IBDescriptor out = nullptr;
      IBErr error = ExternalUI().GetPanelPreferences(kIBClassNull, view.GetPanelId(), &out);
      // The handle is wrapped before the error is looked at, because FormatPlayError takes the
      // descriptor as well as the code to build the message text.
      ib::ActionDescriptorFacade preferences = ib::ActionDescriptorFacade::FromHandle(out);
      if (error != 0) {
        std::string text;
        ib::FormatPlayError(error, preferences, text);
        ThrowError("Read preferences failed with error: " + std::to_string(error) + " " + text, kErrorHost);
      }
      // Reached only when the host returned 0, so a failed read never hands the page a partial
      // descriptor as its result.
      results.SetDictionary(0, ib::SerializeDescriptor(preferences));
    }
  };

  std::string GetName() override { return "ibReadPreferences"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    CheckSoleDictionaryArgument(arguments);
    return std::make_shared<Command>();
  }
};

// The descriptor is converted while the request is handled and carried by the command. An
// exception from the conversion therefore surfaces before there is a command, and the host's
// stored preferences are not touched.
class WritePreferences : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView& view, CefArgumentList&) override {
      // The panel id comes from the view the command runs in, not from the page's arguments, so a
      // page cannot name another panel.
      CheckHostResult(ExternalUI().SetPanelPreferences(kIBClassNull, view.GetPanelId(), preferences.Get()),
                      "Write preferences");
    }
    ib::ActionDescriptorFacade preferences;
  };

  std::string GetName() override { return "ibWritePreferences"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    static const int kTypes[] = {VTYPE_DICTIONARY, VTYPE_DICTIONARY};
    // Two dictionaries are required, but only the first holds preferences; the second is checked
    // for its type and not read.
    CheckArgumentTypes(arguments, kTypes, 2);
    auto command = std::make_shared<Command>();
    command->preferences = ib::DeserializeDescriptor(arguments.GetDictionary(0).Get());
    return command;
  }
};

// The tooltip delay a property name addresses, -1 for any other name.
int TooltipDelayKind(const std::string& name) {
  // The position in this array is the kind handed to TooltipManager, so the order must agree with
  // the manager's own numbering: "ui.tooltip.delay.hotToCold" gives 2. Reordering the names would
  // silently address the wrong delay.
  static const char* const kNames[] = {"ui.tooltip.delay.coldToHot", "ui.tooltip.delay.hotToHot",
                                       "ui.tooltip.delay.hotToCold", "ui.tooltip.delay.autoHide"};
  // The bound is written out separately from the array, so a fifth name would also need a new
  // bound here to be found.
  for (int kind = 0; kind < 4; ++kind)
    if (name == kNames[kind]) return kind;
  return -1;
}

// The name is only stored when the request arrives and is resolved when the command runs, so an
// unknown property is reported at execution. SetPropertyValue reports it while the request is
// handled.
class GetPropertyValue : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView&, CefArgumentList& results) override {
      int kind = TooltipDelayKind(name);
      if (kind < 0)
        ThrowError("GetPropertyValue invked with unknown property: " + name, kErrorIncorrectArguments);
      // The delay is read at execution time, so the page sees the value current at that moment,
      // not the one at the time of its request.
      results.SetDouble(0, norvik::TooltipManager::Get().GetDelay(kind));
    }
    std::string name;
  };

  std::string GetName() override { return "ksGetPropertyValue"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    static const int kTypes[] = {VTYPE_STRING, VTYPE_DICTIONARY};
    CheckArgumentTypes(arguments, kTypes, 2);
    auto command = std::make_shared<Command>();
    command->name = arguments.GetString(0).ToString();
    return command;
  }
};

// The longest delay the tooltip timer can count, in seconds (its elapse is 31-bit milliseconds).
constexpr double kMaxTooltipDelaySeconds = 0x7FFFFFFF / 1000.0;

// The new delay takes effect inside CreateCommand, before the returned command runs. That command
// is a plain base-class object that carries neither the name nor the value. The delay belongs to
// the shared TooltipManager, so it is not tied to the view that asked.
class SetPropertyValue : public ExtensionManager::RequestHandler {
 public:
  std::string GetName() override { return "ksSetPropertyValue"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    static const int kTypes[] = {VTYPE_STRING, VTYPE_INVALID, VTYPE_DICTIONARY};
    CheckArgumentTypes(arguments, kTypes, 3);
    std::string name = arguments.GetString(0).ToString();
    int kind = TooltipDelayKind(name);
    if (kind < 0)
      ThrowError("SetPropertyValue invoked with unknown property: " + name, kErrorIncorrectArguments);
    double seconds = arguments.GetDouble(1);
    // The three transition delays must be above zero, so 0 is refused together with negative
    // numbers. autoHide skips this test and meets only the finite and upper-bound checks below: 0
    // or -1 passes for it, while NaN and both infinities are still refused. The upper bound works
    // out at 2147483.647 seconds, so 2147483 passes and 2147484 does not.
    if (kind != norvik::TooltipManager::autoHide)
      RequireArgument(seconds > 0, "SetPropertyValue invoked with a negative number");
    // Beyond the timer's range the millisecond conversion would not hold the delay.
    RequireArgument(std::isfinite(seconds) && seconds <= kMaxTooltipDelaySeconds,
                    "SetPropertyValue invoked with a number out of range");
    // Set only after the name and the number have passed, so a refused request leaves the earlier
    // delay in place.
    norvik::TooltipManager::Get().SetDelay(kind, seconds);
    return std::make_shared<cef::Command>(cef::Command::kSynchronous);
  }
};

// The three strings are read from the page's dictionary up front, and the host sees them only when
// the command runs.
class LogLumetricEvent : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView&, CefArgumentList&) override {
      CheckHostResult(ExternalUI().LogUsage(category.c_str(), subcategory.c_str(), event.c_str()),
                      "LogLumetricEvent");
    }
    // The command owns these strings, which keeps the c_str() pointers given to LogUsage valid for
    // the length of the call.
    std::string category, subcategory, event;
  };

  std::string GetName() override { return "ibLogLumetricEvent"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    CheckedCefDictionary options = SoleDictionaryArgument(arguments);
    auto command = std::make_shared<Command>();
    command->category = GetUtf8String(options, "category");
    command->subcategory = GetUtf8String(options, "subcategory");
    command->event = GetUtf8String(options, "event");
    return command;
  }
};

class LogLumetricDataGroup : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    // Unlike LogLumetricEvent, which keeps the base class's answer, a data group can be logged
    // while the host is modal.
    bool CanExecuteWhileModal() override { return true; }
    void Execute(BrowserView&, CefArgumentList&) override {
      CheckHostResult(ExternalUI().LogUsageDescriptor(group.Get()), "LogLumetricDataGroup");
    }
    // Filled by CreateCommand from the first argument. The command holds the converted descriptor
    // and does not go back to the page's dictionary at execution.
    ib::ActionDescriptorFacade group;
  };

  std::string GetName() override { return "ibLogLumetricDataGroup"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    static const int kTypes[] = {VTYPE_DICTIONARY, VTYPE_DICTIONARY};
    CheckArgumentTypes(arguments, kTypes, 2);
    auto command = std::make_shared<Command>();
    command->group = ib::DeserializeDescriptor(arguments.GetDictionary(0).Get());
    return command;
  }
};

}  // namespace

// The factories are the only way into this file's handlers from outside, since the classes are in
// an unnamed namespace.
std::shared_ptr<ExtensionManager::RequestHandler> MakeReadPreferencesHandler() {
  return MakeHandler<ReadPreferences>();
}
std::shared_ptr<ExtensionManager::RequestHandler> MakeWritePreferencesHandler() {
  return MakeHandler<WritePreferences>();
}
std::shared_ptr<ExtensionManager::RequestHandler> MakeGetPropertyValueHandler() {
  return MakeHandler<GetPropertyValue>();
}
std::shared_ptr<ExtensionManager::RequestHandler> MakeSetPropertyValueHandler() {
  return MakeHandler<SetPropertyValue>();
}
std::shared_ptr<ExtensionManager::RequestHandler> MakeLogLumetricEventHandler() {
  return MakeHandler<LogLumetricEvent>();
}
std::shared_ptr<ExtensionManager::RequestHandler> MakeLogLumetricDataGroupHandler() {
  return MakeHandler<LogLumetricDataGroup>();
}

}  // namespace kst::cef
