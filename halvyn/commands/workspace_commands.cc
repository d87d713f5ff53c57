// The UI group's workspace commands: the view's scale factor, which kinds of the host's interface are shown,
// the identify highlight and the document views' over-scroll mode.
#include <cstring>

#include "browser_view.h"
#include "cef_argument_list.h"
#include "command_input.h"
#include "command_table.h"
#include "error_codes.h"
#include "execution_context.h"
#include "host_glue.h"
#include "velt/velt.h"

namespace kst::cef {
namespace {

// Carries out the page's requests that reach past its own panel into the host's workspace.
// Arguments are copied into a Command by CreateCommand, and Execute then talks to the host,
// through VELT calls for interface parts and the identify highlight, and through action
// descriptors for the over-scroll mode. These values are bits that a page adds together, so one
// request can name several kinds of interface. Host errors from the over-scroll calls become
// exceptions that carry the error number and text.
enum WidgetType : int32_t {
  kToolbar = 1,
  kControlBar = 2,
  kPaletteTabGroups = 4,
  kDocumentTabGroups = 8,
  kApplicationBar = 16,
  kDocumentTabs = 32,
};

// The tab-group suppression bits this command owns; the host's other bits are left as they are.
constexpr uint32_t kPaletteSuppressed = 1;
// A separate bit from the palette one, so that either kind of tab group can be hidden while the
// other stays as it is.
constexpr uint32_t kDocumentSuppressed = 2;

class UiGetScaleFactor : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    // Reads the scale at execution time, so the page gets the value the view holds then and not
    // one from when the request arrived.
    void Execute(BrowserView& view, CefArgumentList& results) override { results.SetDouble(0, view.scale); }
  };

  std::string GetName() override { return "ibUiGetScaleFactor"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList&) override {
    return std::make_shared<Command>();
  }
};

// Shows or hides several kinds of interface with one request, and touches only those whose state
// really differs from the wish.
class SetWidgetTypeVisibility : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    // types is a sum of WidgetType bits: 5 means toolbar (1) and palette tab groups (4). Bits that
    // match no kind are ignored, so a value of 64 changes nothing.
    Command(int32_t types, bool visible) : cef::Command(kSynchronous), widgetTypes(types), visible(visible) {}
    void Execute(BrowserView&, CefArgumentList&) override;
    int32_t widgetTypes;
    bool visible;
  };

  std::string GetName() override { return "ibUiSetWidgetTypeVisibility"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    static const int kTypes[] = {VTYPE_INT, VTYPE_BOOL};
    CheckArgumentTypes(arguments, kTypes, 2);
    return std::make_shared<Command>(arguments.GetInt(0), arguments.GetBool(1));
  }
};

// Pairs a kind with the host's getter and setter, so that kinds with the same pair of calls share
// one loop. A further such kind needs only a row in kBars.
struct Bar {
  WidgetType type;
  int32_t (*get)(bool*);
  int32_t (*change)(bool);
};

void SetWidgetTypeVisibility::Command::Execute(BrowserView&, CefArgumentList&) {
  // The host stores suppression, the page sends visibility, so the wish is turned round once here
  // and compared in the host's terms from then on.
  const bool hide = !visible;
  bool changed = false;
  static const Bar kBars[] = {
      {kToolbar, VELTToolbarKindGetIsSuppressed, VELTToolbarKindChangeIsSuppressed},
      {kControlBar, VELTControlBarKindGetIsSuppressed, VELTControlBarKindChangeIsSuppressed},
      {kApplicationBar, VELTApplicationBarKindGetIsSuppressed, VELTApplicationBarKindChangeIsSuppressed},
  };
  for (const Bar& bar : kBars) {
    if (!(widgetTypes & bar.type)) continue;
    bool suppressed = false;
    bar.get(&suppressed);
    // Skipping a bar that is already right keeps changed false, and with it avoids a needless
    // layout at the end.
    if (suppressed != hide) {
      bar.change(hide);
      changed = true;
    }
  }
  // Document tabs are governed by a theme setting and not by a suppression call, so they cannot be
  // a row in kBars.
  if (widgetTypes & kDocumentTabs) {
    bool hidden = false;
    VELTThemeGetBoolean("bool:hide.document.tabs", &hidden);
    if (hidden != hide) {
      VELTThemeChangeBoolean("bool:hide.document.tabs", hide);
      changed = true;
    }
  }
  // Both kinds of tab group live in one word, so it is read, altered and written back once. With
  // an old word of 5, showing the palettes gives 5 & ~1 = 4, and hiding the document groups as
  // well would turn a 4 into 6; the bit worth 4 belongs to the host and survives.
  uint32_t oldWord = 0;
  VELTTabGroupKindGetSuppressionInfo(&oldWord);
  uint32_t newWord = oldWord;
  if (widgetTypes & kPaletteTabGroups)
    newWord = hide ? newWord | kPaletteSuppressed : newWord & ~kPaletteSuppressed;
  if (widgetTypes & kDocumentTabGroups)
    newWord = hide ? newWord | kDocumentSuppressed : newWord & ~kDocumentSuppressed;
  if (newWord != oldWord) {
    VELTTabGroupKindChangeSuppressionInfo(newWord);
    changed = true;
  }
  // One layout covers all the changes above, and a request that changed nothing causes none.
  if (changed) {
    uint8_t options[8] = {};
    const int32_t one = 1;
    // The option block is raw bytes: a 32-bit 1 in bytes 0 to 3, a single 1 in byte 4, zeros after
    // that. Copying the integer with memcpy avoids writing through a misaligned or wrongly typed
    // pointer.
    std::memcpy(options, &one, sizeof one);
    options[4] = 1;
    VELTWorkspacePerformLayoutWithOptions(options);
  }
}

class PerformIdentify : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    explicit Command(const norvik::Rect<double>& area) : cef::Command(kSynchronous), area(area) {}
    void Execute(BrowserView&, CefArgumentList&) override {
      // The host takes whole numbers as left, top, width and height, and not as four edges.
      // Fractions are cut towards zero, so a left of 12.7 becomes 12.
      VELTIdentifyGlobalArea(static_cast<int32_t>(area.GetLeft()), static_cast<int32_t>(area.GetTop()),
                             static_cast<int32_t>(area.GetWidth()), static_cast<int32_t>(area.GetHeight()));
    }
    norvik::Rect<double> area;
  };

  std::string GetName() override { return "ibUiPerformIdentify"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    static const int kTypes[] = {VTYPE_DICTIONARY, VTYPE_DICTIONARY};
    CheckArgumentTypes(arguments, kTypes, 2);
    // The rect sits one level down, under "globalBounds" in the first dictionary. The second
    // dictionary must be there but is not read.
    CheckedCefDictionary bounds = arguments.GetDictionary(0).GetDictionary("globalBounds");
    return std::make_shared<Command>(RectFromCefDictionary(bounds, "left", "top", "right", "bottom"));
  }
};

// Silent, as batch play's default.
constexpr int32_t kDialogSilent = 2;

class SetOverscrollMode : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    explicit Command(int32_t mode) : cef::Command(kSynchronous), mode(mode) {}
    // Plays a host event whose descriptor holds just the mode, with the silent dialog option.
    // Success leaves the results empty; failure throws with the host's own text.
    void Execute(BrowserView&, CefArgumentList&) override {
      ib::ActionDescriptorFacade descriptor = ib::ActionDescriptorFacade::Create(kIBClassNull);
      descriptor.PutInteger(ib::StringIDToTypeID("mode"), mode);
      ib::ActionDescriptorFacade result;
      std::string errorText;
      IBErr error = ib::PlayHostEvent(ib::StringIDToTypeID("setOverscrollMode"), descriptor, kDialogSilent,
                                      result, errorText);
      if (error != 0)
        ThrowError("SetOverScrolling failed with error: " + std::to_string(static_cast<int16_t>(error)) +
                       " msg: " + errorText,
                   kErrorHost);
    }
    int32_t mode;
  };

  std::string GetName() override { return "ibUiSetOverscrollMode"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    CheckSoleDictionaryArgument(arguments);
    // The host decides what a mode means; no range test here.
    return std::make_shared<Command>(arguments.GetDictionary(0).GetInt("mode"));
  }
};

class GetOverscrollMode : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView&, CefArgumentList& results) override {
      // The same key serves twice: it names the property in the reference and then finds the value
      // in the descriptor that comes back.
      const IBKey property = ib::StringIDToTypeID("overscrollMode");
      ib::ActionReferenceFacade reference = ib::ActionReferenceFacade::Create();
      reference.PutProperty(IB_FOURCC('P', 'r', 'p', 'r'), property);
      reference.PutEnumerated(IB_FOURCC('c', 'a', 'p', 'p'), IB_FOURCC('O', 'r', 'd', 'n'),
                              IB_FOURCC('T', 'r', 'g', 't'));
      ib::ActionDescriptorFacade result;
      std::string errorText;
      IBErr error = ib::ActionDescriptorFacade::ActionControlGet(reference, result, errorText);
      if (error != 0)
        ThrowError("GetOverscrollMode failed with error: " + std::to_string(static_cast<int16_t>(error)) +
                       " msg: " + errorText,
                   kErrorHost);
      int32_t mode = result.GetInteger(property);
      // Only 0, 1 and 2 are passed on to the page. A value such as 3 or -1 throws, so the page
      // never has to deal with a mode outside that range.
      if (mode < 0 || mode > 2)
        ThrowError("GetOverscrollMode resturned unknown mode: " + std::to_string(mode), kErrorUnknown);
      results.SetInt(0, mode);
    }
  };

  std::string GetName() override { return "ibUiGetOverscrollMode"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList&) override {
    return std::make_shared<Command>();
  }
};

}  // namespace

std::shared_ptr<ExtensionManager::RequestHandler> MakeUiGetScaleFactorHandler() {
  return MakeHandler<UiGetScaleFactor>();
}
std::shared_ptr<ExtensionManager::RequestHandler> MakeSetWidgetTypeVisibilityHandler() {
  return MakeHandler<SetWidgetTypeVisibility>();
}
std::shared_ptr<ExtensionManager::RequestHandler> MakePerformIdentifyHandler() {
  return MakeHandler<PerformIdentify>();
}
std::shared_ptr<ExtensionManager::RequestHandler> MakeGetOverscrollModeHandler() {
  return MakeHandler<GetOverscrollMode>();
}
std::shared_ptr<ExtensionManager::RequestHandler> MakeSetOverscrollModeHandler() {
  return MakeHandler<SetOverscrollMode>();
}

}  // namespace kst::cef
