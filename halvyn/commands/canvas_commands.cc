// The host-descriptor group's canvas commands: scrollbar and target-path suppression, the overlay
// offsets, the active tool and a document's preview image.
#include <cmath>
#include <cstring>
#include <limits>

#include "browser_view.h"
#include "cef_argument_list.h"
#include "command_input.h"
#include "command_table.h"
#include "descriptor_json.h"
#include "error_codes.h"
#include "execution_context.h"
#include "host_glue.h"
#include "host_ui.h"
#include "norvik/exception.h"

namespace kst::cef {
namespace {

// One of the two suppression flags, its get and set slots and the names its failures carry.
struct SuppressionFlag {
  // Pointers to members of the host's suite, so one pair of templates can serve both flags: the
  // instance comes from ExternalUI() at each call and the record says which slot to use on it.
  IBErr (*IBExternalUISuite::*get)(int32_t*);
  IBErr (*IBExternalUISuite::*set)(int32_t);
  const char* getName;     // when a get-command's read fails
  const char* setGetName;  // when a set-command's read of the previous value fails
  const char* setName;
};

const SuppressionFlag kScrollbars = {&IBExternalUISuite::GetScrollbarSuppression,
                                     &IBExternalUISuite::SetScrollbarSuppression, "GetSuppressScrollbars",
                                     "GetSuppressScrollbars", "SuppressScrollbars"};
// Unlike the scrollbar record, this one names a failed read inside a set-command after the set, so
// the two read names must stay separate fields.
const SuppressionFlag kTargetPaths = {&IBExternalUISuite::GetTargetPathSuppression,
                                      &IBExternalUISuite::SetTargetPathSuppression, "GetSuppressTargetPaths",
                                      "SetSuppressTargetPaths", "SuppressTargetPaths"};

// Reads the flag through its get slot, with the caller passing the operation name that a failure
// should carry. Only 1 counts as on; 0 and other numbers read as false.
bool ReadFlag(const SuppressionFlag& flag, const char* operation) {
  int32_t value = 0;
  // The parentheses around the member access are required, because a call binds tighter than the
  // .* operator.
  CheckHostResult((ExternalUI().*flag.get)(&value), operation);
  return value == 1;
}

// Turns one flag on or off and answers its earlier state, so a page can put it back later.
// CreateCommand checks the argument and stores it; Execute does the host calls. With the flag on
// and an argument of false, the host receives 0 and the reply is true.
template <const SuppressionFlag& flag, const char* name>
class SetSuppression : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    explicit Command(bool v) : cef::Command(kSynchronous), value(v) {}
    void Execute(BrowserView&, CefArgumentList& results) override {
      // Must come before the write, or the reply would give the new state instead of the one being
      // replaced.
      bool previous = ReadFlag(flag, flag.setGetName);
      CheckHostResult((ExternalUI().*flag.set)(value ? 1 : 0), flag.setName);
      results.SetBool(0, previous);
    }
    bool value;
  };

  std::string GetName() override { return name; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    static const int kTypes[] = {VTYPE_BOOL};
    // Settles that there is a boolean at index 0 before GetBool reads it, so a wrong call is
    // refused before a command exists.
    CheckArgumentTypes(arguments, kTypes, 1);
    return std::make_shared<Command>(arguments.GetBool(0));
  }
};

// The reading half of the pair: it changes nothing in the host and ignores its arguments, and its
// failures carry getName instead of the names used by the set-command.
template <const SuppressionFlag& flag, const char* name>
class GetSuppression : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView&, CefArgumentList& results) override {
      results.SetBool(0, ReadFlag(flag, flag.getName));
    }
  };

  std::string GetName() override { return name; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList&) override {
    return std::make_shared<Command>();
  }
};

// Named arrays because a string literal cannot be a template argument; these have static storage,
// so their addresses can be.
constexpr char kSetSuppressScrollbars[] = "ibUiSetSuppressScrollbars";
constexpr char kGetSuppressScrollbars[] = "ibUiGetSuppressScrollbars";
constexpr char kSetSuppressTargetPaths[] = "ibUiSetSuppressTargetPaths";
constexpr char kGetSuppressTargetPaths[] = "ibUiGetSuppressTargetPaths";

// {"offset": {"top", "left", "bottom", "right"}} as the host has them now.
CefRefPtr<CefDictionaryValue> ReadOverlayOffsets() {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  // The slot takes left before top and right before bottom, while the dictionary is built top
  // first. All four are int32_t, so a swapped pair would compile and silently exchange the
  // offsets.
  CheckHostResult(ExternalUI().GetOverlayOffsets(&left, &top, &right, &bottom), "GetCenterOffsets");
  CefRefPtr<CefDictionaryValue> offset = CefDictionaryValue::Create();
  // A double holds every 32-bit integer exactly, so nothing is lost here, and ReadOffset takes the
  // values back as doubles.
  offset->SetDouble("top", top);
  offset->SetDouble("left", left);
  offset->SetDouble("bottom", bottom);
  offset->SetDouble("right", right);
  CefRefPtr<CefDictionaryValue> result = CefDictionaryValue::Create();
  result->SetDictionary("offset", offset);
  return result;
}

class GetOverlayOffsets : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView&, CefArgumentList& results) override {
      results.SetDictionary(0, ReadOverlayOffsets());
    }
  };

  std::string GetName() override { return "ibUiGetOverlayOffsets"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList&) override {
    return std::make_shared<Command>();
  }
};

// The host keeps the offsets in 32 bits: a value it cannot hold is refused, not wrapped.
int32_t ReadOffset(const CheckedCefDictionary& offset, const char* key) {
  double value = offset.GetDouble(key);
  // The test is written as a negated range check so that NaN, which fails both comparisons, is
  // refused too. The check has to precede the cast, since converting a double outside the target's
  // range is undefined behaviour.
  if (!(value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()))
    ThrowError(std::string("Overlay offset out of range: ") + key, kErrorIncorrectArguments);
  // The cast drops the fraction toward zero: 12.7 becomes 12 and -12.7 becomes -12.
  return static_cast<int32_t>(value);
}

// Replaces all four offsets at once and answers the earlier ones. The argument has the same shape
// as the reply, so a page can hand an earlier reply back to restore the offsets.
class SetOverlayOffsets : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView&, CefArgumentList& results) override {
      // Read before the write, so the reply holds the offsets being replaced.
      results.SetDictionary(0, ReadOverlayOffsets());
      CheckHostResult(ExternalUI().SetOverlayOffsets(left, top, right, bottom), "SetCenterOffsets");
    }
    int32_t top = 0, left = 0, bottom = 0, right = 0;
  };

  std::string GetName() override { return "ibUiSetOverlayOffsets"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    CheckedCefDictionary offset = SoleDictionaryArgument(arguments).GetDictionary("offset");
    auto command = std::make_shared<Command>();
    // All four keys are converted before the command is returned, so one bad value stops the
    // request while the host's offsets are still untouched.
    command->top = ReadOffset(offset, "top");
    command->left = ReadOffset(offset, "left");
    command->bottom = ReadOffset(offset, "bottom");
    command->right = ReadOffset(offset, "right");
    return command;
  }
};

// Answers the active tool's key as text, its title and whether it is modal. The host's fourth
// output, value, is received but not passed on.
class GetActiveTool : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView&, CefArgumentList& results) override {
      IBKey key = 0;
      ib::HostStringHolder title;
      int32_t value = 0, modal = 0;
      IBErr error = ExternalUI().GetActiveTool(&key, &title.handle, &value, &modal);
      // The title is copied and its handle released before the error is checked, so a failing call
      // that still handed over a string does not leave it behind. A null handle gives an empty
      // title.
      std::string titleText = title.handle ? ib::HostUnicodeStringToUtf8(title.handle) : std::string();
      ib::ReleaseHostStringNoThrow(title);
      CheckHostResult(error, "GetActiveTool");
      CefRefPtr<CefDictionaryValue> tool = CefDictionaryValue::Create();
      tool->SetString("key", ib::IDToString(key));
      tool->SetString("title", titleText);
      tool->SetBool("isModal", modal == 1);
      results.SetDictionary(0, tool);
    }
  };

  std::string GetName() override { return "ibGetActiveTool"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList&) override {
    return std::make_shared<Command>();
  }
};

// The record slot 19 takes, in the host's layout.
struct ImageRequest {
  // The host reads this record by address, so field order and widths must stay as they are: five
  // 4-byte fields put embedProfile at byte 20.
  int32_t version = 1;
  int32_t format = 1;  // 1 jpeg, 2 png
  int32_t width = 0;
  int32_t height = 0;
  int32_t scaling = 1;  // 1 none, 2 proportionalDown
  uint8_t embedProfile = 0;
};

// The largest preview side the plug-in asks the host for.
constexpr int32_t kMaxPreviewSide = 16384;

// Called by the host with the image bytes; context is the reply dictionary that Execute passed in.
// It encodes the bytes as base64 and adds "image" and "size" to that dictionary. Exceptions are
// swallowed here because they must not unwind through the host's frames.
int32_t OnPreviewImage(int32_t width, int32_t height, int32_t count, const uint8_t* bytes, void* context) {
  try {
    auto* result = static_cast<CefDictionaryValue*>(context);
    ib::HostHandleHolder encoded;
    IBErr error = ExternalUI().Base64Encode(count, bytes, 0, &encoded.handle);
    if (error != 0 || !encoded.handle) {
      ib::ReleaseHostHandleNoThrow(encoded);
      return 0;
    }
    const IBHandleSuite* handles = ib::gHostHandleSuite;
    void* address = nullptr;
    int32_t size = 0;
    // The address is valid only while the handle is locked, so the text is copied out before
    // Unlock, and Unlock runs only after a successful Lock.
    if (handles && handles->Lock(encoded.handle, &address) == 0) {
      if (handles->GetSize(encoded.handle, &size) == 0 && address && size >= 0) {
        std::string text(static_cast<const char*>(address), static_cast<size_t>(size));
        // A host that hands the text over as a C string leaves its terminator in the size.
        if (!text.empty() && text.back() == '\0') text.pop_back();
        result->SetString("image", text);
      }
      handles->Unlock(encoded.handle);
      // The presence of "image" marks a successful copy, so "size" is added only beside an image.
      // The numbers are the ones the host reports, not the ones requested.
      if (result->HasKey("image")) {
        CefRefPtr<CefDictionaryValue> sizeValue = CefDictionaryValue::Create();
        sizeValue->SetInt("width", width);
        sizeValue->SetInt("height", height);
        result->SetDictionary("size", sizeValue);
      }
    }
    ib::ReleaseHostHandleNoThrow(encoded);
  } catch (...) {
  }
  return 0;
}

// Checks every option in CreateCommand and fills the host's record there; Execute then asks for
// the image and OnPreviewImage fills in the reply.
class CreateDocumentPreview : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView&, CefArgumentList& results) override {
      // The host gets this dictionary as a bare pointer, which holds no reference; the local one
      // keeps it alive while the request runs.
      CefRefPtr<CefDictionaryValue> result = CefDictionaryValue::Create();
      CheckHostResult(ExternalUI().RequestDocumentImage(documentId, &request, OnPreviewImage, result.get()),
                      "IBExternalUISuite::RequestImage");
      result->SetString("format", request.format == 2 ? "png" : "jpeg");
      results.SetDictionary(0, result);
    }
    int32_t documentId = 0;
    ImageRequest request;
  };

  std::string GetName() override { return "ibCreateDocumentPreview"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    CheckedCefDictionary options = SoleDictionaryArgument(arguments);
    auto command = std::make_shared<Command>();
    // A reference into the command, not a copy: the values set below land in the record whose
    // address Execute gives to the host.
    ImageRequest& request = command->request;
    command->documentId = options.GetInt("documentId");
    // Base64 is the only form the callback produces, so the choice is checked but not stored.
    if (GetUtf8String(options, "encoding") != "base64")
      ThrowError("Unsupported encoding", kErrorIncorrectArguments);
    std::string format = GetUtf8String(options, "format");
    if (format == "jpeg")
      request.format = 1;
    else if (format == "png")
      request.format = 2;
    else
      ThrowError("Unsupported format", kErrorIncorrectArguments);
    CheckedCefDictionary size = options.GetDictionary("size");
    request.width = size.GetInt("width");
    request.height = size.GetInt("height");
    // Each side is limited separately and both ends are allowed: 16384 by 16384 passes, 16385 by 1
    // and 0 by 100 do not.
    if (request.width <= 0 || request.height <= 0 || request.width > kMaxPreviewSide ||
        request.height > kMaxPreviewSide)
      ThrowError("Unsupported size: width and height must be 1 to " + std::to_string(kMaxPreviewSide),
                 kErrorIncorrectArguments);
    std::string scaling = GetUtf8String(options, "scaling");
    if (scaling == "none")
      request.scaling = 1;
    else if (scaling == "proportionalDown")
      request.scaling = 2;
    else
      ThrowError("Unknown scaling value", kErrorIncorrectArguments);
    // Starts as false, so the profile is embedded only when the option is read as true.
    bool embed = false;
    TryGetBool(options, "embedProfile", embed);
    request.embedProfile = embed ? 1 : 0;
    return command;
  }
};

}  // namespace

// The flag record and the command name are chosen separately here and nothing ties them together:
// a scrollbar name paired with kTargetPaths would compile and drive the wrong flag.
std::shared_ptr<ExtensionManager::RequestHandler> MakeSetSuppressScrollbarsHandler() {
  return MakeHandler<SetSuppression<kScrollbars, kSetSuppressScrollbars>>();
}
std::shared_ptr<ExtensionManager::RequestHandler> MakeGetSuppressScrollbarsHandler() {
  return MakeHandler<GetSuppression<kScrollbars, kGetSuppressScrollbars>>();
}
std::shared_ptr<ExtensionManager::RequestHandler> MakeSetSuppressTargetPathsHandler() {
  return MakeHandler<SetSuppression<kTargetPaths, kSetSuppressTargetPaths>>();
}
std::shared_ptr<ExtensionManager::RequestHandler> MakeGetSuppressTargetPathsHandler() {
  return MakeHandler<GetSuppression<kTargetPaths, kGetSuppressTargetPaths>>();
}
std::shared_ptr<ExtensionManager::RequestHandler> MakeGetOverlayOffsetsHandler() {
  return MakeHandler<GetOverlayOffsets>();
}
std::shared_ptr<ExtensionManager::RequestHandler> MakeSetOverlayOffsetsHandler() {
  return MakeHandler<SetOverlayOffsets>();
}
std::shared_ptr<ExtensionManager::RequestHandler> MakeGetActiveToolHandler() {
  return MakeHandler<GetActiveTool>();
}
std::shared_ptr<ExtensionManager::RequestHandler> MakeCreateDocumentPreviewHandler() {
  return MakeHandler<CreateDocumentPreview>();
}

}  // namespace kst::cef
