// The External UI suite, version 7: host state, callbacks, menus, pump bracket, folders, files,
// preferences, base64, access tokens and the descriptor and reference streams.
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <windows.h>

#include "host_internal.h"

namespace imbrast::host {
namespace {

// Implements a plug-in facing suite table on top of shared simulator state: plug-ins call through
// the table, and the functions mostly check pointers, then read or record fields of S().ui.
// Control enters with IB_ENTER, which names the slot and leaves ib_lock_ in scope; plug-in
// callbacks run inside Unlocked so that they can call the suite again. The sim functions at the
// end drive the opposite direction, answering token requests that the suite queued and invoking
// the callback table that a plug-in installed. State set by one call is what a later getter or sim
// function sees, so callbacks must be installed before a menu command can be delivered.
const char* kUI = kIBExternalUISuiteName;

// Returns a live reference into the shared state, so it is for use while the lock is held. Code
// that goes on to run a callback unlocked first copies what it needs, as RequestAccessToken does
// with the answer.
sim::UIState& ui() { return S().ui; }

// Gives the plain integer getters one null check: a null pointer yields kIBErrParam and nothing is
// written.
IBErr Out32(int32_t* out, int32_t value) {
  if (!out) return kIBErrParam;
  *out = value;
  return 0;
}

IBErr Initialize(IBExternalUIInit* init) {
  IB_ENTER(kUI, 0);
  if (!init) return kIBErrParam;
  ui().initialized = 1;
  ui().icuDataMissing = init->icuDataMissing;
  // The init block carries data both ways: icuDataMissing is read from the plug-in and reply is
  // written back into the same structure.
  init->reply = ui().initReply;
  return 0;
}
IBErr GetHostState(int32_t* state) {
  IB_ENTER(kUI, 1);
  return Out32(state, ui().hostState);
}
IBErr GetVersion(int32_t* major, int32_t* minor, intptr_t, intptr_t) {
  IB_ENTER(kUI, 2);
  // Both pointers are checked before either is written, so a failed call leaves the caller's
  // values as they were.
  if (!major || !minor) return kIBErrParam;
  *major = 26;
  *minor = 1;
  return 0;
}
// Replaces the whole menu registration. A null menu uninstalls: the count becomes 0 and the
// records stay empty, whatever count was passed. A nonzero count still needs a shortcuts pointer,
// even when the menu is null.
IBErr InstallMenu(void* menu, const void* shortcuts, int32_t count, void* helpMenu) {
  IB_ENTER(kUI, 3);
  if (count < 0 || (count && !shortcuts)) return kIBErrParam;
  ui().menu = menu;
  ui().helpMenu = helpMenu;
  ui().menuShortcutCount = menu ? count : 0;
  ui().menuShortcutRecords.clear();
  for (int32_t i = 0; menu && i < count; ++i) {
    // Records are 16 bytes apart, so the array must hold 16 * count bytes. Each one is copied,
    // which lets the caller release its array after the call.
    auto* record = static_cast<const uint8_t*>(shortcuts) + 16 * i;
    ui().menuShortcutRecords.emplace_back(record, record + 16);
  }
  return 0;
}
// Builds menu text from a 16-byte shortcut record: upper-case character at offset 2, key at 4,
// modifiers at 8. With label "Save", key 0, upper 'S' and modifiers 3, the result is "Save", a
// tab, then "Ctrl+Shift+S".
IBErr GetShortcutLabel(const void* shortcut, IBString label, IBString* out) {
  IB_ENTER(kUI, 4);
  auto* text = GetStr(label);
  if (!shortcut || !text || !out) return kIBErrParam;
  uint16_t key, upper;
  int32_t modifiers;
  // memcpy reads the fields without requiring the untyped record to be aligned.
  std::memcpy(&upper, static_cast<const uint8_t*>(shortcut) + 2, 2);
  std::memcpy(&key, static_cast<const uint8_t*>(shortcut) + 4, 2);
  if (!key) key = upper;  // a character key by its upper-case form
  std::memcpy(&modifiers, static_cast<const uint8_t*>(shortcut) + 8, 4);
  std::u16string s = *text + u"\t";
  // The prefix order is fixed as Ctrl, Alt, Shift and does not follow the bit values, which are 2,
  // 4 and 1.
  if (modifiers & 2) s += u"Ctrl+";
  if (modifiers & 4) s += u"Alt+";
  if (modifiers & 1) s += u"Shift+";
  // The key code is appended directly as a character; a record with neither a key nor an
  // upper-case form shows '?'.
  s += static_cast<char16_t>(key ? key : u'?');
  *out = NewString(s);
  return 0;
}
IBErr PumpBracket(int32_t entering) {
  IB_ENTER(kUI, 5);
  auto& u = ui();
  if (entering) {
    // Opening while already open is flagged as misuse but still raises the depth, so two opens
    // need two closes to return to 0. The flag is not cleared here, and each matched close counts
    // as a round, inner ones included.
    if (u.pumpDepth) u.pumpBracketMisuse = true;
    ++u.pumpDepth;
  } else if (u.pumpDepth > 0) {  // a close without an open (the base callback table sends one) is harmless
    --u.pumpDepth;
    ++u.pumpRounds;
  }
  return 0;
}
IBErr EndModalTool(int32_t cancel) {
  IB_ENTER(kUI, 7);
  ++ui().endModalToolCalls;
  ui().lastEndModalCancel = cancel;
  // The tool ends whether or not it was cancelled, so GetActiveTool and GetModalToolState report
  // no modal tool afterwards.
  ui().modalTool = 0;
  return 0;
}
IBErr GetActiveTool(IBKey* key, IBString* title, int32_t* value, int32_t* modal) {
  IB_ENTER(kUI, 8);
  if (!key || !title || !modal) return kIBErrParam;
  *key = ui().activeTool;
  *title = NewString(Utf8To16(ui().activeToolTitle));
  // The value pointer is optional, unlike the other three outputs.
  if (value) *value = 0;
  *modal = ui().modalTool ? 1 : 0;
  return 0;
}
// Reports whether the command is in the available list and records it only if it is. An
// unavailable command is not an error: the call succeeds with *available set to 0.
IBErr PerformMenuCommand(int32_t command, int32_t wait, int32_t* available) {
  IB_ENTER(kUI, 9);
  if (!available) return kIBErrParam;
  auto& v = ui().availableMenuCommands;
  bool ok = std::find(v.begin(), v.end(), command) != v.end();
  // In this mode the call returns success without touching *available, so a caller sees whatever
  // it stored there beforehand and has to initialise it.
  if (!ok && ui().unknownMenuCommandLeavesAvailability) return 0;
  *available = ok ? 1 : 0;
  if (ok) ui().menuCommands.push_back(command);
  return 0;
}
IBErr SetScrollbarSuppression(int32_t v) {
  IB_ENTER(kUI, 11);
  ui().scrollbarSuppression = v;
  return 0;
}
IBErr GetScrollbarSuppression(int32_t* v) {
  IB_ENTER(kUI, 12);
  return Out32(v, ui().scrollbarSuppression);
}
IBErr SetTargetPathSuppression(int32_t v) {
  IB_ENTER(kUI, 13);
  ui().targetPathSuppression = v;
  return 0;
}
IBErr GetTargetPathSuppression(int32_t* v) {
  IB_ENTER(kUI, 14);
  return Out32(v, ui().targetPathSuppression);
}
IBErr HandleMessage(const void* message, int32_t* handled) {
  IB_ENTER(kUI, 15);
  if (!message || !handled) return kIBErrParam;
  // The message contents are not inspected: every non-null message is counted and reported as
  // handled.
  ++ui().handledMessages;
  *handled = 1;
  return 0;
}
IBErr SetPanelWindow(void* window) {
  IB_ENTER(kUI, 16);
  ui().panelWindow = window;
  return 0;
}
IBErr GetPanelWindow(void** window) {
  IB_ENTER(kUI, 17);
  if (!window) return kIBErrParam;
  *window = ui().panelWindow;
  return 0;
}
IBErr RequestDocumentImage(int32_t document, const void* request, IBImageProc callback, void* context) {
  IB_ENTER(kUI, 19);
  if (!request || !callback) return kIBErrParam;
  bool found = false;
  // The id must belong to an open document; otherwise the call fails before the callback is
  // reached.
  for (auto& d : S().documents) found |= d.id == document;
  if (!found) return kIBErrNoSuchKey;
  // A 2x2 grey image stands in for the document's pixels.
  const uint8_t pixels[16] = {128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255};
  // The lock is released so the callback can use the suite. The pixels live on this stack frame,
  // so the callback must copy what it wants to keep; it receives 16 bytes, which is 2 * 2 pixels
  // of 4 bytes.
  Unlocked(ib_lock_, [&] { callback(2, 2, sizeof pixels, pixels, context); });
  return 0;
}
IBErr GetModalDialogState(int32_t* v) {
  IB_ENTER(kUI, 20);
  return Out32(v, ui().modalDialog);
}
IBErr GetModalToolState(int32_t* v) {
  IB_ENTER(kUI, 21);
  return Out32(v, ui().modalTool);
}
// Returns a newly allocated, zero-terminated UTF-16 path for kinds 0 to 7. An out-of-range kind
// and an empty folder both give kIBErrFileNotFound, with *path already set to null.
IBErr GetFolder(int32_t kind, char16_t** path) {
  IB_ENTER(kUI, 22);
  if (!path) return kIBErrParam;
  *path = nullptr;
  if (kind < 0 || kind >= 8 || ui().folders[kind].empty()) return kIBErrFileNotFound;
  std::u16string text = Utf8To16(ui().folders[kind]);
  // The size is in bytes and includes the terminator: a path of 4 code units takes (4 + 1) * 2 =
  // 10 bytes.
  size_t size = (text.size() + 1) * sizeof(char16_t);
  auto* block = static_cast<char16_t*>(std::calloc(1, size));
  if (!block) return kIBErrNoMemory;
  S().blocks[block] = size;  // the plug-in frees it through the basic suite
  std::memcpy(block, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  *path = block;
  return 0;
}
IBErr GetStartPending(int32_t* v) {
  IB_ENTER(kUI, 23);
  return Out32(v, ui().startPending);
}
IBErr SetCallbackTable(const IBHostCallbackTable* table) {
  IB_ENTER(kUI, 24);
  // Only version 3 tables are accepted, and a rejected table leaves the previously installed one
  // in place.
  if (!table || table->version != 3) return kIBErrParam;
  // The table is copied by value, so the plug-in's structure need not outlive the call. The
  // functions its entries point to must stay loaded, because ChooseMenuCommand calls through this
  // copy.
  ui().callbacks = *table;
  ui().callbacksSet = true;
  return 0;
}
IBErr GetCallbackTable(IBHostCallbackTable* table) {
  IB_ENTER(kUI, 25);
  if (!table) return kIBErrParam;
  if (ui().callbacksSet) {
    *table = ui().callbacks;
  } else {
    *table = IBHostCallbackTable{};
    // Before a table is installed the caller gets an empty one that already carries version 3, so
    // it can fill in entries and pass it to SetCallbackTable without failing the version check.
    table->version = 3;
  }
  return 0;
}
IBErr UpdateDocument(int32_t document, int32_t quality) {
  IB_ENTER(kUI, 28);
  ui().documentUpdates.push_back({document, quality});
  return 0;
}
IBErr GetCleanWebCache(int32_t* v) {
  IB_ENTER(kUI, 29);
  return Out32(v, ui().cleanWebCache);
}
IBErr GetOverlayOffsets(int32_t* l, int32_t* t, int32_t* r, int32_t* b) {
  IB_ENTER(kUI, 30);
  if (!l || !t || !r || !b) return kIBErrParam;
  *l = ui().overlay[0];
  *t = ui().overlay[1];
  *r = ui().overlay[2];
  *b = ui().overlay[3];
  return 0;
}
IBErr SetOverlayOffsets(int32_t l, int32_t t, int32_t r, int32_t b) {
  IB_ENTER(kUI, 31);
  // The array order is left, top, right, bottom, and GetOverlayOffsets reads the same indices
  // back.
  int32_t v[4] = {l, t, r, b};
  std::memcpy(ui().overlay, v, sizeof v);
  return 0;
}
IBErr LogUsage(const char* category, const char* subcategory, const char* event) {
  IB_ENTER(kUI, 32);
  if (!category || !subcategory || !event) return kIBErrParam;
  ui().usageLog.push_back(std::string(category) + "/" + subcategory + "/" + event);
  return 0;
}
// Checks that the handle is valid and counts the call; the descriptor's contents are not kept.
IBErr LogUsageDescriptor(IBDescriptor d) {
  IB_ENTER(kUI, 33);
  if (!GetDesc(d)) return kIBErrBadHandle;
  ++ui().usageDescriptors;
  return 0;
}
// The editor presses the left button at the screen point as the user would, with the modifier keys the
// flags name (shift 1, control 2, alt 4) held around the click: the input reaches whatever window is there.
void PressLeftButton(int x, int y, int32_t flags) {
  // These are the same modifier bits that GetShortcutLabel turns into text.
  constexpr struct {
    int32_t bit;
    WORD key;
  } kModifiers[] = {{1, VK_SHIFT}, {2, VK_CONTROL}, {4, VK_MENU}};
  auto key = [](WORD virtualKey, DWORD keyFlags) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = virtualKey;
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = keyFlags;
    return in;
  };
  auto button = [](DWORD buttonFlags) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = buttonFlags;
    return in;
  };
  std::vector<INPUT> inputs;
  // A modifier the user is already holding is not pressed again, and so is not released later
  // either; releasing it would take the key away from the user. With flags 3 and nothing held, the
  // sequence is Shift down, Ctrl down, button down, button up, Ctrl up, Shift up.
  for (const auto& m : kModifiers)
    if ((flags & m.bit) && !(GetAsyncKeyState(m.key) & 0x8000)) inputs.push_back(key(m.key, 0));
  // Taken before the button events are added, so that the release loop covers just the keys
  // pressed here.
  const size_t pressed = inputs.size();
  inputs.push_back(button(MOUSEEVENTF_LEFTDOWN));
  inputs.push_back(button(MOUSEEVENTF_LEFTUP));
  // Releases run in reverse order of the presses, so the modifiers nest around the click.
  for (size_t i = pressed; i-- > 0;) inputs.push_back(key(inputs[i].ki.wVk, KEYEVENTF_KEYUP));
  // The button events carry no movement, so the click lands wherever the cursor is; it has to be
  // moved first.
  SetCursorPos(x, y);
  // Sending the events as one batch keeps other keyboard or mouse input from slipping in between
  // the modifiers and the click.
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Records each request as "kind:x,y:flags" and sends real input only for kind 1. Coordinates are
// truncated toward zero: kind 1 at (10.9, 20.2) with flags 2 is logged as "1:10,20:2" and clicks
// at (10, 20).
IBErr SynthesizeMouseDown(int32_t kind, double x, double y, int32_t flags) {
  IB_ENTER(kUI, 34);
  ui().synthesizedMouseDowns.push_back(std::to_string(kind) + ":" + std::to_string(static_cast<int>(x)) +
                                       "," + std::to_string(static_cast<int>(y)) + ":" +
                                       std::to_string(flags));
  if (kind == 1) PressLeftButton(static_cast<int>(x), static_cast<int>(y), flags);
  return 0;
}
IBErr Reserved35(intptr_t, intptr_t, intptr_t, intptr_t) {
  IB_ENTER(kUI, 35);
  return 0;
}
// Fills a 16-byte record with the character at offset 0, the modifiers at 8 and the command at 12.
// Having no match is a success with *found 0 and a zeroed record.
IBErr GetCommandShortcut(int32_t command, void* shortcut16, int32_t* found) {
  IB_ENTER(kUI, 36);
  if (!shortcut16 || !found) return kIBErrParam;
  std::memset(shortcut16, 0, 16);
  *found = 0;
  // The loop does not stop at a match, so if a command is listed twice the last entry wins.
  for (auto& c : ui().commandShortcuts) {
    if (c.command != command) continue;
    std::memcpy(shortcut16, &c.character, 2);
    std::memcpy(static_cast<uint8_t*>(shortcut16) + 8, &c.modifiers, 4);
    std::memcpy(static_cast<uint8_t*>(shortcut16) + 12, &command, 4);
    *found = 1;
  }
  return 0;
}
// Tells whether at least one of the given shortcuts belongs to the host, without saying which.
// Records here are 12 bytes apart, not the 16 that InstallMenu uses; a count of 0 answers 0.
IBErr IsHostShortcut(const void* shortcuts, int32_t count, int32_t* answer) {
  IB_ENTER(kUI, 37);
  if (!shortcuts || count < 0 || !answer) return kIBErrParam;
  *answer = 0;
  auto* bytes = static_cast<const uint8_t*>(shortcuts);
  for (int32_t i = 0; i < count; ++i) {
    uint16_t lower, vkey;
    int32_t modifiers;
    std::memcpy(&lower, bytes + 12 * i, 2);
    std::memcpy(&vkey, bytes + 12 * i + 4, 2);
    std::memcpy(&modifiers, bytes + 12 * i + 8, 4);
    // Packs modifiers above the key, preferring the virtual key over the character. Modifiers 2
    // with key 83 give (2 << 16) | 83 = 131155, and the hostShortcuts entries must be packed the
    // same way to match.
    uint32_t code = (static_cast<uint32_t>(modifiers) << 16) | (vkey ? vkey : lower);
    for (uint32_t s : ui().hostShortcuts) *answer |= s == code;
  }
  return 0;
}
IBErr CoalesceHistory(int32_t document, const char* name, int32_t suppress, IBString uname) {
  IB_ENTER(kUI, 38);
  if (!name) return kIBErrParam;
  ui().coalescedHistory.push_back(name);
  return 0;
}
IBErr ProcessQueuedCommands(int32_t invalidateMenus) {
  IB_ENTER(kUI, 39);
  ++ui().processQueueCalls;
  ui().lastInvalidateMenus = invalidateMenus;
  return 0;
}
IBErr GetLocale(IBString* locale) {
  IB_ENTER(kUI, 40);
  if (!locale) return kIBErrParam;
  *locale = NewString(Utf8To16(ui().locale));
  return 0;
}
IBErr MultiGetSlot(IBReference target, const IBKey* properties, int32_t count, IBKey rangeClass,
                   int32_t first, int32_t rangeCount, int32_t failureFlags, IBDescriptor* out) {
  IB_ENTER(kUI, 41);
  if (!out || count < 0 || (count && !properties)) return kIBErrParam;
  *out = nullptr;
  RefData* ref = GetRef(target);
  if (!ref) return kIBErrBadHandle;
  ui().lastMultiGetFlags = failureFlags;
  auto result = std::make_shared<DescData>();
  // The property keys are copied into a vector; a count of 0 gives an empty list, for which
  // properties may be null.
  IBErr e = MultiGet(*ref, std::vector<IBKey>(properties, properties + count), rangeClass, first, rangeCount,
                     *result);
  *out = NewDescriptor(result);
  // The descriptor is handed out even when MultiGet fails, so a caller must deal with *out on an
  // error too. Only the earlier parameter and handle checks return without one.
  return e;
}
IBErr StartModalToolEdit() {
  IB_ENTER(kUI, 42);
  ++ui().modalEditStarts;
  return 0;
}
// Makes up a path without creating a file. The suffix is the number of names issued so far plus
// one, so repeated bases still differ: with no folder set, "a" twice gives /tmp/a-1.tmp and
// /tmp/a-2.tmp.
IBErr GetTempFileName(const char* base, IBString* path) {
  IB_ENTER(kUI, 43);
  if (!base || !path) return kIBErrParam;
  std::string dir = ui().folders[0].empty() ? "/tmp" : ui().folders[0];
  std::string name = dir + "/" + base + "-" + std::to_string(ui().tempFileNames.size() + 1) + ".tmp";
  ui().tempFileNames.push_back(name);
  *path = NewString(Utf8To16(name));
  return 0;
}
IBErr PanelFocused(void* window) {
  IB_ENTER(kUI, 44);
  ui().focusedPanelWindows.push_back(window);
  return 0;
}
IBErr ViewHook(void* view, int32_t code, intptr_t a, intptr_t b) {
  IB_ENTER(kUI, 45);
  // The two arguments are stored as one string, so a = 3 and b = -1 become "3,-1".
  ui().viewHookCalls.push_back({code, std::to_string(a) + "," + std::to_string(b)});
  return 0;
}
IBErr SetIdleWanted(int32_t wanted) {
  IB_ENTER(kUI, 46);
  ui().idleWanted = wanted;
  return 0;
}
IBErr UserInteractionEnded() {
  IB_ENTER(kUI, 47);
  ++ui().interactionEnds;
  return 0;
}
// Hands the stream to the callback in a single call before returning. Format 1 is the only one
// accepted, and a bad format is reported ahead of a bad handle.
IBErr SerializeDescriptor(int32_t format, IBDescriptor d, IBStreamBytesProc callback, void* context) {
  IB_ENTER(kUI, 48);
  DescData* data = GetDesc(d);
  if (format != 1 || !callback) return kIBErrParam;
  if (!data) return kIBErrBadHandle;
  // The bytes are complete before the lock is released, so the callback may change or free the
  // descriptor. The buffer belongs to this call and is gone once it returns.
  std::vector<uint8_t> bytes = WriteDescriptorStream(*data);
  Unlocked(ib_lock_, [&] { callback(bytes.size(), bytes.data(), context); });
  return 0;
}
IBErr DeserializeDescriptor(size_t count, const void* bytes, IBDescriptor* out) {
  IB_ENTER(kUI, 49);
  if (!out) return kIBErrParam;
  *out = nullptr;
  auto d = std::make_shared<DescData>();
  // On a read error the partly filled descriptor is dropped and *out stays null.
  if (IBErr e = ReadDescriptorStream(static_cast<const uint8_t*>(bytes), count, *d)) return e;
  *out = NewDescriptor(d);
  return 0;
}
IBErr SerializeReference(int32_t format, IBReference r, IBStreamBytesProc callback, void* context) {
  IB_ENTER(kUI, 50);
  RefData* data = GetRef(r);
  if (format != 1 || !callback) return kIBErrParam;
  if (!data) return kIBErrBadHandle;
  // As with descriptors, the stream is built under the lock and is valid only while the callback
  // runs.
  std::vector<uint8_t> bytes = WriteReferenceStream(*data);
  Unlocked(ib_lock_, [&] { callback(bytes.size(), bytes.data(), context); });
  return 0;
}
IBErr DeserializeReference(size_t count, const void* bytes, IBReference* out) {
  IB_ENTER(kUI, 51);
  if (!out) return kIBErrParam;
  *out = nullptr;
  auto r = std::make_shared<RefData>();
  // A handle is created only after the whole stream has been read without error.
  if (IBErr e = ReadReferenceStream(static_cast<const uint8_t*>(bytes), count, *r)) return e;
  *out = NewReference(r);
  return 0;
}
// Answers in one of three ways: directly during the call, from a worker thread during the call, or
// later through AnswerAccessToken. In the first two the callback sees the id before *requestId is
// written, so a plug-in cannot rely on having stored it. The first two also never enter
// tokenRequests, so those ids cannot be cancelled.
IBErr RequestAccessToken(const char* client, const char* token, IBAccessTokenProc callback, void* userData,
                         int32_t* requestId) {
  IB_ENTER(kUI, 54);
  if (!client || !token || !callback || !requestId) return kIBErrParam;
  int32_t id = ui().nextTokenId++;
  ui().tokenClients.push_back(client);
  if (ui().answerTokenDuringRequest) {
    // A host with the token at hand answers at once, before it has written the id.
    ui().answerTokenDuringRequest = false;
    // The answer is copied because shared state may change while the lock is released, and the
    // callback gets a pointer into this copy's token. The flag was cleared beforehand, so a
    // request made from inside the callback does not take this path again by itself.
    sim::UIState::TokenAnswer a = ui().tokenAnswerDuringRequest;
    Unlocked(ib_lock_, [&] {
      callback(id, userData, a.success, a.status, a.nullToken ? nullptr : a.token.c_str(), a.environment);
    });
    *requestId = id;
    return 0;
  }
  if (ui().answerTokenFromThreadDuringRequest) {
    // A host that has the token fetched by a worker thread: the worker answers while this call runs.
    ui().answerTokenFromThreadDuringRequest = false;
    sim::UIState::TokenAnswer a = ui().tokenAnswerDuringRequest;
    // The join must happen with the lock released: a callback on the worker that called the suite
    // would otherwise wait for a lock held by the thread waiting for it. Joining also keeps the
    // variables captured by reference alive until the worker ends.
    Unlocked(ib_lock_, [&] {
      std::thread([&] {
        callback(id, userData, a.success, a.status, a.nullToken ? nullptr : a.token.c_str(), a.environment);
      }).join();
    });
    *requestId = id;
    return 0;
  }
  *requestId = id;
  // Only this path leaves a request pending, so userData must stay valid until the request is
  // answered or cancelled.
  ui().tokenRequests.push_back({id, client, token, callback, userData});
  return 0;
}
// Removes a pending request so its callback will not be run by a later answer. An id that is
// unknown or already answered gives kIBErrParam, yet the attempt is still recorded.
IBErr CancelAccessToken(int32_t requestId) {
  IB_ENTER(kUI, 55);
  auto& v = ui().tokenRequests;
  auto it = std::find_if(v.begin(), v.end(), [&](auto& r) { return r.id == requestId; });
  ui().cancelledTokenRequests.push_back(requestId);
  if (it == v.end()) return kIBErrParam;
  v.erase(it);
  return 0;
}

// A character's position is its 6-bit value, so encoding indexes this string and decoding searches
// it.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char c) {
  // The zero check matters because strchr also finds the terminator, which would make a NUL
  // character decode as 64.
  const char* p = c ? std::strchr(kAlphabet, c) : nullptr;
  return p ? static_cast<int>(p - kAlphabet) : -1;
}

// Shifts 6 bits in per character and emits a byte whenever 8 are ready. For "TWE=" the values are
// 19, 22 and 4: after two, 1238 >> 4 gives 77 ('M'), and after the third the next byte is 97
// ('a'), with 2 bits left over and dropped. Missing padding is accepted, and on failure *out stays
// null.
IBErr Base64Decode(int32_t length, const char* text, IBHandle* out) {
  IB_ENTER(kUI, 56);
  if (!out || length < 0 || (length && !text)) return kIBErrParam;
  *out = nullptr;
  auto b = std::make_shared<HandleBlock>();
  uint32_t acc = 0;
  int bits = 0, pad = 0;
  for (int32_t i = 0; i < length; ++i) {
    char c = text[i];
    // Line breaks and spaces are skipped wherever they occur, even after padding; a tab is
    // rejected like other characters outside the alphabet.
    if (c == '\r' || c == '\n' || c == ' ') continue;
    if (c == '=') {
      ++pad;
      continue;
    }
    int v = Sextet(c);
    if (v < 0 || pad) return kIBErrParam;  // nothing may follow the padding
    // Bits already emitted are not masked off; they move up and out of the unsigned value, and the
    // cast to uint8_t below keeps only the current byte.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      b->bytes.push_back(static_cast<uint8_t>(acc >> bits));
    }
  }
  if (pad > 2) return kIBErrParam;
  *out = NewHandle(b);
  return 0;
}
// Turns each group of 3 bytes into 4 characters, without line breaks. The bytes of "Ma" give n =
// 0x4D6100, hence the indices 19, 22 and 4 and one '=', that is "TWE=". Empty input yields an
// empty handle unless the NUL option is on.
IBErr Base64Encode(int32_t length, const void* bytes, int32_t flags, IBHandle* out) {
  IB_ENTER(kUI, 57);
  if (!out || length < 0 || (length && !bytes)) return kIBErrParam;
  *out = nullptr;
  auto* p = static_cast<const uint8_t*>(bytes);
  auto b = std::make_shared<HandleBlock>();
  for (int32_t i = 0; i < length; i += 3) {
    uint32_t n = static_cast<uint32_t>(p[i]) << 16;
    // Bytes past the end of the input stay zero in n, and their characters are replaced by '='
    // below.
    if (i + 1 < length) n |= static_cast<uint32_t>(p[i + 1]) << 8;
    if (i + 2 < length) n |= p[i + 2];
    b->bytes.push_back(kAlphabet[(n >> 18) & 63]);
    b->bytes.push_back(kAlphabet[(n >> 12) & 63]);
    b->bytes.push_back(i + 1 < length ? kAlphabet[(n >> 6) & 63] : '=');
    b->bytes.push_back(i + 2 < length ? kAlphabet[n & 63] : '=');
  }
  // With this option the handle is one byte longer than the text. Base64Decode rejects a NUL, so
  // the extra byte must be left out of the length passed to it.
  if (ui().base64EncodeAddsNul) b->bytes.push_back(0);
  *out = NewHandle(b);
  return 0;
}
IBErr GetScaleFactor(double* scale) {
  IB_ENTER(kUI, 58);
  if (!scale) return kIBErrParam;
  *scale = ui().scaleFactor;
  return 0;
}
// A panel with nothing stored gets an empty descriptor, not an error. Stored preferences are
// copied into a new DescData, so changing the returned descriptor's entries does not alter the
// stored set.
IBErr GetPanelPreferences(IBKey cls, int32_t panel, IBDescriptor* out) {
  IB_ENTER(kUI, 61);
  if (!out) return kIBErrParam;
  auto it = S().panelPrefs.find({panel, cls});
  auto d =
      it == S().panelPrefs.end() ? std::make_shared<DescData>() : std::make_shared<DescData>(*it->second);
  *out = NewDescriptor(d);
  return 0;
}
IBErr SetPanelPreferences(IBKey cls, int32_t panel, IBDescriptor preferences) {
  IB_ENTER(kUI, 62);
  DescData* d = GetDesc(preferences);
  if (!d) return kIBErrBadHandle;
  // Replaces the whole set for this panel and class without merging. Copying keeps the store
  // independent of the caller's handle, which may be freed afterwards.
  S().panelPrefs[{panel, cls}] = std::make_shared<DescData>(*d);
  return 0;
}

}  // namespace

// The table is positional: counting from 0, each function sits at the index it passes to IB_ENTER,
// and NotHandled holds the slots in between. Moving or dropping an entry would shift the later
// slots and make plug-ins call the wrong function.
const IBExternalUISuite kExternalUISuite = {Initialize,
                                            GetHostState,
                                            GetVersion,
                                            InstallMenu,
                                            GetShortcutLabel,
                                            PumpBracket,
                                            NotHandled,
                                            EndModalTool,
                                            GetActiveTool,
                                            PerformMenuCommand,
                                            NotHandled,
                                            SetScrollbarSuppression,
                                            GetScrollbarSuppression,
                                            SetTargetPathSuppression,
                                            GetTargetPathSuppression,
                                            HandleMessage,
                                            SetPanelWindow,
                                            GetPanelWindow,
                                            NotHandled,
                                            RequestDocumentImage,
                                            GetModalDialogState,
                                            GetModalToolState,
                                            GetFolder,
                                            GetStartPending,
                                            SetCallbackTable,
                                            GetCallbackTable,
                                            NotHandled,
                                            NotHandled,
                                            UpdateDocument,
                                            GetCleanWebCache,
                                            GetOverlayOffsets,
                                            SetOverlayOffsets,
                                            LogUsage,
                                            LogUsageDescriptor,
                                            SynthesizeMouseDown,
                                            Reserved35,
                                            GetCommandShortcut,
                                            IsHostShortcut,
                                            CoalesceHistory,
                                            ProcessQueuedCommands,
                                            GetLocale,
                                            MultiGetSlot,
                                            StartModalToolEdit,
                                            GetTempFileName,
                                            PanelFocused,
                                            ViewHook,
                                            SetIdleWanted,
                                            UserInteractionEnded,
                                            SerializeDescriptor,
                                            DeserializeDescriptor,
                                            SerializeReference,
                                            DeserializeReference,
                                            NotHandled,
                                            NotHandled,
                                            RequestAccessToken,
                                            CancelAccessToken,
                                            Base64Decode,
                                            Base64Encode,
                                            GetScaleFactor,
                                            NotHandled,
                                            NotHandled,
                                            GetPanelPreferences,
                                            SetPanelPreferences};

}  // namespace imbrast::host

namespace imbrast::sim {
// Delivers an answer to a request left pending by RequestAccessToken. Returns false when the id is
// not pending, which includes requests already answered or cancelled.
bool AnswerAccessToken(int32_t requestId, const UIState::TokenAnswer& answer) {
  host::HostLock lock(host::S().mutex);
  auto& v = host::S().ui.tokenRequests;
  auto it = std::find_if(v.begin(), v.end(), [&](auto& r) { return r.id == requestId; });
  if (it == v.end()) return false;
  // The request is copied and erased before the lock is released, so it is answered at most once,
  // and the callback can start or cancel other requests without disturbing this one. The token
  // pointer is valid only during the callback.
  UIState::TokenRequest r = *it;
  v.erase(it);
  lock.unlock();
  r.callback(r.id, r.userData, answer.success, answer.status,
             answer.nullToken ? nullptr : answer.token.c_str(), answer.environment);
  return true;
}

// Shorthand for the two common outcomes: success passes status 200 and the token, while failure
// passes 401 and a null token pointer, ignoring the token argument.
bool CompleteAccessToken(int32_t requestId, bool success, const std::string& token) {
  UIState::TokenAnswer answer;
  answer.success = success ? 1 : 0;
  answer.status = success ? 200 : 401;
  answer.token = token;
  answer.nullToken = !success;
  return AnswerAccessToken(requestId, answer);
}

// Delivers a command to the plug-in through entry 2 of its callback table, which must have the
// signature used in the cast below. Returns false if no table or no such entry is set; true says
// only that the callback ran. The id is not compared with the available commands.
bool ChooseMenuCommand(int32_t commandId) {
  host::HostLock lock(host::S().mutex);
  void* entry = host::S().ui.callbacksSet ? host::S().ui.callbacks.entries[2] : nullptr;
  // The pointer has been read under the lock; the call itself is made without it so the plug-in
  // can call back into the suite.
  lock.unlock();
  if (!entry) return false;
  reinterpret_cast<void (*)(int32_t)>(entry)(commandId);
  return true;
}
}  // namespace imbrast::sim
