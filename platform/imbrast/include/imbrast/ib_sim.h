// Control of the simulated host for tests and the imbrast-sim program: its state, call log, live
// handles, failure injection, idle loop, host events and plug-in loading. Main thread only; the suites
// themselves take one host lock, so a slot the plug-in calls from another thread (idle wanted) is safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imbrast/ib_suites.h"

#define IB_SIM_API __attribute__((visibility("default")))

namespace imbrast::sim {

// The basic suite the host hands to plug-ins.
IB_SIM_API const IBBasicSuite* BasicSuite();
// Forgets every document, handle, notifier, posted play, added suite, logged call and injected failure
// and puts the UI state back to its defaults. String and type ids stay (plug-ins cache them once per
// process), and loaded plug-ins stay loaded.
IB_SIM_API void Reset();

// ---- call log: one line per suite call, in order ----
struct Call {
  std::string suite;  // the suite name, "basic" for the basic suite, "host" for the host's own acts
  int slot = 0;
  // The suite named by an acquire or a release; what the document model did for a play ("make
  // document 1", "make layer 2 of document 1", "select layer 2 of document 1", "make (error -25)" when
  // it refused) or the object a get read ("layer 3 of document 1"); for the host's own slot 0, the
  // event it raised and how many notifiers it called ("select to 1 notifier").
  std::string detail;
};
// The host's own acts in the log: slot 0, a host event raised (SendHostEvent, SelectLayerAsUser).
inline constexpr const char* kHostActs = "host";
// The log keeps the latest kDefaultCallLogCapacity calls (or the capacity set); CountCalls and
// CallsLogged cover every call since the last clear.
inline constexpr size_t kDefaultCallLogCapacity = 1u << 16;
IB_SIM_API std::vector<Call> CallLog();
IB_SIM_API void ClearCallLog();
// The log and clearing it at once (nothing logged in between is lost); |notKept| gets the calls logged
// since the last clear that the log no longer held.
IB_SIM_API std::vector<Call> TakeCallLog(size_t* notKept = nullptr);
IB_SIM_API size_t CountCalls(const std::string& suite, int slot);
IB_SIM_API size_t CallsLogged();
IB_SIM_API void SetCallLogCapacity(size_t calls);
// Members looked at (or hash look-ups made) to find descriptor keys since the last Reset: the work a
// descriptor's keys cost the host, which grows with the number of keys, not with its square.
IB_SIM_API size_t DescriptorKeyProbes();

// ---- live handles: what the plug-in has been given and not yet freed ----
struct LiveHandles {
  size_t descriptors = 0, references = 0, lists = 0, strings = 0, handles = 0, blocks = 0;
  size_t Total() const { return descriptors + references + lists + strings + handles + blocks; }
};
IB_SIM_API LiveHandles CountLiveHandles();

// ---- failure injection: the slot answers `error` without doing anything ----
// The first `skip` calls pass; then `times` calls fail (-1: every later call).
IB_SIM_API void FailSlot(const std::string& suite, int slot, IBErr error, int times = -1, int skip = 0);
IB_SIM_API void ClearFailures();

// ---- state of the host's user interface, read and written directly by tests ----
struct UIState {
  int32_t initialized = 0;     // External UI initialise was called
  int32_t icuDataMissing = 0;  // the flag of the last initialise
  int32_t initReply = 1;       // what initialise writes into the reply field
  int32_t hostState = 1;       // 1 idle
  int32_t modalDialog = 0, modalTool = 0;
  int32_t startPending = 0, cleanWebCache = 0;
  int32_t idleWanted = 0;
  // The host calls the 'Idle' notifiers only while a plug-in says it wants idle time (entry 46), as a
  // host that saves its idle calls does; by default it calls them on every idle turn.
  bool idleOnlyWhenWanted = false;
  int32_t pumpDepth = 0, pumpRounds = 0;  // open brackets; completed brackets
  bool pumpBracketMisuse = false;         // a close without an open, or a nested open
  double scaleFactor = 1.0;
  std::string locale = "en_US";
  void* panelWindow = nullptr;
  IBHostCallbackTable callbacks{};
  bool callbacksSet = false;
  void* menu = nullptr;
  void* helpMenu = nullptr;
  int32_t menuShortcutCount = 0;
  std::vector<std::vector<uint8_t>> menuShortcutRecords;  // the 16-byte records of the installed menu
  int32_t scrollbarSuppression = 0, targetPathSuppression = 0;
  int32_t overlay[4] = {0, 0, 0, 0};
  int32_t endModalToolCalls = 0, lastEndModalCancel = -1, modalEditStarts = 0, interactionEnds = 0;
  int32_t processQueueCalls = 0, lastInvalidateMenus = -1;
  int32_t lastMultiGetFlags = -1;     // the failure flags of the latest multi-get
  std::vector<int32_t> menuCommands;  // performed host menu commands
  std::vector<int32_t> availableMenuCommands = {5999};
  // Slot 9 leaves the availability untouched for a command it does not know (else it writes 0).
  bool unknownMenuCommandLeavesAvailability = false;
  // Slot 36: the host's shortcuts of its own menu commands (first UTF-16 unit, modifier bits).
  struct CommandShortcut {
    int32_t command;
    char16_t character;
    int32_t modifiers;
  };
  std::vector<CommandShortcut> commandShortcuts;
  // Slot 57's handle text ends in a NUL, as a C string would.
  bool base64EncodeAddsNul = false;
  // The document views' over-scroll mode: "setOverscrollMode" plays set it, the application's
  // property "overscrollMode" reads it.
  int32_t overscrollMode = 0;
  std::vector<std::string> usageLog;  // "category/subcategory/event"
  int32_t usageDescriptors = 0;
  std::vector<std::string> alerts;
  std::vector<std::pair<int32_t, int32_t>> documentUpdates;  // (document, quality)
  std::vector<std::string> coalescedHistory;
  std::vector<std::string> tempFileNames;
  std::string folders[8];  // UTF-8 paths by kind
  IBKey activeTool = IB_FOURCC('m', 'v', 'T', 'l');
  std::string activeToolTitle = "Move";
  std::vector<std::pair<int32_t, std::string>> viewHookCalls;  // (code, "a,b")
  std::vector<void*> focusedPanelWindows;                      // entry 44, in order
  std::vector<std::string> synthesizedMouseDowns;
  int32_t handledMessages = 0;
  std::vector<uint32_t> hostShortcuts;  // (modifiers << 16) | virtual key or character
  // Access tokens: requests wait until AnswerAccessToken (or CompleteAccessToken).
  struct TokenRequest {
    int32_t id;
    std::string client, token;
    IBAccessTokenProc callback;
    void* userData;
  };
  std::vector<TokenRequest> tokenRequests;
  int32_t nextTokenId = 1;
  std::vector<std::string> tokenClients;  // every request's client, in order
  std::vector<int32_t> cancelledTokenRequests;
  // When set, the next request is answered inside slot 54, before its id is written.
  struct TokenAnswer {
    int32_t success = 1, status = 200;
    std::string token;
    bool nullToken = false;
    int32_t environment = 1;
  };
  bool answerTokenDuringRequest = false;
  // When set, the next request is answered with tokenAnswerDuringRequest from another host thread
  // while slot 54 runs; the slot returns (and writes the id) after that thread has answered.
  bool answerTokenFromThreadDuringRequest = false;
  TokenAnswer tokenAnswerDuringRequest;
  // Posted plays complete inside the posting call, before it returns the play's id.
  bool completePlaysWhenPosted = false;
  // RunInHistoryState answers success without running the plug-in's callback.
  bool historyStateSkipsCallback = false;
  // What the host showed itself because no plug-in callback took the interaction:
  // "progress:<title>", "error:<text>", "options:<message>", "context:<x>,<y>".
  std::vector<std::string> ownDialogs;
  // Property suite values by (signature, key).
  std::vector<std::pair<std::pair<IBKey, IBKey>, int64_t>> properties;
};
IB_SIM_API UIState& UI();

// ---- the idle loop and host events ----
// One turn of the host's idle loop: when the host state is idle (and, with idleOnlyWhenWanted, idle time
// is wanted), the 'Idle' notifiers run; then posted plays complete in order. Returns the number of
// callbacks made.
IB_SIM_API int RunIdle();
// Completes the posted plays only.
IB_SIM_API int CompletePostedPlays();
IB_SIM_API size_t PostedPlayCount();
// The ids of the plays still posted, in posting order.
IB_SIM_API std::vector<int32_t> PostedPlayIds();
// Completes one posted play (any thread); false when it is not posted (done or withdrawn).
IB_SIM_API bool CompletePostedPlay(int32_t playId);
// The next `times` plays of the event (text id or "$code"; -1: all) fail with the error and a result
// holding the message under 'Msge', synchronous and posted plays alike.
IB_SIM_API void FailEvent(const std::string& event, IBErr error, const std::string& message, int times = -1);
// The notifiers (plain and extended) the host holds, and how many of its stored entries it has
// looked at to add, remove and deliver them since the last Reset: a change or a delivery looks only
// at the entries it concerns.
IB_SIM_API size_t NotifierCount();
IB_SIM_API size_t NotifierProbes();
// The host's interactions: each goes to the plug-in's callback ([4] progress, [3] error text,
// [5] options message, [6] context-menu location) when one is installed, and answers true; without
// one the host shows its own dialog (recorded in UI().ownDialogs) and answers false.
IB_SIM_API bool ReportProgress(const std::string& title, int32_t phase, int32_t completion);
IB_SIM_API bool ReportErrorText(const std::string& text);
IB_SIM_API bool ReportOptionsMessage(const std::string& message);
IB_SIM_API bool ReportContextMenu(double x, double y);
// A host event: notifiers (plain and extended) of the event and, when installed, callback [7].
// The descriptor (may be null) stays the caller's.
IB_SIM_API void SendHostEvent(IBKey event, IBDescriptor descriptor);
// The user selects a layer in the editor's layers panel: the document model's current document and
// layer change and the host raises 'slct' with a reference to the layer (notifiers and callback [7]).
// False, with nothing raised, when there is no such layer.
IB_SIM_API bool SelectLayerAsUser(int32_t documentId, int32_t layerId);
// Follows what plug-ins ask of the host: the observer hears "played '<event>'" for every play and
// "answered a get" for every get through the action-control suite, before the host acts. One
// observer; an empty function removes it.
IB_SIM_API void SetActionObserver(std::function<void(const std::string&)> observer);
// Answers a pending access-token request: success with status 200 and environment 1, or failure 401.
IB_SIM_API bool CompleteAccessToken(int32_t requestId, bool success, const std::string& token);
// Answers a pending request with any outcome; false when it is not pending.
IB_SIM_API bool AnswerAccessToken(int32_t requestId, const UIState::TokenAnswer& answer);
// The user chooses a command of the installed menu: callback [2] with the id; false without one.
IB_SIM_API bool ChooseMenuCommand(int32_t commandId);

// ---- the document model ----
struct LayerInfo {
  int32_t id;
  std::string name;
  bool visible;
};
struct DocumentInfo {
  int32_t id;
  std::string name;
  std::vector<LayerInfo> layers;
  int32_t currentLayer;
};
IB_SIM_API std::vector<DocumentInfo> Documents();
IB_SIM_API int32_t CurrentDocument();  // 0 when none
// Events the host played, in order, by text id (or "$code").
IB_SIM_API std::vector<std::string> PlayedEvents();
// The dialog option of every play a plug-in asked for, synchronous or posted, in the order asked.
IB_SIM_API std::vector<int32_t> PlayDialogOptions();
// History states opened by RunInHistoryState, by name.
IB_SIM_API std::vector<std::string> HistoryStates();

// ---- string and type ids ----
IB_SIM_API IBKey TypeIdOf(const std::string& stringId);  // allocates a runtime id for a new text
IB_SIM_API std::string StringIdOf(IBKey typeId);         // empty when the code has no text id

// ---- suites added by plug-ins through the "KJ Suites Suite" ----
IB_SIM_API const void* FindAddedSuite(const std::string& name, int32_t version);

// ---- the action stream of the host's serialisation (External UI 48-51) ----
IB_SIM_API std::vector<uint8_t> SerializeForTest(IBDescriptor d);
// The byte cap of the host's deserialiser.
inline constexpr size_t kMaxStreamBytes = 64u << 20;
inline constexpr int kMaxStreamDepth = 500;

// ---- plug-ins ----
class IB_SIM_API LoadedPlugin {
 public:
  LoadedPlugin() = default;
  ~LoadedPlugin();
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;
  // Checks that the file is a whole shared library for this machine, dlopens it and finds PluginMain;
  // false with the reason, naming the path, in error().
  bool Load(const std::string& path);
  // PluginMain (caller, selector, message) with this host's entry record.
  int32_t Call(const std::string& selector, const std::string& caller = "KJ Interface");
  bool loaded() const { return main_ != nullptr; }
  const std::string& error() const { return error_; }
  IBPluginRef pluginRef() const { return ref_; }
  void Unload();

 private:
  void* library_ = nullptr;
  IBPluginMainProc main_ = nullptr;
  IBPluginRef ref_ = nullptr;
  std::string error_;
};

}  // namespace imbrast::sim
