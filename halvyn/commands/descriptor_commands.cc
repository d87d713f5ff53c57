// The single-descriptor commands of the host-descriptor group: ibDescGet, ibDescMessage and
// ibDebugDescIdentity.
#include <vector>

#include "batch_play.h"
#include "browser_view.h"
#include "cef_argument_list.h"
#include "command_input.h"
#include "command_table.h"
#include "descriptor_json.h"
#include "error_codes.h"
#include "execution_context.h"
#include "host_glue.h"
#include "norvik/exception.h"

namespace kst::cef {
namespace {

// Runs three synchronous commands that carry descriptors and references between JSON-like CEF
// dictionaries and the host. In each, CreateCommand validates the arguments and deserializes them
// into the fields of a new Command; Execute later reads those fields, calls the host and writes
// the answer into the result list. The handlers themselves hold no state, so everything a run
// needs has to be stored in its Command. Bad input therefore fails before the host is asked for
// anything, and a host error becomes an exception.
class DescGet : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView& view, CefArgumentList& results) override;

    // Filled only when multiGet is false; otherwise multiGetRequest holds the whole query and this
    // stays empty.
    ib::ActionReferenceFacade reference;
    bool useExtendedReference = false;
    bool multiGet = false;
    MultiGetRequest multiGetRequest;
  };

  std::string GetName() override { return "ibDescGet"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    static const int kTypes[] = {VTYPE_DICTIONARY, VTYPE_DICTIONARY};
    CheckArgumentTypes(arguments, kTypes, 2);
    CheckedCefDictionary target = arguments.GetDictionary(0);
    CheckedCefDictionary options = arguments.GetDictionary(1);
    auto command = std::make_shared<Command>();
    // The mere presence of the key selects the multi-get form, whatever its value. The target is
    // then parsed together with the options and not deserialized as a reference.
    if (target.HasKey("_multiGetRef")) {
      command->multiGet = true;
      command->multiGetRequest = MultiGetRequest::Parse(target, options);
    } else {
      command->reference = ib::DeserializeReference(target.Get());
    }
    TryGetBool(options, "useExtendedReference", command->useExtendedReference);
    return command;
  }
};

void DescGet::Command::Execute(BrowserView&, CefArgumentList& results) {
  ib::ActionDescriptorFacade result;
  std::string errorText;
  IBErr error = 0;
  // multiGet is tested first, so useExtendedReference has no effect on a multi-get request even
  // when the options set it.
  if (multiGet) {
    error = multiGetRequest.Run(result, errorText);
  } else if (useExtendedReference) {
    error = PlayExtendedGet(reference, result, errorText);
  } else {
    error = ib::ActionDescriptorFacade::ActionControlGet(reference, result, errorText);
  }
  // One check serves all three paths, so the message names CActionControl::Get for each of them.
  // Throwing here leaves the result list unwritten.
  if (error != 0)
    ThrowError("CActionControl::Get failed with error: " + HostCodeText(error) + " msg: " + errorText,
               kErrorHost);
  results.SetDictionary(0, ib::SerializeDescriptor(result));
}

class DescMessage : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    // Answers from the option read in CreateCommand; without that option the command does not ask
    // to run during a modal state.
    bool CanExecuteWhileModal() override { return canExecuteWhileModal; }
    void Execute(BrowserView& view, CefArgumentList& results) override {
      // Function-local statics are looked up on the first Execute and then reused. At namespace
      // scope the lookup would run during static initialization instead.
      static const IBKey messageId = ib::StringIDToTypeID("directJavascriptMessage");
      static const IBKey commandKey = ib::StringIDToTypeID("command");
      static const IBKey valueKey = ib::StringIDToTypeID("value");
      ib::ActionDescriptorFacade message = ib::ActionDescriptorFacade::Create(kIBClassNull);
      message.PutString(commandKey, name);
      // The caller's arguments are nested under "value" rather than merged into the message, so an
      // argument that is itself called "command" cannot overwrite the name.
      message.PutObject(valueKey, kIBClassNull, arguments);
      ib::ActionDescriptorFacade answer = view.SendDirectMessageToHost(messageId, message);
      results.SetDictionary(0, ib::SerializeDescriptor(answer));
    }

    std::string name;
    ib::ActionDescriptorFacade arguments;
    bool canExecuteWhileModal = false;
  };

  std::string GetName() override { return "ibDescMessage"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    static const int kTypes[] = {VTYPE_STRING, VTYPE_DICTIONARY, VTYPE_DICTIONARY};
    CheckArgumentTypes(arguments, kTypes, 3);
    auto command = std::make_shared<Command>();
    command->name = arguments.GetString(0).ToString();
    command->arguments = ib::DeserializeDescriptor(arguments.GetDictionary(1).Get());
    TryGetBool(arguments.GetDictionary(2), "canExecuteWhileModal", command->canExecuteWhileModal);
    return command;
  }
};

class DescIdentity : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView&, CefArgumentList& results) override;

    ib::ActionDescriptorFacade descriptor;
    ib::ActionReferenceFacade reference;
  };

  std::string GetName() override { return "ibDebugDescIdentity"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    // Only the count is required here, because the code below accepts an argument of another type
    // and treats it as not given. Arguments after the second are ignored.
    norvik::require(arguments.GetSize() >= 2);
    auto command = std::make_shared<Command>();
    if (UsableDictionary(arguments, 0))
      command->descriptor = ib::DeserializeDescriptor(arguments.GetDictionary(0).Get());
    if (UsableDictionary(arguments, 1))
      command->reference = ib::DeserializeReference(arguments.GetDictionary(1).Get());
    return command;
  }

 private:
  // False for another type and for an empty dictionary. Either way the field keeps its empty
  // facade and Execute skips the host call: with {} and a filled reference, result 0 is an empty
  // dictionary and only result 1 can get a stream.
  static bool UsableDictionary(const CefArgumentList& arguments, size_t index) {
    if (arguments.GetType(index) != VTYPE_DICTIONARY) return false;
    return arguments.GetDictionary(index).Get()->GetSize() > 0;
  }
};

// Called by the host, so no exception may unwind through its frames. The context is the bare
// dictionary pointer, kept alive by the CefRefPtr in Execute. CefBinaryValue::Create copies the
// bytes, so the host's buffer is not needed afterwards.
void ActionStreamBytesCallback(size_t count, const void* bytes, void* context) {
  try {
    auto* dictionary = static_cast<CefDictionaryValue*>(context);
    dictionary->SetBinary("_actionStream", CefBinaryValue::Create(bytes, count));
  } catch (...) {
  }
}

void DescIdentity::Command::Execute(BrowserView&, CefArgumentList& results) {
  // Checked before either stream is made, even when both inputs are empty and the suite would not
  // be called.
  norvik::require(ib::gHostExternalUISuite != nullptr);
  CefRefPtr<CefDictionaryValue> descriptorStream = CefDictionaryValue::Create();
  if (!descriptor.IsEmpty()) {
    IBErr error = ib::gHostExternalUISuite->SerializeDescriptor(
        1, descriptor.Get(), ActionStreamBytesCallback, descriptorStream.get());
    if (error != 0) ThrowError("SerializeDescriptor failed with error: " + std::to_string(error), kErrorHost);
  }
  CefRefPtr<CefDictionaryValue> referenceStream = CefDictionaryValue::Create();
  if (!reference.IsEmpty()) {
    IBErr error = ib::gHostExternalUISuite->SerializeReference(1, reference.Get(), ActionStreamBytesCallback,
                                                               referenceStream.get());
    if (error != 0) ThrowError("SerializeReference failed with error: " + std::to_string(error), kErrorHost);
  }
  // Both slots are set even if nothing was serialized, so the descriptor stays at index 0 and the
  // reference at index 1.
  results.SetDictionary(0, descriptorStream);
  results.SetDictionary(1, referenceStream);
}

}  // namespace

// The factories sit outside the unnamed namespace so that the command tables can link to them,
// while the handler classes stay private to this code.
std::shared_ptr<ExtensionManager::RequestHandler> MakeDescIdentityHandler() {
  return MakeHandler<DescIdentity>();
}
std::shared_ptr<ExtensionManager::RequestHandler> MakeDescGetHandler() { return MakeHandler<DescGet>(); }
std::shared_ptr<ExtensionManager::RequestHandler> MakeDescMessageHandler() {
  return MakeHandler<DescMessage>();
}

}  // namespace kst::cef
