// ibDescBatchPlay: a list of host commands played in order, synchronously (optionally inside one
// history state) or posted to the host and collected as the host completes them.
#include "batch_play.h"

#include <algorithm>
#include <vector>

#include "cef_argument_list.h"
#include "cef_pump.h"
#include "command_input.h"
#include "command_table.h"
#include "descriptor_json.h"
#include "error_codes.h"
#include "execution_context.h"
#include "host_glue.h"
#include "json_provider.h"
#include "main_thread_relay.h"
#include "multi_get.h"
#include "plugin_state.h"

namespace kst::cef {
namespace {

// Plays a page's list of descriptor commands on the host and returns two parallel lists, results
// and errors, where slot i belongs to command i. CreateCommand picks a synchronous or an
// asynchronous command, and both turn the page's list into items with the same parser. The
// synchronous one plays its items in a loop, directly or from inside a host callback. The
// asynchronous one posts each item under a token; completions move to the main thread, find their
// batch through the shared list of pending plays and fill their slots until all are in. That list
// also keeps a batch alive while its plays are open.
constexpr IBKey kGetEvent = IB_FOURCC('g', 'e', 't', 'd');
constexpr IBKey kSetEvent = IB_FOURCC('s', 'e', 't', 'd');
// In a set descriptor the new value sits under this key, next to the target reference under
// kIBClassNull.
constexpr IBKey kTargetValueKey = IB_FOURCC('T', ' ', ' ', ' ');
constexpr IBErr kNoData = 0x66626172;  // 'fbar'

// Pages see numbers from one: index 0 gives "Command number: 1".
std::string CommandNumber(size_t index) { return "Command number: " + std::to_string(index + 1); }

CefRefPtr<CefDictionaryValue> ErrorEntry(int code, const std::string& text) {
  return MakeErrorValueWithText(code, text);
}

// Either descriptor or multiGet is filled, as useMultiGet decides; the other stays at its default
// and must not be played.
struct BatchPlayItem {
  IBKey eventId = 0;
  ib::ActionDescriptorFacade descriptor;
  bool useExtendedReference = false;
  bool useMultiGet = false;
  MultiGetRequest multiGet;
};

// Per-command options: a key of another type is ignored. CEF types a missing key VTYPE_INVALID.
bool CommandOption(const CheckedCefDictionary& options, const char* key) {
  return options.Get()->GetType(key) == VTYPE_BOOL && options.Get()->GetBool(key);
}

// The event of command |i|; a command that is not a dictionary with a string "name" fails with the
// checked reads' errors.
IBKey CommandEvent(const CheckedCefList& commands, size_t i) {
  CefRefPtr<CefListValue> list = commands.Get();
  if (list->GetType(i) == VTYPE_DICTIONARY) {
    CefRefPtr<CefDictionaryValue> command = list->GetDictionary(i);
    if (command->GetType("name") == VTYPE_STRING) return ib::StringToID(command->GetString("name").ToString());
  }
  // Reached only when a type did not match, so that the checked reads raise their own error for
  // it.
  return ib::StringToID(commands.GetDictionary(i).GetString("name").ToString());
}

class DescPlayBatch : public ExtensionManager::RequestHandler {
 public:
  class BatchPlayCommand : public Command {
   public:
    using Command::Command;
    bool CanExecuteWhileModal() override { return canExecuteWhileModal; }
    virtual void ParseOptions(const CheckedCefList& commands, const CheckedCefDictionary& options);

    bool allGets = false;
    // Stays true for a batch made only of gets. For any other batch CreateCommand replaces it with
    // the page's choice, which defaults to false.
    bool canExecuteWhileModal = true;
    bool isUserInteractionCommand = false;
    std::vector<BatchPlayItem> items;
    // The base ParseOptions replaces this with a value from 0 to 2, or throws.
    int32_t dialogMode = 3;

   protected:
    void BuildPlayList(const CheckedCefList& commands, const CheckedCefDictionary& options, bool synchronous);
  };
  class SynchronousCommand;
  class AsynchronousCommand;

  std::string GetName() override { return "ibDescBatchPlay"; }
  std::shared_ptr<Command> CreateCommand(BrowserView& view, const CefArgumentList& arguments) override;
};

class DescPlayBatch::SynchronousCommand : public BatchPlayCommand {
 public:
  SynchronousCommand() : BatchPlayCommand(kSynchronous) {}
  void ParseOptions(const CheckedCefList& commands, const CheckedCefDictionary& options) override;
  void Execute(BrowserView& view, CefArgumentList& results) override;
  void PlayBatchSynchronously(CefArgumentList& results);

  bool continueOnError = false;
  bool hasHistoryState = false;
  std::string historyName;
  ib::ActionReferenceFacade historyTarget;
  bool coalesce = false;
  bool suppressHistoryStateNotification = false;
  bool ignoreTargetWhenModal = false;
  bool immediateUpdate = false;
  // An index into the names draft, medium and final, so the default 2 is "final".
  int32_t quality = 2;
  // Stays -1 when the page names no document, and is handed to the host like that.
  int32_t documentId = -1;

 private:
  void ReadPaintOptions(const CheckedCefDictionary& options);
  void ReadHistoryStateInfo(const CheckedCefDictionary& options);
  void ExecuteInHistoryState(CefArgumentList& results);
};

class DescPlayBatch::AsynchronousCommand : public BatchPlayCommand {
 public:
  AsynchronousCommand() : BatchPlayCommand(kAsynchronous) {}
  void ParseOptions(const CheckedCefList& commands, const CheckedCefDictionary& options) override;
  void Start(BrowserView& view) override;
  void WriteAsyncResult(BrowserView& view, CefArgumentList& results) override;
  void Cancel(BrowserView& view) override;

  // One completion, on the main thread; |result| is the serialised result (empty when that failed).
  void OnAsyncPlayCompleted(size_t index, IBErr error, const std::string& errorText,
                            CefRefPtr<CefDictionaryValue> result);
  void CancelPendingPlays();

  // Weak, so that the command does not own itself. CreateCommand must set it, because Start locks
  // it to give each pending play a share in the batch.
  std::weak_ptr<AsynchronousCommand> self;

 private:
  void FinishWhenComplete();

  // Counts failed plays as well as successful ones; the batch is complete when it reaches the
  // number of items.
  size_t completedCount_ = 0;
  bool posting_ = false;
  bool finished_ = false;
  CheckedCefList resultList_ = CheckedCefList::New();
  CheckedCefList errorList_ = CheckedCefList::New();
};

// ---- the plays posted to the host ----

// One posted play. The host is handed the token, not the play id, so a completion that arrives before
// the posting call has returned its id still finds its batch.
struct PendingPlay {
  uintptr_t token;
  int32_t playId;
  // False until the posting call has returned. Until then playId is a placeholder 0 and must not
  // be used to withdraw the play.
  bool idKnown;
  // Shared ownership: the batch cannot be destroyed while one of its plays is still listed.
  std::shared_ptr<DescPlayBatch::AsynchronousCommand> command;
  size_t index;
};

// Not locked, so it must be touched on the main thread only; completions from other threads get
// here through the relay.
std::vector<PendingPlay>& PendingAsyncPlays() {
  static std::vector<PendingPlay> plays;
  return plays;
}

// Counts from 1, so the 0 of a freshly made Completion matches no entry.
uintptr_t NextToken() {
  static uintptr_t next = 0;
  return ++next;
}

struct Completion {
  uintptr_t token = 0;
  IBErr error = 0;
  std::string errorText;
  CefRefPtr<CefDictionaryValue> result;
};

void DeliverCompletion(const Completion& completion) {
  std::vector<PendingPlay>& plays = PendingAsyncPlays();
  auto it = std::find_if(plays.begin(), plays.end(), [&](auto& p) { return p.token == completion.token; });
  if (it == plays.end()) return;  // withdrawn, or the batch is gone
  // Taken out of the list before the call, because finishing the batch may change the list and
  // invalidate the iterator. The local copy keeps the batch alive until the call returns.
  PendingPlay play = std::move(*it);
  plays.erase(it);
  play.command->OnAsyncPlayCompleted(play.index, completion.error, completion.errorText, completion.result);
}

// The host's completion of a posted play, on whatever thread the host chose. The result descriptor
// lives only for this call, so it is serialised here; the batch itself is touched on the main thread.
int32_t AsyncPlayCompletionCallback(int32_t, IBErr error, void* context, IBDescriptor result) {
  // Nothing may be thrown into the host, which is why the whole body is guarded.
  try {
    Completion completion;
    completion.token = reinterpret_cast<uintptr_t>(context);
    completion.error = error;
    ib::ActionDescriptorFacade wrapped = ib::ActionDescriptorFacade::Wrap(result);
    if (error != 0) {
      ib::FormatPlayError(error, wrapped, completion.errorText);
    } else {
      // A failed conversion still has to be delivered. It travels as error 0 with a null result,
      // which OnAsyncPlayCompleted turns into an error entry; if it were dropped, the count would
      // fall short and the batch would not finish.
      try {
        completion.result = ib::SerializeDescriptor(wrapped);
      } catch (...) {
        completion.result = nullptr;
      }
    }
    RunOnMainThread([completion = std::move(completion)] { DeliverCompletion(completion); });
  } catch (...) {
  }
  return 0;
}

// ---- options and the play list ----

void DescPlayBatch::BatchPlayCommand::ParseOptions(const CheckedCefList&,
                                                   const CheckedCefDictionary& options) {
  if (!options.Get()) ThrowError("Missing batch options dictionary", kErrorIncorrectArguments);
  // An absent interactionMode counts as 3.
  int32_t interactionMode = 3;
  TryGetInt(options, "interactionMode", interactionMode);
  if (interactionMode < 1 || interactionMode > 3)
    throw norvik::Exception("Unknown interactionMode: " + std::to_string(interactionMode));
  // The page counts from 1 and the host call from 0: interactionMode 1 becomes 0, and the default
  // 3 becomes 2.
  dialogMode = interactionMode - 1;
}

void DescPlayBatch::BatchPlayCommand::BuildPlayList(const CheckedCefList& commands,
                                                    const CheckedCefDictionary& options, bool synchronous) {
  // The id is looked up on first use and kept for later batches.
  static const IBKey forceNotify = ib::StringIDToTypeID("forceNotify");
  if (!commands.Get()) ThrowError("null pointer encountered for playList", kErrorIncorrectArguments);
  const size_t count = commands.Get()->GetSize();
  items.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // Each member is typed once; a missing one types as VTYPE_INVALID.
    if (commands.GetType(i) != VTYPE_DICTIONARY)
      ThrowError(CommandNumber(i) + " was not an object", kErrorIncorrectArguments);
    // Read only where the types were checked, so the unchecked reads cannot fail.
    CefRefPtr<CefDictionaryValue> command = commands.Get()->GetDictionary(i);
    if (command->GetType("name") != VTYPE_STRING || command->GetType("descriptor") != VTYPE_DICTIONARY)
      ThrowError(CommandNumber(i) + " did not have the expected format", kErrorIncorrectArguments);
    BatchPlayItem item;
    if (command->GetType("options") == VTYPE_DICTIONARY) {
      // Within this block the name means the command's own options and hides the batch options.
      // The multi-get parse further down is outside it and receives the batch options.
      CheckedCefDictionary options(command->GetDictionary("options"));
      item.useExtendedReference = CommandOption(options, "useExtendedReference");
      item.useMultiGet = CommandOption(options, "useMultiGet");
    }
    // The asynchronous path posts the descriptor straight to the host and has no step that
    // resolves an extended reference or runs a multi-get, so both are refused before anything is
    // posted.
    if (!synchronous && item.useExtendedReference)
      ThrowError(CommandNumber(i) + " uses extended references. This is not supported in asynchronous mode",
                 kErrorIncorrectArguments);
    if (!synchronous && item.useMultiGet)
      ThrowError(CommandNumber(i) + " uses multiget. This is not supported in asynchronous mode",
                 kErrorIncorrectArguments);
    try {
      // Inside the try, so that a name that cannot be converted is also reported with its command
      // number.
      item.eventId = ib::StringToID(command->GetString("name").ToString());
      if (item.useMultiGet) {
        CheckedCefDictionary descriptor(command->GetDictionary("descriptor"));
        if (item.eventId != kGetEvent)
          ThrowError("A multiget command must be of type 'get'", kErrorIncorrectArguments);
        // The key "null" holds the command's target reference.
        if (!descriptor.HasKey("null") || descriptor.Get()->GetType("null") != VTYPE_DICTIONARY)
          ThrowError("Multiget command without a target", kErrorIncorrectArguments);
        item.multiGet = MultiGetRequest::Parse(descriptor.GetDictionary("null"), options);
      } else {
        item.descriptor = ib::DeserializeDescriptor(command->GetDictionary("descriptor"));
        item.descriptor.PutBoolean(forceNotify, true);
      }
    } catch (kst::Exception& e) {
      // The number is added to the caught object itself, and the bare throw passes on that same
      // object, so its type and error code survive.
      e.AppendContext(CommandNumber(i) + " could not be converted to action-descriptor format");
      throw;
    }
    items.push_back(std::move(item));
  }
}

void DescPlayBatch::SynchronousCommand::ParseOptions(const CheckedCefList& commands,
                                                     const CheckedCefDictionary& options) {
  BatchPlayCommand::ParseOptions(commands, options);
  ReadPaintOptions(options);
  ReadOptionalBool(options, "continueOnError", continueOnError);
  ReadOptionalBool(options, "ignoreTargetWhenModal", ignoreTargetWhenModal);
  ReadHistoryStateInfo(options);
  // Built last, so that a bad option fails the request before any descriptor is converted.
  BuildPlayList(commands, options, true);
}

void DescPlayBatch::SynchronousCommand::ReadPaintOptions(const CheckedCefDictionary& options) {
  CheckedCefDictionary paint;
  // Without paintOptions the defaults stand: no immediate update, quality 2 and document -1.
  if (!TryGetDictionary(options, "paintOptions", paint)) return;
  TryGetBool(paint, "immediateUpdate", immediateUpdate);
  std::string text;
  if (TryGetString(paint, "quality", text)) {
    static const char* const kQualities[] = {"draft", "medium", "final"};
    auto found =
        std::find_if(std::begin(kQualities), std::end(kQualities), [&](const char* q) { return text == q; });
    if (found == std::end(kQualities))
      ThrowError("Unknown value for quality: " + text, kErrorIncorrectArguments);
    // The position in the table is the value: "medium" is the second name and gives 1.
    quality = static_cast<int32_t>(found - std::begin(kQualities));
  }
  TryGetInt(paint, "documentId", documentId);
}

void DescPlayBatch::SynchronousCommand::ReadHistoryStateInfo(const CheckedCefDictionary& options) {
  // No key means that the batch runs without a history state; a key of the wrong type is an error
  // and is not ignored.
  if (!options.HasKey("historyStateInfo")) return;
  if (options.Get()->GetType("historyStateInfo") != VTYPE_DICTIONARY)
    ThrowError("Incorrect type for: historyStateInfo Expected type is dictionary. Actual type is: " +
                   TypeNameOf(options, "historyStateInfo"),
               kErrorIncorrectArguments);
  CheckedCefDictionary info = options.GetDictionary("historyStateInfo");
  if (!info.HasKey("name") || info.Get()->GetType("name") != VTYPE_STRING)
    ThrowError("missing key or inforrect type for: name expected type is string", kErrorIncorrectArguments);
  historyName = info.GetString("name").ToString();
  if (!info.HasKey("target") || info.Get()->GetType("target") != VTYPE_DICTIONARY)
    ThrowError("missing key or inforrect type for: target expected type is dictionary",
               kErrorIncorrectArguments);
  historyTarget = ib::DeserializeReference(info.GetDictionary("target").Get());
  ReadOptionalBool(info, "coalesce", coalesce);
  ReadOptionalBool(info, "suppressHistoryStateNotification", suppressHistoryStateNotification);
  // Set only after name and target have been read, so Execute cannot enter the history path with
  // half of the data.
  hasHistoryState = true;
}

void DescPlayBatch::AsynchronousCommand::ParseOptions(const CheckedCefList& commands,
                                                      const CheckedCefDictionary& options) {
  BatchPlayCommand::ParseOptions(commands, options);
  BuildPlayList(commands, options, false);
}

std::shared_ptr<Command> DescPlayBatch::CreateCommand(BrowserView&, const CefArgumentList& arguments) {
  static const int kTypes[] = {VTYPE_LIST, VTYPE_DICTIONARY};
  CheckArgumentTypes(arguments, kTypes, 2);
  CheckedCefList commands = arguments.GetList(0);
  CheckedCefDictionary options = arguments.GetDictionary(1);

  bool allGets = true;
  const size_t count = commands.Get()->GetSize();
  // Stops at the first command that is not a get, so later entries may go unchecked here;
  // BuildPlayList checks each of them. An empty list leaves allGets true.
  for (size_t i = 0; i < count && allGets; ++i) allGets = CommandEvent(commands, i) == kGetEvent;

  bool synchronous = true;
  // A batch is synchronous unless the page says otherwise.
  ReadOptionalBool(options, "synchronous", synchronous);
  std::shared_ptr<BatchPlayCommand> command;
  if (synchronous) {
    command = std::make_shared<SynchronousCommand>();
  } else {
    auto async = std::make_shared<AsynchronousCommand>();
    async->self = async;
    command = async;
  }
  // Called through the base pointer, so the chosen kind parses its own options. A throw here means
  // that no command is returned and nothing was played.
  command->ParseOptions(commands, options);
  command->allGets = allGets;
  // For a batch of gets alone the key is not even read, so a page cannot forbid such a batch while
  // the host is modal.
  if (!allGets) {
    bool whileModal = false;
    ReadOptionalBool(options, "canExecuteWhileModal", whileModal);
    command->canExecuteWhileModal = whileModal;
  }
  ReadOptionalBool(options, "isUserInteractionCommand", command->isUserInteractionCommand);
  return command;
}

// ---- synchronous play ----

IBErr PlayExtendedSet(ib::ActionDescriptorFacade& descriptor, int32_t dialogMode,
                      ib::ActionDescriptorFacade& result, std::string& errorText) {
  // The host's set takes a plain target, so a value nested deeper is changed in three steps: read
  // the whole target, replace the value at the path in a copy, then set the whole target from that
  // copy.
  ib::ActionReferenceFacade reference = descriptor.GetReference(kIBClassNull);
  ib::ActionReferenceFacade target;
  std::vector<ib::PathElement> path;
  ib::CollectReferencePath(reference, target, path);
  // A path of at most one element needs no nested replacement and is played as an ordinary set.
  if (path.size() <= 1) return ib::PlayHostEvent(kSetEvent, descriptor, dialogMode, result, errorText);
  ib::ActionDescriptorFacade current;
  IBErr error = target.ActionControlGet(current, errorText);
  bool placed = false;
  ib::ActionDescriptorFacade replaced;
  if (error == 0) ib::ReplaceValueAtPath(replaced, current, path, descriptor, kTargetValueKey, placed);
  // A failed read and a path that leads nowhere give the same error code, which
  // PlayBatchSynchronously looks for.
  if (error != 0 || !placed)
    ThrowError("Extended eventSet could not locate value specified by the extended target reference",
               kErrorExtendedSetTarget);
  ib::ActionDescriptorFacade set = ib::ActionDescriptorFacade::Create(kIBClassNull);
  set.PutReference(kIBClassNull, target);
  set.PutObject(kTargetValueKey, kIBClassNull, replaced);
  // Drops text left over from the read, so that it cannot be taken for the message of the set.
  errorText.clear();
  return ib::PlayHostEvent(kSetEvent, set, dialogMode, result, errorText);
}

void DescPlayBatch::SynchronousCommand::PlayBatchSynchronously(CefArgumentList& results) {
  CheckedCefList resultList = CheckedCefList::New();
  CheckedCefList errorList = CheckedCefList::New();
  // Asked once, so the whole batch is treated alike even if the host's modal state changes while
  // it plays.
  const bool modal = IsHostModal();
  bool failed = false;
  // Without continueOnError the loop ends after the first failure and the lists stay short: if the
  // second of five commands fails, both hold two entries.
  for (size_t i = 0; i < items.size() && (!failed || continueOnError); ++i) {
    BatchPlayItem& item = items[i];
    ib::ActionDescriptorFacade result;
    std::string errorText;
    IBErr code = 0;
    if (item.useMultiGet) {
      code = item.multiGet.Run(result, errorText);
    } else if (item.useExtendedReference && item.eventId == kGetEvent) {
      code = PlayExtendedGet(item.descriptor.GetReference(kIBClassNull), result, errorText);
    } else if (item.useExtendedReference && item.eventId == kSetEvent) {
      try {
        code = PlayExtendedSet(item.descriptor, dialogMode, result, errorText);
      } catch (const kst::Exception& e) {
        // The request fails with 1101, but what was played before stays visible to the page.
        if (e.code() == kErrorExtendedSetTarget) {
          // The lists are put into the results before the rethrow, since the normal exit at the
          // end of the method is skipped.
          resultList.SetNull(i);
          errorList.SetDictionary(i, ErrorEntry(e.code(), e.message()));
          results.SetList(0, resultList);
          results.SetList(1, errorList);
        }
        throw;
      }
    } else {
      // While the host is modal the page may ask for targets to be ignored; the target is then
      // removed from the descriptor before the play.
      if (modal && ignoreTargetWhenModal && item.descriptor.HasKey(kIBClassNull))
        item.descriptor.Erase(kIBClassNull);
      code = ib::PlayHostEvent(item.eventId, item.descriptor, dialogMode, result, errorText);
    }
    if (code != 0) {
      failed = true;
      resultList.SetNull(i);
      errorList.SetDictionary(
          i, ErrorEntry(kErrorHost,
                        "Imbrast returned an error when playing command number: " + std::to_string(i + 1) +
                            " Imbrast code: " + HostCodeText(code) + " Imbrast message: " + errorText));
      continue;
    }
    try {
      resultList.SetDictionary(i, ib::SerializeDescriptor(result));
      // Fills the error slot of a command that succeeded, so both lists keep the same indices.
      errorList.SetDictionary(i, MakeUndefinedValue());
    } catch (...) {
      // The host has already carried out this command, but an unreadable result still counts as a
      // failure and ends the batch unless continueOnError is set.
      failed = true;
      resultList.SetNull(i);
      errorList.SetDictionary(
          i, ErrorEntry(kErrorConversionFailed,
                        "The result descriptor for command number: " + std::to_string(i + 1) +
                            " could not be converted to a Cef dictionary"));
    }
    PumpCef(1, kPumpUpdateWindows);
  }
  results.SetList(0, resultList);
  results.SetList(1, errorList);
}

// Carries the call through the host's untyped pointer. It lives on the stack of
// ExecuteInHistoryState, so it is valid only until RunInHistoryState returns.
struct HistoryStateData {
  DescPlayBatch::SynchronousCommand* command;
  CefArgumentList* results;
  bool ran = false;
  int code = 0;
  std::string text;
};

IBErr HistoryStateCallback(void* data) {
  if (!data) return kNoData;
  auto* state = static_cast<HistoryStateData*>(data);
  // Set before playing, so a batch that throws is still known to have been started.
  state->ran = true;
  try {
    state->command->PlayBatchSynchronously(*state->results);
  } catch (...) {
    // Nothing may escape into the host; the failure is reported once the host has returned.
    GetCurrentExceptionInfo(state->code, state->text);
  }
  // The host gets 0 even when the batch threw; the failure is in state->code, and failures of
  // single commands are in the result lists.
  return 0;
}

void DescPlayBatch::SynchronousCommand::ExecuteInHistoryState(CefArgumentList& results) {
  ib::HostStringHolder name;
  ib::ResetHostString(name, ib::Utf8ToHostUnicodeString(historyName));
  // Frees the host string on each way out, including the throws below.
  struct Release {
    ib::HostStringHolder& holder;
    ~Release() { ib::ReleaseHostStringNoThrow(holder); }
  } release{name};
  if (coalesce)
    ib::ExternalUICallSlot38(documentId, historyName.c_str(), suppressHistoryStateNotification ? 1 : 0,
                             name.handle);
  norvik::require(ib::gHostActionControlSuite != nullptr);
  HistoryStateData data{this, &results, false, 0, {}};
  IBErr error = ib::gHostActionControlSuite->RunInHistoryState(historyTarget.Get(), HistoryStateCallback,
                                                               &data, name.handle);
  // The batch's own exception comes first, as it says the most. The host's error is next, and the
  // last check catches a host that reported success without calling back.
  if (data.code != 0) ThrowError(data.text, data.code);
  if (error != 0) ThrowError("RunInHistoryState failed with error: " + std::to_string(error), kErrorHost);
  if (!data.ran) ThrowError("The host did not play the batch in its history state", kErrorUnknown);
}

void DescPlayBatch::SynchronousCommand::Execute(BrowserView&, CefArgumentList& results) {
  if (hasHistoryState) {
    ExecuteInHistoryState(results);
  } else {
    PlayBatchSynchronously(results);
  }
  // Reached only if the play did not throw. Failures of single commands do not throw, so the
  // update still follows them.
  if (immediateUpdate) ib::ExternalUICallSlot28(documentId, quality);
  if (isUserInteractionCommand && ib::gHostExternalUISuite) ib::gHostExternalUISuite->UserInteractionEnded();
}

// ---- asynchronous play ----

void DescPlayBatch::AsynchronousCommand::Start(BrowserView&) {
  OpenMainThreadRelay();
  // Sized in advance because completions may come in any order and each writes to its own index.
  resultList_.SetSize(items.size());
  errorList_.SetSize(items.size());
  std::shared_ptr<AsynchronousCommand> me = self.lock();
  norvik::require(me != nullptr);
  posting_ = true;
  for (size_t i = 0; i < items.size(); ++i) {
    // Registered before posting: the host may complete the play inside the posting call.
    const uintptr_t token = NextToken();
    PendingAsyncPlays().push_back({token, 0, false, me, i});
    int32_t playId = 0;
    IBErr error = 0;
    try {
      // The token is a number passed in the context pointer, not an address; the callback must
      // only cast it back.
      error = ib::PlayHostEventAsync(GetPluginRef(), items[i].eventId, items[i].descriptor, dialogMode,
                                     AsyncPlayCompletionCallback, reinterpret_cast<void*>(token), playId);
    } catch (...) {
      // An exception while posting is handled as a failed post, so that the cleanup below runs for
      // it too.
      error = kIBErrGeneral;
    }
    std::vector<PendingPlay>& plays = PendingAsyncPlays();
    // Searched again, since the list may have grown or shrunk during the call. No entry means that
    // the play was completed or withdrawn meanwhile.
    auto it = std::find_if(plays.begin(), plays.end(), [&](auto& p) { return p.token == token; });
    if (error != 0) {
      if (it != plays.end()) plays.erase(it);
      posting_ = false;
      // A batch is posted whole or not at all: if the third post fails, the first two plays are
      // withdrawn where still pending, and only then does the request fail.
      CancelPendingPlays();
      ThrowError("Cannot post commands", kErrorUnknown);
    }
    // The host keeps its own copy; a batch waiting for the host holds no host object.
    items[i].descriptor.Reset();
    if (it != plays.end()) {
      it->playId = playId;
      it->idKnown = true;
    }
  }
  posting_ = false;
  // Finishes here if all plays completed while posting, and also for an empty batch, where 0 of 0
  // are complete.
  FinishWhenComplete();
}

void DescPlayBatch::AsynchronousCommand::OnAsyncPlayCompleted(size_t index, IBErr error,
                                                              const std::string& errorText,
                                                              CefRefPtr<CefDictionaryValue> result) {
  // Counted before the outcome is looked at, because a failed play must bring the batch closer to
  // its end as well.
  ++completedCount_;
  if (error != 0) {
    resultList_.SetNull(index);
    errorList_.SetDictionary(
        index,
        ErrorEntry(kErrorHost,
                   "Imbrast returned an error when executing command number: " + std::to_string(index + 1) +
                       " Imbrast code: " + std::to_string(error) + " Imbrast message: " + errorText));
  } else if (!result) {
    resultList_.SetNull(index);
    errorList_.SetDictionary(
        index, ErrorEntry(kErrorConversionFailed,
                          "The result descriptor for command number: " + std::to_string(index + 1) +
                              " could not be converted to a Cef dictionary"));
  } else {
    resultList_.SetDictionary(index, result);
    errorList_.SetDictionary(index, MakeUndefinedValue());
  }
  FinishWhenComplete();
}

void DescPlayBatch::AsynchronousCommand::FinishWhenComplete() {
  // Only once every item is posted: a completion during posting must not end the batch early.
  if (posting_ || finished_ || completedCount_ < items.size()) return;
  // Set before FinishAsync, so that a nested call cannot finish the batch twice.
  finished_ = true;
  FinishAsync();
}

void DescPlayBatch::AsynchronousCommand::WriteAsyncResult(BrowserView&, CefArgumentList& results) {
  results.SetList(0, resultList_);
  results.SetList(1, errorList_);
}

void DescPlayBatch::AsynchronousCommand::Cancel(BrowserView&) { CancelPendingPlays(); }

void DescPlayBatch::AsynchronousCommand::CancelPendingPlays() {
  // Only plays still pending are withdrawn; completed ones are already out of the list.
  std::vector<PendingPlay>& plays = PendingAsyncPlays();
  // The entries leave the shared list before the host is called, so a completion during a
  // withdrawal finds nothing to deliver. The moved entries also keep this batch alive until the
  // method ends.
  std::vector<PendingPlay> mine;
  for (auto it = plays.begin(); it != plays.end();) {
    if (it->command.get() == this) {
      mine.push_back(std::move(*it));
      it = plays.erase(it);
    } else {
      ++it;
    }
  }
  for (PendingPlay& play : mine)
    if (play.idKnown) ib::ActionControlSlot10(GetPluginRef(), play.playId);
}

}  // namespace

MultiGetRequest MultiGetRequest::Parse(const CheckedCefDictionary& reference,
                                       const CheckedCefDictionary& options) {
  MultiGetRequest request;
  // The starting range, which stands if the reference does not give another one.
  ib::MultiGetRange range{kIBClassNull, 0, 0};
  ib::MultiRefParser(*ib::json::MakeCefDictionaryProvider(reference.Get()), request.propertyList, range,
                     request.target);
  if (request.propertyList.empty())
    ThrowError("property list empty in multi-getter reference", kErrorIncorrectArguments);
  request.rangeClass = range.cls;
  request.rangeFirst = range.index;
  request.rangeCount = range.count;
  bool failOnMissingProperty = true, failOnMissingElement = true;
  TryGetBool(options, "failOnMissingProperty", failOnMissingProperty);
  TryGetBool(options, "failOnMissingElement", failOnMissingElement);
  // Two switches in one number: both on gives 3, only the property switch 1, only the element
  // switch 2 and neither 0. Both are on unless the page turns them off.
  request.failureFlags = (failOnMissingProperty ? 1 : 0) + (failOnMissingElement ? 2 : 0);
  return request;
}

IBErr MultiGetRequest::Run(ib::ActionDescriptorFacade& result, std::string& errorText) const {
  norvik::require(ib::gHostExternalUISuite != nullptr);
  IBDescriptor out = nullptr;
  IBErr error = ib::gHostExternalUISuite->MultiGet(target.Get(), propertyList.data(),
                                                   static_cast<int32_t>(propertyList.size()), rangeClass,
                                                   rangeFirst, rangeCount, failureFlags, &out);
  // Wrapped before the error is looked at, since the error text is formed from the result
  // descriptor too.
  result = ib::ActionDescriptorFacade::FromHandle(out);
  ib::FormatPlayError(error, result, errorText);
  return error;
}

IBErr PlayExtendedGet(const ib::ActionReferenceFacade& reference, ib::ActionDescriptorFacade& result,
                      std::string& errorText) {
  ib::ActionReferenceFacade target;
  std::vector<ib::PathElement> path;
  ib::CollectReferencePath(reference, target, path);
  ib::ActionDescriptorFacade full;
  IBErr error = target.ActionControlGet(full, errorText);
  // The host returns the whole target; a path of more than one element then cuts the result down
  // to the requested part. On an error the unfiltered descriptor is handed back with the code.
  if (error == 0 && path.size() > 1) {
    ib::FilterResultByPath(result, full, path);
  } else {
    result = std::move(full);
  }
  return error;
}

std::string HostCodeText(IBErr code) {
  int16_t narrow = static_cast<int16_t>(code);
  return std::to_string(narrow == code ? narrow : code);
}

std::shared_ptr<ExtensionManager::RequestHandler> MakeDescPlayBatchHandler() {
  return MakeHandler<DescPlayBatch>();
}

void WithdrawPendingAsyncPlays() {
  std::vector<PendingPlay> plays = std::move(PendingAsyncPlays());
  // A moved-from vector has no guaranteed content, so it is cleared to make sure that late
  // completions find no entry.
  PendingAsyncPlays().clear();
  for (PendingPlay& play : plays) {
    if (!play.idKnown) continue;
    // Guarded one by one, so that a failed withdrawal does not keep the remaining plays from being
    // withdrawn.
    try {
      ib::ActionControlSlot10(GetPluginRef(), play.playId);
    } catch (...) {
    }
  }
  // The batches are released only here, after the last host call.
  plays.clear();
}

}  // namespace kst::cef
