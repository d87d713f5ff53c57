// The panel's own surface: windowGetVisibility, windowSetVisibility, windowGetBounds, windowSetBounds,
// windowGetRenderMode and windowSetOverlayCloaking. Visibility and bounds are for panels in or over a
// host widget, cloaking for the application frame's panel.
#include <vector>

#include "browser_view.h"
#include "browser_view_owner.h"
#include "cef_argument_list.h"
#include "command_input.h"
#include "command_table.h"
#include "descriptor_json.h"
#include "error_codes.h"
#include "execution_context.h"
#include "system_commands.h"

namespace kst::cef {
namespace {

// Answers a page's requests to read or change its own panel. Each handler works in two steps:
// CreateCommand checks the arguments and copies what it needs into a Command, then Execute acts on
// the view or its owner and writes any reply into slot 0 of the results. Malformed input therefore
// throws before a command exists and before the panel is touched. Whether the view is hosted in a
// widget decides if visibility, bounds changes and cloaking are accepted, because the owner of the
// application frame's panel refuses to have its bounds set or read.
bool IsContextual(const BrowserView& view) { return view.GetHostedInWidget() != 0; }

// Returns a shared pointer so that the owner stays alive while Execute works with it. A missing
// owner throws, so callers use the result without a null test.
std::shared_ptr<BrowserViewOwner> RequireOwner(const BrowserView& view) {
  std::shared_ptr<BrowserViewOwner> owner = view.GetOwner();
  if (!owner) ThrowError("browser view owner is NULL", kErrorUnknown);
  return owner;
}

norvik::Rect<double> ReadBoundsRect(const CheckedCefDictionary& bounds) {
  return RectFromCefDictionary(bounds, "left", "top", "right", "bottom");
}

// Counterpart of ReadBoundsRect. Both must keep the same four key names, or a rect a page got from
// windowGetBounds could not be sent back through windowSetBounds.
CheckedCefDictionary WriteBoundsRect(const norvik::Rect<double>& rect) {
  CheckedCefDictionary bounds = CheckedCefDictionary::New();
  RectToCefDictionary(rect, bounds, "left", "top", "right", "bottom");
  return bounds;
}

class WindowGetVisibility : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView& view, CefArgumentList& results) override {
      // Reports the wish, not what is on screen: a view that was shown and then suspended is
      // hidden by ApplyVisibility, but its wish stays true.
      results.SetBool(0, view.GetRequestedVisible());
    }
  };
  std::string GetName() override { return "windowGetVisibility"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView& view, const CefArgumentList& arguments) override {
    CheckSoleDictionaryArgument(arguments);
    RequireArgument(IsContextual(view),
                    "Operations on Visibility are only allowed on contextual HTML surfaces");
    return std::make_shared<Command>();
  }
};

class WindowSetVisibility : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView& view, CefArgumentList& results) override {
      // The host's visibility hook may overrule the page, so the result can differ from the
      // argument. The reply carries the result, and the page should go by that.
      bool result = view.RequestVisible(visible);
      // Content is dropped only when the page asked to hide, the hook agreed and clearSurface was
      // set. If the hook answers a hide request with "stay visible", result is true and the
      // picture is kept.
      if (!visible && !result && clearSurface) view.DiscardRenderedContent();
      CheckedCefDictionary reply = CheckedCefDictionary::New();
      reply.SetBool("visibility", result);
      results.SetDictionary(0, reply);
    }
    bool visible = false;
    bool clearSurface = false;
  };
  std::string GetName() override { return "windowSetVisibility"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView& view, const CefArgumentList& arguments) override {
    static const int kTypes[] = {VTYPE_BOOL, VTYPE_DICTIONARY};
    // The wish comes first and the options second; both must be present, even when the dictionary
    // has no clearSurface key.
    CheckArgumentTypes(arguments, kTypes, 2);
    RequireArgument(IsContextual(view),
                    "Operations on Visibility is only allowed on contextual HTML surfaces");
    auto command = std::make_shared<Command>();
    command->visible = arguments.GetBool(0);
    TryGetBool(arguments.GetDictionary(1), "clearSurface", command->clearSurface);
    return command;
  }
};

class WindowGetBounds : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView& view, CefArgumentList& results) override {
      std::shared_ptr<BrowserViewOwner> owner = RequireOwner(view);
      CheckedCefDictionary reply = CheckedCefDictionary::New();
      // The check is needed because ApplicationFrameProxy::GetBounds is a require failure. A panel
      // over the application frame therefore gets a reply with globalBounds alone.
      if (IsContextual(view)) reply.SetDictionary("bounds", WriteBoundsRect(owner->GetBounds()));
      // The window bounds are whole numbers given as origin and size; they are widened to doubles
      // so that both rects leave in the same left, top, right, bottom form.
      CefRect global = owner->GetWindowBounds();
      reply.SetDictionary("globalBounds", WriteBoundsRect(norvik::Rect<double>(global.x, global.y,
                                                                               global.width, global.height)));
      results.SetDictionary(0, reply);
    }
  };
  std::string GetName() override { return "windowGetBounds"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    CheckSoleDictionaryArgument(arguments);
    return std::make_shared<Command>();
  }
};

class WindowSetBounds : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    // Either moves the panel within its host or moves its window directly, depending on which key
    // CreateCommand found. Nothing is written to the results.
    void Execute(BrowserView& view, CefArgumentList&) override {
      std::shared_ptr<BrowserViewOwner> owner = RequireOwner(view);
      if (relative) {
        owner->SetBounds(rect);
      } else {
        // The casts cut towards zero, so 10.9 becomes 10 and -10.9 becomes -10. The relative
        // branch passes its doubles on unrounded.
        owner->SetWindowBounds(CefRect(static_cast<int>(rect.origin.x), static_cast<int>(rect.origin.y),
                                       static_cast<int>(rect.size.width),
                                       static_cast<int>(rect.size.height)));
      }
    }
    bool relative = true;
    norvik::Rect<double> rect;
  };
  std::string GetName() override { return "windowSetBounds"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView& view, const CefArgumentList& arguments) override {
    static const int kTypes[] = {VTYPE_DICTIONARY, VTYPE_DICTIONARY};
    CheckArgumentTypes(arguments, kTypes, 2);
    // ApplicationFrameProxy fails on both SetBounds and SetWindowBounds, so the main panel is
    // turned away here with a readable message.
    RequireArgument(IsContextual(view), "setBounds is only allowed on contextual HTML surfaces");
    CheckedCefDictionary info = arguments.GetDictionary(0);
    auto command = std::make_shared<Command>();
    // The order of the keys is their precedence: with both present, "bounds" wins and
    // "globalBounds" is not even checked. The loop returns at the first key it finds.
    for (const char* key : {"bounds", "globalBounds"}) {
      if (!info.HasKey(key)) continue;
      RequireArgument(info.Get()->GetType(key) == VTYPE_DICTIONARY,
                      std::string("Incorrect format of ") + key + " argument");
      command->rect = ReadBoundsRect(info.GetDictionary(key));
      command->relative = std::string(key) == "bounds";
      return command;
    }
    // Reached only when neither key is there. ThrowError does not come back, which is why no
    // return follows.
    ThrowError("Missing bounds information", kErrorIncorrectArguments);
  }
};

class WindowGetRenderMode : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView& view, CefArgumentList& results) override {
      CheckedCefDictionary reply = CheckedCefDictionary::New();
      // A view without a browser host, such as a closed one, also counts as having window
      // rendering disabled and answers "osr".
      reply.SetString("renderMode", view.IsWindowRenderingDisabled() ? "osr" : "direct");
      results.SetDictionary(0, reply);
    }
  };
  std::string GetName() override { return "windowGetRenderMode"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    CheckSoleDictionaryArgument(arguments);
    return std::make_shared<Command>();
  }
};

class WindowSetOverlayCloaking : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView& view, CefArgumentList&) override {
      // Execution order matters here: the rects must be in place before Cloak, which does nothing
      // while the view's list is empty.
      bool empty = rects.empty();
      // SetCloakingRects moves the contents out of the vector it is given and leaves it empty, so
      // it gets a copy and the command keeps its own list. The event ids below are copied for the
      // same reason.
      std::vector<norvik::Rect<double>> taken = rects;
      view.SetCloakingRects(taken);
      view.SetCloakingDebug(debug);
      std::vector<uint32_t> ids = eventIds;
      // The id list is shared by the whole process and replaced as a whole. With "immediate" it is
      // empty, so events named by an earlier request stop cloaking.
      SetCloakEventIds(ids);
      // The flag is inverted: afterPaint stores 0, the value UncloakAfterPaint looks for before it
      // lifts a cloak.
      view.SetKeepCloakOnPaint(afterPaint ? 0 : 1);
      if (empty) {
        view.Uncloak();
      } else if (immediate) {
        // Without "immediate" the rects only wait in the view until CloakOnHostEvent sees one of
        // the listed ids.
        view.Cloak();
      }
    }
    std::vector<norvik::Rect<double>> rects;
    bool debug = false;
    bool immediate = false;
    std::vector<uint32_t> eventIds;
    bool afterPaint = false;
    bool manual = false;
  };
  std::string GetName() override { return "windowSetOverlayCloaking"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView& view, const CefArgumentList& arguments) override;
};

std::shared_ptr<cef::Command> WindowSetOverlayCloaking::CreateCommand(BrowserView& view,
                                                                      const CefArgumentList& arguments) {
  static const int kTypes[] = {VTYPE_DICTIONARY, VTYPE_DICTIONARY};
  CheckArgumentTypes(arguments, kTypes, 2);
  RequireArgument(!IsContextual(view), "Overlay cloaking is only allowed on main HTML surfaces");
  CheckedCefDictionary info = arguments.GetDictionary(0);
  auto command = std::make_shared<Command>();
  RequireArgument(info.HasKey("list") && info.Get()->GetType("list") == VTYPE_LIST,
                  "Missing or incorrect type of 'list' value.");
  CheckedCefList list = info.GetList("list");
  for (size_t i = 0; i < list.Get()->GetSize(); ++i) {
    // The message counts from 1, so a bad first element is reported as number 1 although i is 0.
    RequireArgument(list.GetType(i) == VTYPE_DICTIONARY,
                    "Incorrect type of 'list' element number: " + std::to_string(i + 1));
    command->rects.push_back(ReadBoundsRect(list.GetDictionary(i)));
  }
  TryGetBool(info, "debug", command->debug);

  // The value has two forms: the string "immediate", or a list of event names. An empty list is
  // accepted and leaves the rects stored with no event to trigger them.
  RequireArgument(info.HasKey("enable"), "Missing 'enable' value");
  CefValueType enableType = info.Get()->GetType("enable");
  if (enableType == VTYPE_STRING) {
    RequireArgument(info.GetString("enable").ToString() == "immediate",
                    "Unknown string value for 'enable' value");
    command->immediate = true;
  } else if (enableType == VTYPE_LIST) {
    CheckedCefList events = info.GetList("enable");
    for (size_t i = 0; i < events.Get()->GetSize(); ++i) {
      RequireArgument(
          events.GetType(i) == VTYPE_STRING,
          "Incorrect type for element number:" + std::to_string(i + 1) + " in 'enable' list value");
      // Names are turned into numeric ids once, here, so that CloakOnHostEvent has only integers
      // to compare each time the host reports an event.
      command->eventIds.push_back(ib::StringToID(events.GetString(i).ToString()));
    }
  } else {
    ThrowError("Incorrect type for 'enable' value", kErrorIncorrectArguments);
  }

  RequireArgument(info.HasKey("disable") && info.Get()->GetType("disable") == VTYPE_STRING,
                  "Missing or incorrect type of 'disable' value");
  std::string disable = info.GetString("disable").ToString();
  if (disable == "afterPaint") {
    command->afterPaint = true;
  } else if (disable == "manual") {
    command->manual = true;
  } else {
    ThrowError("Incorrect value of 'disable' key", kErrorIncorrectArguments);
  }
  return command;
}

}  // namespace

SystemHandler MakeWindowGetVisibilityHandler() { return MakeHandler<WindowGetVisibility>(); }
SystemHandler MakeWindowSetVisibilityHandler() { return MakeHandler<WindowSetVisibility>(); }
SystemHandler MakeWindowGetBoundsHandler() { return MakeHandler<WindowGetBounds>(); }
SystemHandler MakeWindowSetBoundsHandler() { return MakeHandler<WindowSetBounds>(); }
SystemHandler MakeWindowGetRenderModeHandler() { return MakeHandler<WindowGetRenderMode>(); }
SystemHandler MakeWindowSetOverlayCloakingHandler() { return MakeHandler<WindowSetOverlayCloaking>(); }

}  // namespace kst::cef
