// The Velt UI library of the simulated host: widgets with host-event handler chains and UI state.
#include "velt/velt.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace imbrast::host {
// The host's call log and failure injection, shared with the suites: Velt calls that plug-ins make
// to hook into the host are logged under "velt" with their place in velt.h's list.
int32_t EnterVelt(int slot);
}  // namespace imbrast::host

namespace {

// Packs four characters into a code with the first in the top byte, so Code("view") is 0x76696577.
// The parameter is an array of five, the fifth being the literal's closing zero, so text of
// another length does not compile. The uint8_t casts keep a negative char from spreading its sign
// bits over the other bytes.
constexpr uint32_t Code(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

// The pair of reference and callback in the record identifies a handler. The codes only filter
// which events reach it, and they may be empty.
struct Handler {
  VELTHandlerRecord record;
  std::vector<uint32_t> codes;
};

struct Widget {
  // The parent is kept as an id rather than a pointer, so a parent that has been erased simply
  // isn't found. 0 means there is no parent.
  uintptr_t parent = 0;
  float scale = 1.0f;
  bool visible = true;
  VELTRect bounds{0, 0, 800, 600};
  std::vector<Handler> handlers;  // the newest first
};

// What a VELTDictionary handle points to. It lives on the stack of the function that sends the
// event, so a handler must not keep the handle after it returns.
struct Dictionary {
  void* view = nullptr;
};

// One walk down a handler chain; CallNextHandler continues it.
struct CallFrame {
  uintptr_t widget;
  // Position of the first handler not yet tried; CallNextHandler starts there.
  size_t next;
  bool passedOn = false;  // the handler called the next one itself
};

struct Library {
  std::recursive_mutex mutex;
  std::map<uintptr_t, Widget> widgets;
  // Ids are map keys and are never dereferenced. They start at 0x1000 and go up by 16.
  uintptr_t nextId = 0x1000;
  uintptr_t workspace = 0;
  bool tracking = false;
  int32_t part = 0;
  bool dock = true;
  VELTRect dockBounds{0, 40, 1200, 800};
  velt::sim::State ui;

  Library() { Reset(); }
  // The map is emptied and nextId set back before Add runs, so the workspace gets id 0x1000 every
  // time. The mutex is left alone, so a caller may hold it during the reset.
  void Reset() {
    widgets.clear();
    nextId = 0x1000;
    workspace = Add(0);
    tracking = false;
    part = 0;
    dock = true;
    dockBounds = {0, 40, 1200, 800};
    ui = velt::sim::State{};
  }
  // If 0x1010 is due next but has been adopted, the loop moves on to 0x1020 and nextId becomes
  // 0x1030. Indexing the map creates the widget with its default values.
  uintptr_t Add(uintptr_t parent) {
    uintptr_t id = nextId;
    while (widgets.count(id)) id += 16;  // an adopted handle may sit there
    nextId = id + 16;
    widgets[id].parent = parent;
    return id;
  }
  // The pointer leads into the map. Adding widgets leaves it valid but erasing this one does not,
  // so use it only while the lock is held.
  Widget* Find(const void* w) {
    auto it = widgets.find(reinterpret_cast<uintptr_t>(w));
    return it == widgets.end() ? nullptr : &it->second;
  }
};

Library& L() {
  static Library* lib = new Library;  // lives for the process, like the host's library
  return *lib;
}

// A widget's target is the widget itself, seen through another type.
Widget* TargetWidget(VELTHostEventTarget t) { return L().Find(t); }

// Accepts a null widget, so callers can pass on a lookup result unchecked. The pointer leads into
// the handler vector and is good only until the next insert or erase.
Handler* FindHandler(Widget* w, const VELTHandlerRecord* r) {
  if (!w || !r) return nullptr;
  for (auto& h : w->handlers)
    if (h.record.reference == r->reference && h.record.callback == r->callback) return &h;
  return nullptr;
}

// Finds the next handler under the library's lock and calls it without the lock, so a handler may wait
// for threads of its own that call the library. Callers must not hold the lock.
// A handler that answers kVELTEventNotHandled without passing the event on itself leaves it to the
// next handler.
int32_t Walk(uintptr_t widget, size_t from, uint32_t code, VELTDictionary dict) {
  // With three handlers of which the first and third want the code, the first turn calls index 0
  // and sets next to 1, the second calls index 2 and sets next to 3, and the third finds nothing
  // and returns kVELTEventNotHandled.
  for (;;) {
    VELTHandlerRecord r;
    CallFrame frame{widget, 0};
    {
      std::lock_guard<std::recursive_mutex> lock(L().mutex);
      // Looked up again on each turn, because the handler just called may have deleted the widget.
      Widget* w = L().Find(reinterpret_cast<void*>(widget));
      if (!w) return kVELTEventNotHandled;
      size_t i = from;
      while (i < w->handlers.size() && std::find(w->handlers[i].codes.begin(), w->handlers[i].codes.end(),
                                                 code) == w->handlers[i].codes.end())
        ++i;
      if (i >= w->handlers.size()) return kVELTEventNotHandled;
      // A copy, because the handler may remove itself while it runs and so destroy the stored
      // record.
      r = w->handlers[i].record;
      frame.next = i + 1;
    }
    // The context is the address of this turn's frame, so it is valid only until the callback
    // returns.
    const int32_t result = r.callback(code, reinterpret_cast<VELTCallContext>(&frame), r.reference, dict);
    // If the handler passed the event on, the rest of the chain has already run inside its call.
    // Going on here would call those handlers a second time.
    if (result != kVELTEventNotHandled || frame.passedOn) return result;
    from = frame.next;
  }
}

// Starts at position 0, the newest handler. The dictionary stays alive for the whole walk,
// including nested calls to the next handler.
int32_t Dispatch(uintptr_t widget, uint32_t code, void* view) {
  Dictionary dict{view};
  return Walk(widget, 0, code, reinterpret_cast<VELTDictionary>(&dict));
}

// Declares a guard that holds the lock to the end of the enclosing block. Functions that go on to
// dispatch an event put it in an inner block so that it is released first.
#define LOCK std::lock_guard<std::recursive_mutex> lock_(L().mutex)

}  // namespace

extern "C" {

int32_t VELTGetWorkspaceTarget(VELTWidget* workspace) {
  LOCK;
  if (!workspace) return kVELTErrParam;
  *workspace = reinterpret_cast<VELTWidget>(L().workspace);
  return 0;
}

int32_t VELTWidgetGetHostEventTarget(VELTWidget widget, VELTHostEventTarget* target) {
  LOCK;
  if (!target || !L().Find(widget)) return kVELTErrParam;
  *target = reinterpret_cast<VELTHostEventTarget>(widget);
  return 0;
}

int32_t VELTHostEventInstallHandler(VELTHostEventTarget target, const VELTHandlerRecord* record,
                                    int32_t count, const uint32_t* codes) {
  LOCK;
  // An injected error returns before the chain is touched.
  if (int32_t error = imbrast::host::EnterVelt(2)) return error;
  Widget* w = TargetWidget(target);
  // Null codes are accepted when count is 0. Such a handler hears nothing until
  // VELTHostEventAddEventsToHandler gives it codes.
  if (!w || !record || !record->callback || count < 0 || (count && !codes)) return kVELTErrParam;
  if (FindHandler(w, record)) return kVELTErrParam;  // installed twice
  // Inserting at the front lets the newest handler see an event first and decide whether older
  // ones get it.
  w->handlers.insert(w->handlers.begin(), Handler{*record, std::vector<uint32_t>(codes, codes + count)});
  return 0;
}

int32_t VELTHostEventAddEventsToHandler(VELTHostEventTarget target, const VELTHandlerRecord* record,
                                        int32_t count, const uint32_t* codes) {
  LOCK;
  Handler* h = FindHandler(TargetWidget(target), record);
  if (!h || count < 0 || (count && !codes)) return kVELTErrParam;
  // A code the handler already has is skipped, so adding it again changes nothing.
  for (int32_t i = 0; i < count; ++i)
    if (std::find(h->codes.begin(), h->codes.end(), codes[i]) == h->codes.end()) h->codes.push_back(codes[i]);
  return 0;
}

int32_t VELTHostEventRemoveEventsFromHandler(VELTHostEventTarget target, const VELTHandlerRecord* record,
                                             int32_t count, const uint32_t* codes) {
  LOCK;
  Handler* h = FindHandler(TargetWidget(target), record);
  if (!h || count < 0 || (count && !codes)) return kVELTErrParam;
  // Takes out every copy of a code and ignores codes the handler lacks. A handler left without
  // codes stays installed and still counts in HandlerCount.
  for (int32_t i = 0; i < count; ++i)
    h->codes.erase(std::remove(h->codes.begin(), h->codes.end(), codes[i]), h->codes.end());
  return 0;
}

int32_t VELTHostEventRemoveHandler(VELTHostEventTarget target, const VELTHandlerRecord* record) {
  LOCK;
  if (int32_t error = imbrast::host::EnterVelt(5)) return error;
  Widget* w = TargetWidget(target);
  Handler* h = FindHandler(w, record);
  if (!h) return kVELTErrNotFound;
  // h points into this same vector, so its distance from data() is the index to erase.
  w->handlers.erase(w->handlers.begin() + (h - w->handlers.data()));
  return 0;
}

int32_t VELTHostEventCallNextHandler(VELTCallContext context, uint32_t code, VELTDictionary dict) {
  if (!context) return kVELTEventNotHandled;
  auto* frame = reinterpret_cast<CallFrame*>(context);
  // Set before the walk, so the outer Walk stops after this handler even if the rest of the chain
  // answers kVELTEventNotHandled.
  frame->passedOn = true;
  // Takes no lock here, since Walk has to call the remaining handlers without it.
  return Walk(frame->widget, frame->next, code, dict);
}

int32_t VELTDictionaryGetValue(VELTDictionary dict, uint32_t key, uint32_t type, uint32_t size, void*,
                               void* out) {
  LOCK;
  auto* d = reinterpret_cast<Dictionary*>(dict);
  if (!d || !out) return kVELTErrParam;
  // The view pointer under 'diro' is the only value a dictionary holds. An event sent with a null
  // view answers kVELTErrNotFound, just like an unknown key.
  if (key != Code("diro") || type != Code("view") || size != sizeof(void*) || !d->view)
    return kVELTErrNotFound;
  std::memcpy(out, &d->view, sizeof(void*));
  return 0;
}

int32_t VELTGetApplicationContainer(VELTApplicationContainer* container) {
  LOCK;
  if (!container) return kVELTErrParam;
  *container = reinterpret_cast<VELTApplicationContainer>(L().workspace);
  return 0;
}

// The point is ignored; the answer is whatever SetPartForPoint stored last.
int32_t VELTApplicationContainerGetPartForGlobalPoint(VELTApplicationContainer container, int32_t, int32_t,
                                                      int32_t* part) {
  LOCK;
  if (!container || !part) return kVELTErrParam;
  *part = L().part;
  return 0;
}

// The dock's handle is the workspace id plus 8, which falls between the ids Add gives out. Without
// a dock the call still returns 0 and stores null, so the caller must check the pointer.
int32_t VELTApplicationContainerGetDocumentDock(VELTApplicationContainer container, VELTDock* dock) {
  LOCK;
  if (!container || !dock) return kVELTErrParam;
  *dock = L().dock ? reinterpret_cast<VELTDock>(L().workspace + 8) : nullptr;
  return 0;
}

int32_t VELTApplicationContainerGetGlobalBounds(VELTApplicationContainer container, VELTRect* bounds) {
  LOCK;
  Widget* w = L().Find(container);
  if (!w || !bounds) return kVELTErrParam;
  *bounds = w->bounds;
  return 0;
}

int32_t VELTDockGetGlobalBounds(VELTDock dock, int32_t* bounds4) {
  LOCK;
  // Any non-null handle is accepted while the dock is present. A handle obtained earlier stops
  // working once SetDocumentDock removes the dock.
  if (!dock || !bounds4 || !L().dock) return kVELTErrParam;
  const VELTRect& r = L().dockBounds;
  bounds4[0] = r.x;
  bounds4[1] = r.y;
  bounds4[2] = r.width;
  bounds4[3] = r.height;
  return 0;
}

int32_t VELTWidgetGetScaleFactor(VELTWidget widget, float* scale) {
  LOCK;
  Widget* w = L().Find(widget);
  if (!w || !scale) return kVELTErrParam;
  *scale = w->scale;
  return 0;
}

int32_t VELTWidgetGetEffectiveVisibility(VELTWidget widget, bool* visible) {
  LOCK;
  Widget* w = L().Find(widget);
  if (!w || !visible) return kVELTErrParam;
  // A visible widget below a hidden parent therefore answers false. The climb ends at parent 0 or
  // at a parent id that is no longer in the map.
  bool v = true;
  // Effective: the widget and every ancestor are visible.
  for (Widget* x = w; x; x = x->parent ? L().Find(reinterpret_cast<void*>(x->parent)) : nullptr)
    v = v && x->visible;
  *visible = v;
  return 0;
}

bool VELTIsTrackingPopupMenu(void) {
  LOCK;
  return L().tracking;
}

// Defines the getter and the setter for one flag of the UI state. The setter raises the change
// count even when the value stays the same.
#define BAR(Name, field)                                    \
  int32_t VELT##Name##GetIsSuppressed(bool* suppressed) {   \
    LOCK;                                                   \
    if (!suppressed) return kVELTErrParam;                  \
    *suppressed = L().ui.field;                             \
    return 0;                                               \
  }                                                         \
  int32_t VELT##Name##ChangeIsSuppressed(bool suppressed) { \
    LOCK;                                                   \
    L().ui.field = suppressed;                              \
    ++L().ui.changes;                                       \
    return 0;                                               \
  }
// Yields VELTToolbarKindGetIsSuppressed and VELTToolbarKindChangeIsSuppressed, both working on
// ui.toolbar.
BAR(ToolbarKind, toolbar)
BAR(ControlBarKind, controlBar)
BAR(ApplicationBarKind, applicationBar)

int32_t VELTThemeGetBoolean(const char* key, bool* value) {
  LOCK;
  if (!key || !value) return kVELTErrParam;
  *value = false;
  // A key that was never set reads as false, and the call still returns 0.
  for (auto& [k, v] : L().ui.theme)
    if (k == key) *value = v;
  return 0;
}

int32_t VELTThemeChangeBoolean(const char* key, bool value) {
  LOCK;
  if (!key) return kVELTErrParam;
  // Counted before the search, so updating a key and adding one each count as one change.
  ++L().ui.changes;
  for (auto& [k, v] : L().ui.theme)
    if (k == key) {
      v = value;
      return 0;
    }
  L().ui.theme.push_back({key, value});
  return 0;
}

int32_t VELTTabGroupKindGetSuppressionInfo(uint32_t* info) {
  LOCK;
  if (!info) return kVELTErrParam;
  *info = L().ui.tabGroups;
  return 0;
}

int32_t VELTTabGroupKindChangeSuppressionInfo(uint32_t info) {
  LOCK;
  L().ui.tabGroups = info;
  ++L().ui.changes;
  return 0;
}

int32_t VELTWorkspacePerformLayoutWithOptions(const void* options) {
  LOCK;
  if (!options) return kVELTErrParam;
  // The options are only checked for null. Layouts have a counter of their own and do not raise
  // the change count.
  ++L().ui.layouts;
  return 0;
}

int32_t VELTIdentifyGlobalArea(int32_t x, int32_t y, int32_t width, int32_t height) {
  LOCK;
  // An area of zero width or height is accepted and recorded.
  if (width < 0 || height < 0) return kVELTErrParam;
  L().ui.identified.push_back({x, y, width, height});
  return 0;
}

}  // extern "C"

namespace velt::sim {

// Ids start over, so a handle kept from before the reset can come to name a different, newer
// widget.
void Reset() {
  LOCK;
  L().Reset();
}

VELTWidget CreateWidget(VELTWidget parent) {
  LOCK;
  uintptr_t p = parent ? reinterpret_cast<uintptr_t>(parent) : L().workspace;
  return reinterpret_cast<VELTWidget>(L().Add(p));
}

// The caller's handle value itself becomes the id. Null and ids already in use are refused with a
// null result.
VELTWidget AdoptWidget(void* handle, VELTWidget parent) {
  LOCK;
  auto id = reinterpret_cast<uintptr_t>(handle);
  if (!id || L().widgets.count(id)) return nullptr;
  L().widgets[id].parent = parent ? reinterpret_cast<uintptr_t>(parent) : L().workspace;
  return reinterpret_cast<VELTWidget>(id);
}

VELTWidget Workspace() {
  LOCK;
  return reinterpret_cast<VELTWidget>(L().workspace);
}

void SetWidgetScale(VELTWidget widget, float scale) {
  LOCK;
  if (Widget* w = L().Find(widget)) w->scale = scale;
}

void SetWidgetVisible(VELTWidget widget, bool visible) {
  {
    LOCK;
    Widget* w = L().Find(widget);
    if (!w) return;
    w->visible = visible;
  }
  // Sent after the inner block has released the lock, as Walk requires. Handlers already see the
  // new visibility, and the event goes out even if the value did not change.
  Dispatch(reinterpret_cast<uintptr_t>(widget), Code("wevc"), nullptr);
}

void SetWidgetBounds(VELTWidget widget, VELTRect bounds) {
  {
    LOCK;
    Widget* w = L().Find(widget);
    if (!w) return;
    w->bounds = bounds;
  }
  // As with visibility, the bounds are stored first, so a handler that asks for them gets the new
  // ones.
  Dispatch(reinterpret_cast<uintptr_t>(widget), Code("wilo"), nullptr);
}

VELTRect WidgetBounds(VELTWidget widget) {
  LOCK;
  Widget* w = L().Find(widget);
  return w ? w->bounds : VELTRect{};
}

void DeleteWidget(VELTWidget widget) {
  uintptr_t id = reinterpret_cast<uintptr_t>(widget);
  std::vector<Handler> handlers;
  {
    LOCK;
    Widget* w = L().Find(widget);
    if (!w || id == L().workspace) return;
    // Copied so that the callbacks run without the lock and may change the widget's own chain
    // meanwhile.
    handlers = w->handlers;
  }
  // Every handler that asked for 'dlet' hears of the deletion, not only the first of the chain.
  Dictionary dict{};
  for (auto& h : handlers) {
    if (std::find(h.codes.begin(), h.codes.end(), Code("dlet")) == h.codes.end()) continue;
    // With next at SIZE_MAX, a handler that calls VELTHostEventCallNextHandler finds no further
    // handler. Otherwise the loop and the chain would both deliver the event to the older ones.
    CallFrame frame{id, SIZE_MAX};
    h.record.callback(Code("dlet"), reinterpret_cast<VELTCallContext>(&frame), h.record.reference,
                      reinterpret_cast<VELTDictionary>(&dict));
  }
  LOCK;
  // Erased only after the callbacks, so handlers can still query the widget. Erasing by id does no
  // harm if a callback has already deleted it.
  L().widgets.erase(id);
}

// The view reaches handlers through the dictionary, and the chain's answer comes back to the
// caller. Don't call it with the library's lock held.
int32_t SendEvent(VELTWidget widget, uint32_t code, void* view) {
  return Dispatch(reinterpret_cast<uintptr_t>(widget), code, view);
}

size_t HandlerCount(VELTWidget widget) {
  LOCK;
  Widget* w = L().Find(widget);
  return w ? w->handlers.size() : 0;
}

std::vector<std::vector<uint32_t>> HandlerCodes(VELTWidget widget) {
  LOCK;
  std::vector<std::vector<uint32_t>> codes;
  if (Widget* w = L().Find(widget))
    for (auto& h : w->handlers) codes.push_back(h.codes);
  return codes;
}

void SetTrackingPopupMenu(bool tracking) {
  LOCK;
  L().tracking = tracking;
}

void SetPartForPoint(int32_t part) {
  LOCK;
  L().part = part;
}

void SetDocumentDock(bool present, VELTRect bounds) {
  LOCK;
  L().dock = present;
  L().dockBounds = bounds;
}

// Refers to the live state, so tests can write fields directly. Reset assigns to the same object,
// which keeps the reference valid.
State& UI() { return L().ui; }

}  // namespace velt::sim
