// The developer, sharing, display and slate-mode commands of the system group: ksShowDevTools,
// ksDebugEnableDebugContextMenu, sharingGetServices, sharingShareData, osGetDisplayConfiguration and
// osIsConvertibleSlateMode.
#include <windows.h>

#include "browser_view.h"
#include "cef_argument_list.h"
#include "cef_runtime.h"
#include "client_handler.h"
#include "command_input.h"
#include "command_table.h"
#include "error_codes.h"
#include "execution_context.h"
#include "host_session.h"
#include "norvik/display.h"
#include "norvik/exception.h"
#include "system_commands.h"

namespace kst::cef {
namespace {

// Acts while the request is handled and returns no command, so opening or closing the tools does
// not wait for a command to be executed.
class ShowDevTools : public ExtensionManager::RequestHandler {
 public:
  std::string GetName() override { return "ksShowDevTools"; }
  std::shared_ptr<Command> CreateCommand(BrowserView& view, const CefArgumentList& arguments) override {
    static const int kTypes[] = {VTYPE_BOOL};
    CheckArgumentTypes(arguments, kTypes, 1);
    bool show = arguments.GetBool(0);
    std::shared_ptr<HostSession> session = EnsureRuntime();
    // The handler is asked for only once EnsureRuntime has returned a session. A missing session
    // and a missing handler both end as null, so the single check below covers the two cases.
    CefRefPtr<ClientHandler> handler = session ? GetClientHandler() : nullptr;
    norvik::require(handler != nullptr);
    if (show) {
      handler->ShowDevTools(view, CefPoint(0, 0));
    } else {
      handler->CloseDevTools(view);
    }
    return nullptr;
  }
};

class EnableDebugContextMenu : public ExtensionManager::RequestHandler {
 public:
  std::string GetName() override { return "ksDebugEnableDebugContextMenu"; }
  std::shared_ptr<Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    static const int kTypes[] = {VTYPE_BOOL};
    CheckArgumentTypes(arguments, kTypes, 1);
    // Only the flag is passed on and the view is ignored, so the setting is not limited to the
    // page that asked for it.
    SetDeveloperContextMenuEnabled(arguments.GetBool(0));
    return nullptr;
  }
};

class IsConvertibleSlateMode : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    // The metric is queried on each run and not cached, so the answer follows a device that is
    // switched between laptop and slate use.
    void Execute(BrowserView&, CefArgumentList& results) override {
      // The system answers 0 for slate mode; the answer is the same for every view.
      results.SetBool(0, GetSystemMetrics(SM_CONVERTIBLESLATEMODE) == 0);
    }
  };
  std::string GetName() override { return "osIsConvertibleSlateMode"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList&) override {
    return std::make_shared<Command>();
  }
};

// Turns origin and size into four edges. A display at left -1920 with width 1920 gets right 0, and
// one at left 1920 with width 2560 gets right 4480. The origin is widened to double before the
// addition, so the sum cannot overflow an int.
void WriteBoundsRect(const norvik::Rect<int>& rect, CheckedCefDictionary& out) {
  out.SetDouble("left", rect.origin.x);
  out.SetDouble("top", rect.origin.y);
  out.SetDouble("right", static_cast<double>(rect.origin.x) + rect.size.width);
  out.SetDouble("bottom", static_cast<double>(rect.origin.y) + rect.size.height);
}

// The display list is built when the command runs, so it shows the displays present then; only the
// physicalResolution choice is fixed when the request arrives.
class GetDisplayConfiguration : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView&, CefArgumentList& results) override {
      CheckedCefList list = CheckedCefList::New();
      size_t index = 0;
      // The first argument and the rawDpiX and rawDpiY block further down depend on the same flag.
      // Keep the two in step, so that raw values are read only when the wider enumeration was
      // asked for.
      norvik::EnumerateDisplays(physicalResolution ? 3 : 1, [&](const norvik::Display& display) {
        // New dictionaries are made for every display, so the records in the list do not share
        // their bounds.
        CheckedCefDictionary record = CheckedCefDictionary::New();
        CheckedCefDictionary bounds = CheckedCefDictionary::New();
        WriteBoundsRect(display.bounds, bounds);
        record.SetDictionary("globalBounds", bounds);
        CheckedCefDictionary working = CheckedCefDictionary::New();
        WriteBoundsRect(display.workArea, working);
        record.SetDictionary("globalWorkingBounds", working);
        record.SetBool("isPrimary", display.isPrimary);
        record.SetDouble("scaleFactor", display.scaleFactor);
        // Without the option the "physicalResolution" key is left out of the record altogether,
        // not written as zeros.
        if (physicalResolution) {
          CheckedCefDictionary resolution = CheckedCefDictionary::New();
          resolution.SetDouble("horizontal", display.rawDpiX);
          resolution.SetDouble("vertical", display.rawDpiY);
          record.SetDictionary("physicalResolution", resolution);
        }
        // The index advances once per display, which keeps the list in enumeration order and free
        // of gaps. The primary display is marked by isPrimary and need not be looked for at index
        // 0.
        list.SetDictionary(index++, record);
        return true;
      });
      results.SetList(0, list);
    }
    bool physicalResolution = false;
  };

  std::string GetName() override { return "osGetDisplayConfiguration"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    CheckedCefDictionary options = SoleDictionaryArgument(arguments);
    auto command = std::make_shared<Command>();
    // An absent key leaves the option off. A key that is present with another type, such as the
    // string "true", is an error and is not taken as false.
    if (options.HasKey("physicalResolution")) {
      if (options.Get()->GetType("physicalResolution") != VTYPE_BOOL)
        ThrowError("Missing or incorrect type of key: physicalResolution (boolean type expected)",
                   kErrorIncorrectArguments);
      command->physicalResolution = options.GetBool("physicalResolution");
    }
    return command;
  }
};

// The request is still checked for its one dictionary argument, so a malformed call fails although
// the answer is the same empty dictionary each time.
class SharingGetServices : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView&, CefArgumentList& results) override {
      // No sharing service exists on this platform.
      results.SetDictionary(0, CheckedCefDictionary::New());
    }
  };
  std::string GetName() override { return "sharingGetServices"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    CheckSoleDictionaryArgument(arguments);
    return std::make_shared<Command>();
  }
};

// A number that must be there, an integer as is and a double rounded half away from zero.
int32_t RequiredRoundedInt(const CheckedCefDictionary& dictionary, const char* key) {
  // The value returned here is dropped, and the next call supplies the result. The read has to
  // come first so that its check runs before the rounding.
  dictionary.GetDouble(key);  // the checked read: present and a number
  return dictionary.GetRoundedInt(key);
}

// All the work is in CreateCommand, which fills the fields below; Command adds data to its base
// class but no Execute of its own.
class SharingShareData : public ExtensionManager::RequestHandler {
 public:
  // Validated and kept; there is no service to hand the image to.
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    int32_t documentId = 0;
    int32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t scaling = 0;
    bool embedProfile = false;
    std::string serviceTitle;
    std::string subject;
  };

  std::string GetName() override { return "sharingShareData"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    CheckedCefDictionary request = SoleDictionaryArgument(arguments);
    auto command = std::make_shared<Command>();
    // The fields are read in a fixed order, which decides the error a page sees when several are
    // wrong: a bad documentId is reported before an unsupported format, and that before an unknown
    // scaling.
    command->documentId = request.GetInt("documentId");
    command->serviceTitle = GetUtf8String(request, "serviceTitle");
    // The subject is optional, and its absence leaves the string empty. The title read just above
    // uses GetUtf8String, as the other text fields do.
    TryGetString(request, "subject", command->subject);
    std::string format = GetUtf8String(request, "format");
    // The comparison is exact, so "JPEG" and "jpg" are both unsupported. The codes start at 1,
    // which leaves the initial 0 to mean that no format has been chosen yet.
    if (format == "jpeg") {
      command->format = 1;
    } else if (format == "png") {
      command->format = 2;
    } else {
      ThrowError("Unsupported format", kErrorIncorrectArguments);
    }
    CheckedCefDictionary size = request.GetDictionary("size");
    // Fractional sizes are accepted and rounded: a width of 640.5 is stored as 641 and 640.4 as
    // 640.
    command->width = RequiredRoundedInt(size, "width");
    command->height = RequiredRoundedInt(size, "height");
    std::string scaling = GetUtf8String(request, "scaling");
    // Follows the same pattern as the format: two exact words become 1 and 2, and anything else
    // throws, so a returned command never has scaling 0.
    if (scaling == "none") {
      command->scaling = 1;
    } else if (scaling == "proportionalDown") {
      command->scaling = 2;
    } else {
      ThrowError("Unknown scaling value", kErrorIncorrectArguments);
    }
    // Optional as well; without the key the field keeps its default of false.
    TryGetBool(request, "embedProfile", command->embedProfile);
    return command;
  }
};

}  // namespace

// The handler classes are local to this file, so these factories are how the rest of the program
// obtains them.
SystemHandler MakeShowDevToolsHandler() { return MakeHandler<ShowDevTools>(); }
SystemHandler MakeEnableDebugContextMenuHandler() { return MakeHandler<EnableDebugContextMenu>(); }
SystemHandler MakeIsConvertibleSlateModeHandler() { return MakeHandler<IsConvertibleSlateMode>(); }
SystemHandler MakeGetDisplayConfigurationHandler() { return MakeHandler<GetDisplayConfiguration>(); }
SystemHandler MakeSharingGetServicesHandler() { return MakeHandler<SharingGetServices>(); }
SystemHandler MakeSharingShareDataHandler() { return MakeHandler<SharingShareData>(); }

}  // namespace kst::cef
