// The commands of the host-descriptor group that drive the host's command machinery: menu commands,
// the queued commands, the modal tool and the panel's own abort.
#include "browser_view.h"
#include "cef_argument_list.h"
#include "command_input.h"
#include "command_table.h"
#include "error_codes.h"
#include "execution_context.h"
#include "host_glue.h"
#include "host_ui.h"
#include "norvik/exception.h"
#include "settings.h"

namespace kst::cef {

// The null check comes before the dereference. Commands call this from Execute and not while they
// are created, so a missing suite fails the command when it runs, not when its arguments are read.
const IBExternalUISuite& ExternalUI() {
  norvik::require(ib::gHostExternalUISuite != nullptr);
  return *ib::gHostExternalUISuite;
}

// Zero is the host's success value; any other number becomes an exception that carries the
// operation's name, so error 5 from ProcessQueuedCommands reads "ProcessQueuedCommands failed with
// error: 5".
void CheckHostResult(IBErr error, const std::string& operation) {
  if (error != 0) ThrowError(operation + " failed with error: " + std::to_string(error), kErrorHost);
}

namespace {

// The host's command that ends the panel runtime and goes back to its classic interface.
constexpr int32_t kTerminatePanelRuntime = 5999;

// The page may pass a bare integer id or a dictionary with commandId and an optional
// waitForCompletion. Both forms end in the same Command, which hands the id to the host unchanged.
class PerformMenuCommand : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command(int32_t id, bool wait) : cef::Command(kSynchronous), commandId(id), waitForCompletion(wait) {}
    void Execute(BrowserView&, CefArgumentList& results) override {
      // A host that does not know the command may leave the flag alone: it must read unavailable.
      int32_t available = 0;
      IBErr error = ExternalUI().PerformMenuCommand(commandId, waitForCompletion ? 1 : 0, &available);
      // Only a flag of exactly 1 counts as available; 0 or any other number gives false. The
      // result is stored before the error check, which may throw.
      results.SetBool(0, available == 1);
      CheckHostResult(error, "PerformMenuCommand");
    }
    int32_t commandId;
    bool waitForCompletion;
  };

  std::string GetName() override { return "ibPerformMenuCommand"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    // The count is tested first because the switch below asks for the type of argument 0.
    if (arguments.GetSize() == 0)
      ThrowError("Missing argument in call to performMenuCommand", kErrorIncorrectArguments);
    // A bare integer id has no way to ask for waiting, so it keeps this false.
    bool wait = false;
    switch (arguments.GetType(0)) {
      case VTYPE_INT:
        return std::make_shared<Command>(arguments.GetInt(0), wait);
      case VTYPE_DICTIONARY: {
        CheckedCefDictionary options = arguments.GetDictionary(0);
        // A commandId of another type, such as the string "12", is refused just like an absent
        // one, before GetInt reads it.
        if (!options.HasKey("commandId") || options.Get()->GetType("commandId") != VTYPE_INT)
          ThrowError(std::string("Missing or incorrect type of key: ") + "commandId" +
                         " in call to performMenuCommand (integer type expected)",
                     kErrorIncorrectArguments);
        TryGetBool(options, "waitForCompletion", wait);
        return std::make_shared<Command>(options.GetInt("commandId"), wait);
      }
      // This branch relies on ThrowError leaving by exception: no command is returned after the
      // switch.
      default:
        ThrowError("Incorrect type of argument 1 in call to performMenuCommand (object expected)",
                   kErrorIncorrectArguments);
    }
  }
};

class ProcessQueuedCommands : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    explicit Command(bool invalidate) : cef::Command(kSynchronous), invalidateMenus(invalidate) {}
    void Execute(BrowserView&, CefArgumentList&) override {
      CheckHostResult(ExternalUI().ProcessQueuedCommands(invalidateMenus ? 1 : 0), "ProcessQueuedCommands");
    }
    bool invalidateMenus;
  };

  std::string GetName() override { return "ibProcessQueuedCommands"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    bool invalidate = false;
    // The argument may be left out, and invalidateMenus is then false. One that is present must be
    // a dictionary; arguments after the first are not looked at.
    if (arguments.GetSize() > 0) {
      if (arguments.GetType(0) != VTYPE_DICTIONARY)
        ThrowError("Incorrect type of argument 1 in call to ProcessQueuedCommands (object expected)",
                   kErrorIncorrectArguments);
      ReadOptionalBool(arguments.GetDictionary(0), "invalidateMenus", invalidate);
    }
    return std::make_shared<Command>(invalidate);
  }
};

class EndModalToolState : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    explicit Command(bool commit) : cef::Command(kSynchronous), doCommit(commit) {}
    void Execute(BrowserView&, CefArgumentList&) override {
      // The host's flag says cancel.
      CheckHostResult(ExternalUI().EndModalTool(doCommit ? 0 : 1), "CancelOrCommitCurrentModalTool");
    }
    // Holds the page's sense, the reverse of the host's: true (commit) is sent as 0 and false
    // (cancel) as 1.
    bool doCommit;
  };

  std::string GetName() override { return "ibEndModalToolState"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    static const int kTypes[] = {VTYPE_BOOL};
    CheckArgumentTypes(arguments, kTypes, 1);
    return std::make_shared<Command>(arguments.GetBool(0));
  }
};

class StartEditWithCurrentModalTool : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView&, CefArgumentList&) override {
      CheckHostResult(ExternalUI().StartModalToolEdit(), "StartEditWithCurrentModalTool");
    }
  };

  std::string GetName() override { return "ibUiStartEditWithCurrentModalTool"; }
  // Whatever arguments the page passes are ignored.
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList&) override {
    return std::make_shared<Command>();
  }
};

// Either hides the panel or asks the host to end the runtime, then shows the page's message if
// there is one. forceDestroy is tested before the settings are loaded, so with it set they are
// neither read nor able to keep the page alive.
class Abort : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView& view, CefArgumentList&) override {
      // Settings may say to keep the aborted page alive (hidden) for the developer tools.
      if (!forceDestroy && LoadSettings().dontDestroyCefInAbort) {
        view.SetVisible(false);
      } else {
        int32_t terminated = 0;
        // Both outcomes are checked: the host may report no error and still leave the flag at its
        // initial 0, which counts as a failed termination. The second argument, 0, asks the host
        // not to wait for completion.
        IBErr error = ExternalUI().PerformMenuCommand(kTerminatePanelRuntime, 0, &terminated);
        if (error != 0 || terminated == 0) ThrowError("Cannot terminate kestrane", kErrorUnknown);
      }
      // The alert comes last, so a termination that fails throws first and the message is not
      // shown. The utilities suite is required only when there is a message, and by then the panel
      // is already hidden or its end requested.
      if (!message.empty()) {
        norvik::require(ib::gHostUtilitiesSuite != nullptr);
        ib::gHostUtilitiesSuite->ShowAlert(message.c_str());
      }
    }
    std::string message;
    bool forceDestroy = false;
  };

  std::string GetName() override { return "ksAbort"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    CheckedCefDictionary options = arguments.GetDictionary(0);
    auto command = std::make_shared<Command>();
    TryGetString(options, "message", command->message);
    TryGetBool(options, "forceDestroy", command->forceDestroy);
    return command;
  }
};

}  // namespace

// The handler classes are local to this file, so these factory functions are how other code gets
// them, as pointers to the base class.
std::shared_ptr<ExtensionManager::RequestHandler> MakePerformMenuCommandHandler() {
  return MakeHandler<PerformMenuCommand>();
}
std::shared_ptr<ExtensionManager::RequestHandler> MakeProcessQueuedCommandsHandler() {
  return MakeHandler<ProcessQueuedCommands>();
}
std::shared_ptr<ExtensionManager::RequestHandler> MakeEndModalToolStateHandler() {
  return MakeHandler<EndModalToolState>();
}
std::shared_ptr<ExtensionManager::RequestHandler> MakeStartEditWithCurrentModalToolHandler() {
  return MakeHandler<StartEditWithCurrentModalTool>();
}
std::shared_ptr<ExtensionManager::RequestHandler> MakeAbortHandler() { return MakeHandler<Abort>(); }

}  // namespace kst::cef
