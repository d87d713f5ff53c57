// The host callback table and its callbacks.
#include "host_callbacks.h"

#include <string>

#include "browser_view_owner.h"
#include "cef_pump.h"
#include "extension_manager.h"
#include "host_events.h"
#include "host_glue.h"
#include "host_session.h"
#include "panel_registry.h"
#include "plugin_state.h"
#include "provider_suite.h"
#include "win/win_view_support.h"

namespace kst {
namespace {

// Fills the host's callback table and holds the functions the host calls through it.
// InstallHostCallbacks writes a whole new table, so the runtime entries and the menu, text,
// progress, error and location callbacks must be set after it or they are wiped; those later
// changes read the host's table, alter their own entries and write it back. The callbacks look up
// the registry or the panel at call time and hold no pointers of their own. This flag follows
// whether the runtime entries were put in since the last full table.
bool gRuntimeCallbacks = false;

// These values index the host's table directly, so kText = 3 is entries[3]; renumbering one would
// hand the host the wrong function.
enum Entry {
  kStateChanged = 0,
  kNothing = 1,
  kMenuCommand = 2,
  kText = 3,
  kProgress = 4,
  kError = 5,
  kLocation = 6,
  kHostEvent = 7,
  kProcessQueue = 8,
  kWindowFromPoint = 9,
  kCreatePanel = 10,
  kLoadUrl = 11,
  kClosePanel = 12,
  kNotifyPanel = 13,
  kPump = 14,
  kShowPanel = 15,
  kDiscardContent = 16,
};

// The suite pointer is tested at every use, so a missing suite becomes an exception instead of a
// null dereference.
const IBExternalUISuite& UI() {
  if (!ib::gHostExternalUISuite) ib::ThrowKJError(kIBErrSuiteNotFound);
  return *ib::gHostExternalUISuite;
}

void Check(IBErr error) {
  if (error != 0) ib::ThrowKJError(error);
}

// Starts from what the host holds, so entries set earlier survive a change to another one. The
// version is set again because the result is meant to be written back.
IBHostCallbackTable ReadTable() {
  IBHostCallbackTable table{};
  Check(UI().GetCallbackTable(&table));
  table.version = 3;
  return table;
}

// A null callback clears the entry. The index is not range-checked here; callers pass Entry
// values.
void SetEntry(int entry, void* callback) {
  IBHostCallbackTable table = ReadTable();
  table.entries[entry] = callback;
  Check(UI().SetCallbackTable(&table));
}

void DoNothing() {}

void OnHostEvent(IBKey event, IBDescriptor descriptor) {
  try {
    DeliverHostEvent(event, descriptor, false);
  } catch (...) {
  }
}

void OnHostProcessQueue() {
  try {
    // Without an active session there is no registry and the call does nothing. ProcessQueue
    // itself returns at once while a pass is running, so a nested call from the host is harmless
    // to the queue walk.
    if (auto registry = cef::GetActiveRegistry()) registry->ProcessQueue();
  } catch (...) {
  }
}

void* OnHostWindowFromPoint(double x, double y, int32_t kind) {
  try {
    // Kinds 1 to 3 pass through and others become 0: 2 stays 2, 7 turns into 0.
    return cef::WindowFromPointWithKind(x, y, kind >= 1 && kind <= 3 ? kind : 0);
  } catch (...) {
    return nullptr;
  }
}

std::shared_ptr<cef::BrowserViewOwner> FindOwner(int32_t id) { return PanelRegistry::Get().Find(id); }

int32_t OnHostLoadPanelUrl(int32_t id, const char* url) {
  try {
    if (!IsPluginStarted()) return kResultFbar;
    auto owner = FindOwner(id);
    auto view = owner ? owner->GetView() : nullptr;
    // An unknown id and an owner that has no view give the same result.
    if (!view) return kResultParm;
    view->LoadUrl(url ? url : "");
    return 0;
  } catch (...) {
    return kResultFbar;
  }
}

int32_t OnHostNotifyPanel(int32_t id, IBKey event, IBDescriptor descriptor) {
  return ProviderNotifyPanelEntry(id, event, descriptor);
}

void OnHostPump() {
  try {
    cef::PumpCef(1, cef::kPumpUpdateWindows | cef::kPumpProcessQueue);
  } catch (...) {
  }
}

int32_t OnHostShowPanel(int32_t id, int32_t show) { return ProviderShowPanelEntry(id, show); }
int32_t OnHostDiscardPanelContent(int32_t id) { return ProviderDiscardPanelContentEntry(id); }

int32_t HostStateEntry(int32_t state) { return OnHostStateChanged(state); }

// Entries are untyped pointers, so the compiler cannot check that a function's signature fits its
// slot; that has to be kept by hand.
template <typename F>
void* Fn(F f) {
  return reinterpret_cast<void*>(f);
}

}  // namespace

void InstallHostCallbacks() {
  gRuntimeCallbacks = false;
  // Zeroed first: the menu, text, progress, error, location, host event and window-from-point
  // entries stay null until their own installers run.
  IBHostCallbackTable table{};
  table.version = 3;
  table.entries[kStateChanged] = Fn(HostStateEntry);
  table.entries[kNothing] = Fn(DoNothing);
  table.entries[kProcessQueue] = Fn(OnHostProcessQueue);
  table.entries[kCreatePanel] = Fn(OnHostCreatePanel);
  table.entries[kLoadUrl] = Fn(OnHostLoadPanelUrl);
  table.entries[kClosePanel] = Fn(OnHostClosePanel);
  table.entries[kNotifyPanel] = Fn(OnHostNotifyPanel);
  table.entries[kPump] = Fn(OnHostPump);
  table.entries[kShowPanel] = Fn(OnHostShowPanel);
  table.entries[kDiscardContent] = Fn(OnHostDiscardPanelContent);
  Check(UI().SetCallbackTable(&table));
  Check(UI().InstallMenu(nullptr, nullptr, 0, nullptr));
  Check(UI().SetPanelWindow(nullptr));
  Check(UI().PumpBracket(0));
}

void InstallEmptyHostCallbacks() {
  // Cleared before the host is called, so the flag is false even if the suite throws.
  gRuntimeCallbacks = false;
  IBHostCallbackTable table{};
  table.version = 3;
  Check(UI().SetCallbackTable(&table));
  Check(UI().InstallMenu(nullptr, nullptr, 0, nullptr));
}

void InstallRuntimeCallbacks() {
  IBHostCallbackTable table = ReadTable();
  table.entries[kHostEvent] = Fn(OnHostEvent);
  // The base table has this entry too; setting it again restores it when the table just read was
  // an empty one.
  table.entries[kProcessQueue] = Fn(OnHostProcessQueue);
  cef::ResetWindowFromPointKind();
  table.entries[kWindowFromPoint] = Fn(OnHostWindowFromPoint);
  Check(UI().SetCallbackTable(&table));
  // Set last: if the host refuses the table, the flag keeps its former value.
  gRuntimeCallbacks = true;
}

bool AreRuntimeCallbacksInstalled() { return gRuntimeCallbacks; }

void InstallHostMenu(void* menu, void* callback, const void* shortcuts, int32_t count, void* helpMenu) {
  // The command callback goes in before the menu, so the host has no new menu without a function
  // behind it.
  SetEntry(kMenuCommand, callback);
  Check(UI().InstallMenu(menu, shortcuts, count, helpMenu));
}

void SetHostTextCallback(void* callback) { SetEntry(kText, callback); }
void SetHostProgressCallback(void* callback) { SetEntry(kProgress, callback); }
void SetHostErrorCallback(void* callback) { SetEntry(kError, callback); }
void SetHostLocationCallback(void* callback) { SetEntry(kLocation, callback); }

int32_t OnHostCreatePanel(const char* url, void* parent, double left, double top, double right, double bottom,
                          double scale, void* hostMessageCallback, void* hostMessageData, int32_t* outId,
                          uint8_t visible, void*, uint8_t overlayRendering) {
  try {
    if (!IsPluginStarted()) return kResultFbar;
    if (!url || !outId) return kResultParm;
    cef::PanelOwnerRequest request;
    request.kind = 0;
    request.url = url;
    request.parent = parent ? parent : GetCurrentHostView();
    // The host passes edges, the rectangle takes origin and size: 10, 20, 310, 220 becomes 10, 20,
    // 300, 200.
    request.bounds = norvik::Rect<double>(left, top, right - left, bottom - top);
    request.scale = scale;
    request.visible = visible != 0;
    request.embeddedRendering = true;
    request.overlayRendering = overlayRendering != 0;
    PanelRegistry::Created created = PanelRegistry::Get().Create(request, false);
    // Runs before the id is handed out, so if it throws the host gets kResultFbar and its id
    // variable is untouched.
    SetUpPanelView(created.owner, hostMessageCallback, hostMessageData, visible != 0);
    *outId = created.id;
    cef::CefTimer::PanelOpened();
    return 0;
  } catch (...) {
    return kResultFbar;
  }
}

int32_t OnHostClosePanel(int32_t id) {
  try {
    if (!IsPluginStarted()) return kResultFbar;
    PanelRegistry::Closed closed = PanelRegistry::Get().Close(id, false);
    if (!closed.owner) return kResultParm;
    // Only a panel that was still open is reported to the timer, which keeps these calls paired
    // with PanelOpened.
    if (closed.wasOpen) cef::CefTimer::PanelClosed();
    // The closed panel may have held the last listener of some kind, so the interaction callbacks
    // are worked out again. A failure there is swallowed and the close still returns 0.
    UpdateHostInteractionCallbacks();
    return 0;
  } catch (...) {
    return kResultFbar;
  }
}

}  // namespace kst
