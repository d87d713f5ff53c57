// Action control: the string/type id tables, play and get against the document model, notifiers,
// posted plays and history states.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "host_internal.h"

namespace imbrast::host {

// ---- the notifier table ----

Notifier* NotifierTable::Find(IBPluginRef plugin, IBKey event, IBNotifierProc callback,
                              IBExtendedNotifierProc extended) {
  // The third part of the slot key is true for extended callbacks, so a plain and an extended
  // notifier of one plugin for one event sit in separate slots. At most one of callback and
  // extended is set, and both are compared, which lets several callbacks share a slot.
  auto slot = bySlot_.find({plugin, event, extended != nullptr});
  if (slot == bySlot_.end()) return nullptr;
  for (Place place : slot->second) {
    ++probes_;
    Notifier& n = place->notifier;
    // The pointer leads to the stored entry itself, so a caller can change data or flags in place.
    // It must not be kept past a Remove or Clear.
    if (n.callback == callback && n.extended == extended) return &n;
  }
  return nullptr;
}

// One entry goes into inOrder_, and both indexes hold its iterator rather than a copy. All three
// containers must change together. The number taken from next_ is what Of later sorts by.
void NotifierTable::Add(const Notifier& notifier) {
  inOrder_.push_back({next_++, notifier});
  Place place = std::prev(inOrder_.end());
  bySlot_[{notifier.plugin, notifier.event, notifier.extended != nullptr}].push_back(place);
  byEvent_[notifier.event].push_back(place);
}

// Takes out the whole slot: every callback the plugin added for the event in the given form, since
// the caller names no callback. Returns false when there was none.
bool NotifierTable::Remove(IBPluginRef plugin, IBKey event, bool extended) {
  auto slot = bySlot_.find({plugin, event, extended});
  if (slot == bySlot_.end()) return false;
  // The lookup needs no check for end, because Add enters a notifier under its event whenever it
  // enters it in a slot.
  auto ofEvent = byEvent_.find(event);
  std::vector<Place>& places = ofEvent->second;
  for (Place place : slot->second) {
    ++probes_;
    // The iterator has to leave the event's list before the entry is erased from inOrder_. Erasing
    // first would invalidate the iterator that std::find is comparing.
    places.erase(std::find(places.begin(), places.end(), place));
    inOrder_.erase(place);
  }
  // Dropping the empty list keeps the event map from filling with events nobody listens to. It
  // must wait until the loop ends, as places refers into that map entry.
  if (places.empty()) byEvent_.erase(ofEvent);
  bySlot_.erase(slot);
  return true;
}

// Collects the event's own notifiers plus the extended ones registered for the catch-all event, in
// the order they were added. Plain notifiers of the catch-all event are left out. The result holds
// copies, so the table may change while the caller works through it.
std::vector<Notifier> NotifierTable::Of(IBKey event, IBKey all) const {
  std::vector<Place> places;
  if (auto it = byEvent_.find(event); it != byEvent_.end()) places = it->second;
  // When the event asked for is the catch-all itself, its list was already taken above; the
  // comparison prevents each entry from appearing twice.
  if (auto it = byEvent_.find(all); event != all && it != byEvent_.end()) {
    const size_t own = places.size();
    for (Place place : it->second) {
      ++probes_;
      if (place->notifier.extended) places.push_back(place);
    }
    // Both halves are already in order of addition, so a merge is enough. With own entries
    // numbered 1 and 4 and a catch-all entry numbered 2, places goes from 1, 4, 2 to 1, 2, 4.
    std::inplace_merge(places.begin(), places.begin() + own, places.end(),
                       [](Place a, Place b) { return a->added < b->added; });
  }
  std::vector<Notifier> found;
  found.reserve(places.size());
  for (Place place : places) {
    ++probes_;
    found.push_back(place->notifier);
  }
  return found;
}

// The counter next_ runs on, which does no harm because the numbers are used just for comparing
// entries. The probe count does start again from zero.
void NotifierTable::Clear() {
  inOrder_.clear();
  bySlot_.clear();
  byEvent_.clear();
  probes_ = 0;
}

namespace {

const char* kAC = kIBActionControlSuiteName;

// The array reference of five accepts literals of exactly four characters plus the terminator, so
// a code of the wrong length fails to compile. Shorter codes are padded with spaces by hand.
constexpr IBKey K(const char (&s)[5]) { return IB_FOURCC(s[0], s[1], s[2], s[3]); }

// Codes the document model uses.
constexpr IBKey kApp = K("capp"), kDoc = K("Dcmn"), kLayer = K("Lyr "), kNull = K("null");
constexpr IBKey kDocId = K("DocI"), kLayerId = K("LyrI"), kName = K("Nm  "), kVisible = K("Vsbl");
constexpr IBKey kItemIndex = K("ItmI"), kLayerCount = K("NmbL"), kDocCount = K("NmbD"), kOpacity = K("Opct");
constexpr IBKey kTo = K("T   "), kNew = K("Nw  "), kUsing = K("Usng"), kMessage = K("Msge");
constexpr IBKey kMake = K("Mk  "), kSelect = K("slct"), kSet = K("setd"), kGet = K("getd"),
                kDelete = K("Dlt ");
constexpr IBKey kOrdinal = K("Ordn"), kTarget = K("Trgt"), kIdle = K("Idle"), kAll = K("All ");

// The order matters where two strings share a code: InitTables keeps the first as the code's text.
// Both targetEnum and target give 'Trgt', and 'Trgt' reads back as targetEnum.
const std::pair<const char*, IBKey> kKnownIds[] = {
    {"null", kNull},
    {"application", kApp},
    {"document", kDoc},
    {"layer", kLayer},
    {"documentID", kDocId},
    {"layerID", kLayerId},
    {"name", kName},
    {"visible", kVisible},
    {"itemIndex", kItemIndex},
    {"numberOfLayers", kLayerCount},
    {"numberOfDocuments", kDocCount},
    {"opacity", kOpacity},
    {"to", kTo},
    {"new", kNew},
    {"using", kUsing},
    {"message", kMessage},
    {"make", kMake},
    {"select", kSelect},
    {"set", kSet},
    {"get", kGet},
    {"delete", kDelete},
    {"ordinal", kOrdinal},
    {"targetEnum", kTarget},
    {"idle", kIdle},
    {"property", K("Prpr")},
    {"percentUnit", K("#Prc")},
    {"pixelsUnit", K("#Pxl")},
    {"item", K("item")},
    {"target", K("Trgt")},
    {"object", K("Objc")},
    {"ID", K("ID  ")},
};

Value Text(const std::string& s) {
  Value v;
  v.type = kIBTypeText;
  v.text = s;
  return v;
}
Value Int(int64_t i) {
  Value v;
  v.type = kIBTypeInteger;
  v.i = i;
  return v;
}
// A boolean is kept in the integer field as 0 or 1, so readers must check the type to tell it from
// a number.
Value Bool(bool b) {
  Value v;
  v.type = kIBTypeBoolean;
  v.i = b;
  return v;
}

// What a reference resolves to. A layer target carries its document too, and prop is 0 when the
// whole object is meant. The pointers lead into the vectors of the state, so they hold until a
// document or layer is added or removed.
struct Target {
  enum Kind { IsApp, IsDoc, IsLayer } kind = IsApp;
  Document* doc = nullptr;
  Layer* layer = nullptr;
  IBKey prop = 0;
};

Document* FindDocument(State& s, int32_t id) {
  for (auto& d : s.documents)
    if (d.id == id) return &d;
  return nullptr;
}
// A currentDocument of 0 stands for no document. Object ids start at 1, so the search then finds
// nothing and the answer is null.
Document* CurrentDoc(State& s) { return FindDocument(s, s.currentDocument); }

// Finds the item one reference element names, for documents and layers alike; id and name tell how
// to read those from an item. Anything that is not there, or a form not handled here, gives null.
template <class T, class GetId, class GetName>
T* Pick(std::vector<T>& items, const RefElement& e, int32_t current, GetId id, GetName name) {
  auto byId = [&](int64_t want) -> T* {
    for (auto& x : items)
      if (id(x) == want) return &x;
    return nullptr;
  };
  auto indexOf = [&](T* x) { return static_cast<int64_t>(x - items.data()); };
  switch (e.form) {
    case kIBFormIdentifier:
      return byId(e.n);
    case kIBFormIndex:
      // Indexes in references count from 1: with three items, 1 gives items[0], while 0 and 4 give
      // null.
      return e.n >= 1 && e.n <= static_cast<int64_t>(items.size()) ? &items[e.n - 1] : nullptr;
    case kIBFormName:
      for (auto& x : items)
        if (name(x) == e.name) return &x;
      return nullptr;
    case kIBFormEnumerated:
    case kIBFormClass:
      // The enumerated value is not looked at, so any enumerated form means the current item, as
      // does a bare class.
      return byId(current);
    case kIBFormOffset: {
      T* cur = byId(current);
      if (!cur) return nullptr;
      // An offset counts from the current item and does not wrap. If the second of three items is
      // current, -1 gives the first and 2 leads to position 3, past the end, hence null.
      int64_t i = indexOf(cur) + e.n;
      return i >= 0 && i < static_cast<int64_t>(items.size()) ? &items[i] : nullptr;
    }
    default:
      return nullptr;
  }
}

std::string NameOf(const DescData& props) {
  const Value* v = props.Find(kName);
  return v && v->type == kIBTypeText ? v->text : std::string();
}

// Elements are stored innermost first, so the walk runs backwards from container to contents. For
// a layer inside document 1, the document is set in t before the layer is looked up in it. An
// empty reference leaves t as passed in, which for a fresh Target is the application.
IBErr Resolve(State& s, const RefData& ref, Target& t) {
  for (auto it = ref.elements.rbegin(); it != ref.elements.rend(); ++it) {
    const RefElement& e = *it;
    if (e.form == kIBFormProperty) {
      // A property normally stands first in the list and is thus met last. An object element
      // resolved after it would build a new Target and drop the property.
      t.prop = e.b;
      continue;
    }
    if (e.cls == kApp) {
      t = Target{};
    } else if (e.cls == kDoc) {
      Document* d = Pick(
          s.documents, e, s.currentDocument, [](Document& x) { return x.id; },
          [](Document& x) { return NameOf(x.props); });
      if (!d) return kIBErrNoSuchKey;
      t = Target{Target::IsDoc, d, nullptr, 0};
    } else if (e.cls == kLayer) {
      // A layer reference without a document means a layer of the current document.
      Document* d = t.doc ? t.doc : CurrentDoc(s);
      if (!d) return kIBErrNoSuchKey;
      Layer* l = Pick(
          d->layers, e, d->currentLayer, [](Layer& x) { return x.id; },
          [](Layer& x) { return NameOf(x.props); });
      if (!l) return kIBErrNoSuchKey;
      t = Target{Target::IsLayer, d, l, 0};
    } else {
      return kIBErrNoSuchKey;
    }
  }
  return 0;
}

// The properties of the target, with the computed ones brought up to date.
DescData* PropsOf(State& s, Target& t) {
  // Positions and counts are written into the stored properties on each call, because adding or
  // deleting objects shifts them. Code that reads item index or counts should come through here,
  // or it may see old values.
  if (t.kind == Target::IsLayer) {
    int64_t index = t.layer - t.doc->layers.data() + 1;
    t.layer->props.Put(kItemIndex, Int(index));
    return &t.layer->props;
  }
  if (t.kind == Target::IsDoc) {
    t.doc->props.Put(kLayerCount, Int(static_cast<int64_t>(t.doc->layers.size())));
    t.doc->props.Put(kItemIndex, Int(t.doc - s.documents.data() + 1));
    return &t.doc->props;
  }
  s.application.Put(kDocCount, Int(static_cast<int64_t>(s.documents.size())));
  return &s.application;
}

// These keys are kept by the model itself. Setting one directly is an error, while MergeProps
// passes over it silently, so a descriptor read from one object can be applied to another without
// copying its id.
bool IsReadOnly(IBKey key) {
  return key == kDocId || key == kLayerId || key == kItemIndex || key == kLayerCount || key == kDocCount;
}

// Returns the error it was given, so a caller can store the message and leave in one statement.
IBErr Fail(DescData& result, IBErr e, const char* message) {
  result.Put(kMessage, Text(message));
  return e;
}

const RefData* TargetRef(const DescData& d) {
  const Value* v = d.Find(kNull);
  return v && v->type == kIBTypeReference ? v->ref.get() : nullptr;
}

void MergeProps(DescData& into, const DescData& from) {
  for (auto& [k, v] : from.items())
    if (!IsReadOnly(k)) into.Put(k, v);
}

// Creates a document or a layer and makes it current in its container. The first reference element
// gives the class, and the rest say where the object goes. Initial properties come from 'Nw  ' or,
// when that key is absent, from 'Usng'.
IBErr Make(State& s, const DescData& d, DescData& result) {
  const RefData* ref = TargetRef(d);
  if (!ref || ref->elements.empty()) return Fail(result, kIBErrParam, "make needs a target class");
  const RefElement& what = ref->elements.front();
  const Value* init = d.Find(kNew);
  if (!init) init = d.Find(kUsing);
  const DescData* initProps = init && init->desc ? init->desc.get() : nullptr;
  // Documents and layers draw from one counter, so no two objects share an id. The number is taken
  // before the class and container are checked, so a make that fails there uses one up as well.
  int32_t id = s.nextObjectId++;
  if (what.cls == kDoc) {
    Document doc{id, {}, {}, 0};
    doc.props.Put(kDocId, Int(id));
    // The default name counts the open documents, so with two open the new one is Untitled-3. The
    // initial properties are merged afterwards and can replace the name, but not the id.
    doc.props.Put(kName, Text("Untitled-" + std::to_string(s.documents.size() + 1)));
    if (initProps) MergeProps(doc.props, *initProps);
    s.documents.push_back(std::move(doc));
    s.currentDocument = id;
    result.Put(kDocId, Int(id));
    return 0;
  }
  if (what.cls == kLayer) {
    RefData container;
    // Without further elements the container is empty and resolves to the application. That leaves
    // t.doc null, and the layer goes to the current document.
    container.elements.assign(ref->elements.begin() + 1, ref->elements.end());
    Target t;
    if (IBErr e = Resolve(s, container, t)) return Fail(result, e, "no such document");
    Document* doc = t.doc ? t.doc : CurrentDoc(s);
    if (!doc) return Fail(result, kIBErrNoSuchKey, "there is no open document");
    Layer layer{id, {}};
    layer.props.Put(kLayerId, Int(id));
    layer.props.Put(kName, Text("Layer " + std::to_string(doc->layers.size() + 1)));
    layer.props.Put(kVisible, Bool(true));
    if (initProps) MergeProps(layer.props, *initProps);
    doc->layers.push_back(std::move(layer));
    doc->currentLayer = id;
    result.Put(kLayerId, Int(id));
    return 0;
  }
  return Fail(result, kIBErrParam, "this class cannot be made");
}

IBErr ResolveTarget(State& s, const DescData& d, Target& t, DescData& result) {
  const RefData* ref = TargetRef(d);
  if (!ref) return Fail(result, kIBErrParam, "the descriptor names no target");
  if (IBErr e = Resolve(s, *ref, t)) return Fail(result, e, "no such object");
  return 0;
}

IBErr Select(State& s, const DescData& d, DescData& result) {
  Target t;
  if (IBErr e = ResolveTarget(s, d, t, result)) return e;
  if (t.kind == Target::IsApp) return Fail(result, kIBErrParam, "the application cannot be selected");
  // Selecting a layer also makes its document current. Selecting just a document leaves that
  // document's current layer as it was.
  s.currentDocument = t.doc->id;
  if (t.layer) t.doc->currentLayer = t.layer->id;
  return 0;
}

IBErr Set(State& s, const DescData& d, DescData& result) {
  Target t;
  if (IBErr e = ResolveTarget(s, d, t, result)) return e;
  const Value* to = d.Find(kTo);
  if (!to) return Fail(result, kIBErrParam, "set needs a value");
  DescData* props = PropsOf(s, t);
  if (t.prop) {
    if (IsReadOnly(t.prop)) return Fail(result, kIBErrParam, "the property is read-only");
    // The value may be the property itself or an object holding it under the same key. For
    // opacity, a plain 50 and an object with opacity 50 both store 50. An object without that key
    // is stored whole.
    const Value* inner = to->desc ? to->desc->Find(t.prop) : nullptr;
    props->Put(t.prop, inner ? *inner : *to);
    return 0;
  }
  if (!to->desc) return Fail(result, kIBErrWrongType, "set needs an object of properties");
  MergeProps(*props, *to->desc);
  return 0;
}

// Removes a layer or a document. If it was the current one, the last remaining one takes over, or
// 0 when none is left.
IBErr Delete(State& s, const DescData& d, DescData& result) {
  Target t;
  if (IBErr e = ResolveTarget(s, d, t, result)) return e;
  if (t.kind == Target::IsLayer) {
    auto& layers = t.doc->layers;
    // The id is copied first because erase moves later layers into this place, and t.layer would
    // then name another layer. With ids 2, 3, 4 and 3 current, deleting 3 makes 4 current.
    int32_t id = t.layer->id;
    layers.erase(layers.begin() + (t.layer - layers.data()));
    if (t.doc->currentLayer == id) t.doc->currentLayer = layers.empty() ? 0 : layers.back().id;
    return 0;
  }
  if (t.kind == Target::IsDoc) {
    int32_t id = t.doc->id;
    s.documents.erase(s.documents.begin() + (t.doc - s.documents.data()));
    if (s.currentDocument == id) s.currentDocument = s.documents.empty() ? 0 : s.documents.back().id;
    return 0;
  }
  return Fail(result, kIBErrParam, "the application cannot be deleted");
}

// The object a reference names, in words: "application", "document 1", "layer 3 of document 1";
// "nothing" when it names none.
std::string ObjectText(State& s, const RefData& ref) {
  Target t;
  if (Resolve(s, ref, t) != 0) return "nothing";
  if (t.kind == Target::IsLayer)
    return "layer " + std::to_string(t.layer->id) + " of document " + std::to_string(t.doc->id);
  if (t.kind == Target::IsDoc) return "document " + std::to_string(t.doc->id);
  return "application";
}

// What a play did in the document model, for the call log: its event and the object it acted on.
std::string PlayText(State& s, IBKey event, const std::string& target, IBErr error, const DescData& result) {
  std::string text = IdText(event);
  if (error != 0) return text + " (error " + std::to_string(error) + ")";
  if (event == kMake) {
    const Value* layer = result.Find(kLayerId);
    const Value* doc = result.Find(kDocId);
    if (layer) {
      Document* owner = nullptr;
      // A make result carries the layer's id but not its document, so the owner is searched for.
      // Ids are unique across documents, so at most one layer matches.
      for (auto& d : s.documents)
        for (auto& l : d.layers)
          if (l.id == layer->i) owner = &d;
      return text + " layer " + std::to_string(layer->i) +
             (owner ? " of document " + std::to_string(owner->id) : std::string());
    }
    if (doc) return text + " document " + std::to_string(doc->i);
  }
  return target.empty() ? text : text + " " + target;
}

// Calls the notifiers for an event and returns how many there were. They share one descriptor
// handle made from a copy, which is removed after the last call, so a notifier must not keep it.
// The list is a snapshot: a notifier added by a callback first hears the next event.
size_t Notify(State& s, HostLock& lock, IBKey event, const DescData& descriptor) {
  std::vector<Notifier> targets = s.notifiers.Of(event, kAll);
  if (targets.empty()) return 0;
  IBDescriptor h = NewDescriptor(std::make_shared<DescData>(descriptor));
  // The callbacks run through Unlocked so that they can call back into the host. Nothing in this
  // block may touch the state directly.
  Unlocked(lock, [&] {
    for (auto& n : targets) {
      if (n.callback) n.callback(event, h, n.data);
      if (n.extended) n.extended(event, h, n.flags, n.data);
    }
  });
  RemoveObject(h, Kind::Descriptor);
  return targets.size();
}

// ---- the suite ----

IBErr Play(IBDescriptor* result, IBKey event, IBDescriptor descriptor, int32_t dialogOption) {
  IB_ENTER(kAC, 0);
  if (!result) return kIBErrParam;
  *result = nullptr;
  DescData* d = GetDesc(descriptor);
  if (descriptor && !d) return kIBErrBadHandle;
  DescData empty;
  auto out = std::make_shared<DescData>();
  S().playDialogOptions.push_back(dialogOption);
  ObserveAction("played '" + IdText(event) + "'");
  // The target in words before the play: a delete removes it.
  const RefData* target = TargetRef(d ? *d : empty);
  const std::string targetText = target && event != kMake ? ObjectText(S(), *target) : std::string();
  IBErr e = PlayEvent(event, d ? *d : empty, *out);
  S().calls.SetLastDetail(PlayText(S(), event, targetText, e, *out));
  *result = NewDescriptor(out);
  if (e == 0) Notify(S(), ib_lock_, event, d ? *d : empty);
  return e;
}

// Reads an object or property directly, without PlayEvent: it is not recorded as played, a failure
// set by FailEvent does not apply, and no notifier runs. As in Play, the result is handed back on
// errors too.
IBErr Get(IBDescriptor* result, IBReference reference) {
  IB_ENTER(kAC, 1);
  if (!result) return kIBErrParam;
  *result = nullptr;
  RefData* r = GetRef(reference);
  if (!r) return kIBErrBadHandle;
  auto out = std::make_shared<DescData>();
  ObserveAction("answered a get");
  S().calls.SetLastDetail(ObjectText(S(), *r));
  IBErr e = GetObject(*r, *out);
  *result = NewDescriptor(out);
  return e;
}

// A string not seen before gets a new id here, so no non-empty string is reported as unknown.
IBErr StringIDToTypeID(const char* text, IBKey* id) {
  IB_ENTER(kAC, 2);
  if (!text || !*text || !id) return kIBErrParam;
  *id = sim::TypeIdOf(text);
  return 0;
}

IBErr TypeIDToStringID(IBKey id, char* buffer, int32_t size) {
  IB_ENTER(kAC, 3);
  if (!buffer || size <= 0) return kIBErrParam;
  return CopyTerminated(sim::StringIdOf(id), buffer, static_cast<size_t>(size));
}

IBErr SetEventLogging(intptr_t, intptr_t, intptr_t, intptr_t) {
  IB_ENTER(kAC, 4);
  return 0;
}

IBErr RemoveNotifierImpl(IBPluginRef plugin, IBKey event, bool extended) {
  return S().notifiers.Remove(plugin, event, extended) ? 0 : kIBErrNoSuchKey;
}

IBErr RemoveNotifier(IBPluginRef plugin, IBKey event) {
  IB_ENTER(kAC, 5);
  return RemoveNotifierImpl(plugin, event, false);
}

// Records the history state's name and runs the callback, whose answer becomes the answer of the
// call. A null name is recorded as an empty one. The target is checked for being a valid reference
// but otherwise not used.
IBErr RunInHistoryState(IBReference target, IBHistoryStateProc callback, void* data, IBString name) {
  IB_ENTER(kAC, 6);
  if (!callback) return kIBErrParam;
  auto* text = name ? GetStr(name) : nullptr;
  if (name && !text) return kIBErrBadHandle;
  if (target && !GetRef(target)) return kIBErrBadHandle;
  // The name is recorded before the callback runs, so states opened from within it follow in
  // order, and a skipped or failing callback leaves its name too.
  S().history.push_back(text ? Utf16To8(*text) : std::string());
  if (S().ui.historyStateSkipsCallback) return 0;
  return Unlocked(ib_lock_, [&] { return callback(data); });
}

IBErr AddNotifier(IBPluginRef plugin, IBKey event, IBNotifierProc callback, void* data) {
  IB_ENTER(kAC, 8);
  if (!callback) return kIBErrParam;
  // Adding the same callback again for the same plugin and event just replaces its data, so it is
  // still called once per event. A different callback becomes a further notifier beside it.
  if (Notifier* n = S().notifiers.Find(plugin, event, callback, nullptr)) {
    n->data = data;
    return 0;
  }
  S().notifiers.Add({plugin, event, callback, nullptr, data, 0});
  return 0;
}

// Checks and queues a play without running it; the event reaches the model when CompletePosted
// handles it. The id returned here is the one the callback receives and CancelAsyncPlay expects.
IBErr PlayAsync(IBPluginRef plugin, IBKey event, IBDescriptor descriptor, int32_t dialogOption,
                IBAsyncPlayProc callback, void* context, int32_t* playId) {
  IB_ENTER(kAC, 9);
  if (!callback || !playId) return kIBErrParam;
  DescData* d = GetDesc(descriptor);
  if (descriptor && !d) return kIBErrBadHandle;
  // The play gets its own copy, so the caller may change or release the descriptor before the play
  // runs.
  auto copy = std::make_shared<DescData>(d ? *d : DescData{});
  int32_t id = S().nextPlayId++;
  S().playDialogOptions.push_back(dialogOption);
  PostedPlay play{id, plugin, event, copy, dialogOption, callback, context};
  // A host that plays at once calls back before the caller has seen the play's id.
  if (S().ui.completePlaysWhenPosted) {
    CompletePosted(S(), ib_lock_, play);
  } else {
    S().posted.push_back(play);
  }
  *playId = id;
  return 0;
}

// Both the id and the plugin must match, so a plugin cannot cancel another's play. A cancelled
// play leaves the queue without its callback being called, and one already completed is no longer
// found.
IBErr CancelAsyncPlay(IBPluginRef plugin, int32_t playId) {
  IB_ENTER(kAC, 10);
  auto& v = S().posted;
  auto it = std::find_if(v.begin(), v.end(), [&](auto& p) { return p.id == playId && p.plugin == plugin; });
  if (it == v.end()) return kIBErrParam;
  v.erase(it);
  return 0;
}

IBErr AddExtendedNotifier(IBPluginRef plugin, IBKey event, IBExtendedNotifierProc callback, void* data,
                          int32_t flags) {
  IB_ENTER(kAC, 13);
  if (!callback) return kIBErrParam;
  if (Notifier* n = S().notifiers.Find(plugin, event, nullptr, callback)) {
    n->data = data;
    n->flags = flags;
    return 0;
  }
  S().notifiers.Add({plugin, event, nullptr, callback, data, flags});
  return 0;
}

IBErr RemoveExtendedNotifier(IBPluginRef plugin, IBKey event) {
  IB_ENTER(kAC, 14);
  return RemoveNotifierImpl(plugin, event, true);
}

}  // namespace

// The position of an entry is the number its function passes to IB_ENTER, for example 8 for
// AddNotifier and 13 for AddExtendedNotifier. The NotHandled entries hold positions 7, 11 and 12,
// so the ones after them stay in place.
const IBActionControlSuite kActionControlSuite = {Play,
                                                  Get,
                                                  StringIDToTypeID,
                                                  TypeIDToStringID,
                                                  SetEventLogging,
                                                  RemoveNotifier,
                                                  RunInHistoryState,
                                                  NotHandled,
                                                  AddNotifier,
                                                  PlayAsync,
                                                  CancelAsyncPlay,
                                                  NotHandled,
                                                  NotHandled,
                                                  AddExtendedNotifier,
                                                  RemoveExtendedNotifier};

void InitTables(State& s) {
  for (auto& [text, id] : kKnownIds) {
    s.typeIds[text] = id;
    // Unlike the assignment above, emplace leaves an existing entry alone, which is how the first
    // string of a shared code wins.
    s.stringIds.emplace(id, text);
  }
}

void InitDocumentModel(State& s) {
  s.documents.clear();
  s.currentDocument = 0;
  // Ids begin at 1 because 0 marks the absence of a current document or layer.
  s.nextObjectId = 1;
  s.nextPlayId = 1;
  s.application = DescData{};
  s.application.Put(kName, Text("Imbrast"));
}

// The common way into the model for direct and posted plays. The event is recorded first, so
// failed and unknown events show up among the played ones as well. Prepared failures come next and
// keep the event from the model altogether.
IBErr PlayEvent(IBKey event, const DescData& d, DescData& result) {
  State& s = S();
  s.played.push_back(IdText(event));
  for (auto it = s.eventFailures.begin(); it != s.eventFailures.end(); ++it) {
    if (it->event != IdText(event)) continue;
    // The error and message are taken out before the entry can be erased. A count of 2 fails two
    // plays and lets the third through; a count of 0 or below is never used up.
    IBErr error = it->error;
    result.Put(kMessage, Text(it->message));
    if (it->times > 0 && --it->times == 0) s.eventFailures.erase(it);
    return error;
  }
  switch (event) {
    case kMake:
      return Make(s, d, result);
    case kSelect:
      return Select(s, d, result);
    case kSet:
      return Set(s, d, result);
    case kDelete:
      return Delete(s, d, result);
    case kGet: {
      const RefData* ref = TargetRef(d);
      if (!ref) return Fail(result, kIBErrParam, "get needs a target");
      return GetObject(*ref, result);
    }
    default:
      // This id is given out at run time, so it cannot be a case label and is compared here
      // instead.
      if (event == sim::TypeIdOf("setOverscrollMode")) {
        const Value* mode = d.Find(sim::TypeIdOf("mode"));
        if (!mode || mode->type != kIBTypeInteger) return Fail(result, kIBErrParam, "no mode to set");
        s.ui.overscrollMode = static_cast<int32_t>(mode->i);
      }
      return 0;  // other events are accepted and only recorded
  }
}

// Without a property the result receives all items of the object, computed ones included;
// otherwise just the one asked for.
IBErr GetObject(const RefData& ref, DescData& result) {
  State& s = S();
  Target t;
  if (IBErr e = Resolve(s, ref, t)) return Fail(result, e, "no such object");
  DescData* props = PropsOf(s, t);
  if (!t.prop) {
    result.SetItems(*props);
    return 0;
  }
  // The document views' over-scroll mode is asked for by itself only.
  if (t.kind == Target::IsApp && t.prop == sim::TypeIdOf("overscrollMode")) {
    result.Put(t.prop, Int(s.ui.overscrollMode));
    return 0;
  }
  const Value* v = props->Find(t.prop);
  if (!v) return Fail(result, kIBErrNoSuchKey, "no such property");
  result.Put(t.prop, *v);
  return 0;
}

// Reads several properties at once, from the target itself or, with a layer range, from a run of
// layers as a list of objects. A property an object lacks is left out without an error, so the
// caller must check what came back.
IBErr MultiGet(const RefData& target, const std::vector<IBKey>& props, IBKey rangeClass, int32_t first,
               int32_t count, DescData& result) {
  State& s = S();
  Target t;
  if (IBErr e = Resolve(s, target, t)) return Fail(result, e, "no such object");
  auto pick = [&](Target& x, DescData& into) -> IBErr {
    DescData* all = PropsOf(s, x);
    for (IBKey k : props)
      if (const Value* v = all->Find(k)) into.Put(k, *v);
    return 0;
  };
  if (rangeClass == 0 || rangeClass == kNull) return pick(t, result);
  if (rangeClass != kLayer) return Fail(result, kIBErrParam, "unsupported range class");
  Document* doc = t.doc ? t.doc : CurrentDoc(s);
  if (!doc) return Fail(result, kIBErrNoSuchKey, "there is no open document");
  auto list = std::make_shared<ListData>();
  int32_t size = static_cast<int32_t>(doc->layers.size());
  // first counts from 1, and lower values are taken as 1; a negative count means up to the last
  // layer. With five layers, first 2 and count 3 give begin 1 and end 4, so layers 2 to 4. A start
  // beyond the last layer gives an empty list.
  int32_t begin = std::max(first, 1) - 1;
  int32_t end = count < 0 ? size : std::min(size, begin + count);
  for (int32_t i = begin; i < end; ++i) {
    Target x{Target::IsLayer, doc, &doc->layers[i], 0};
    auto item = std::make_shared<DescData>();
    pick(x, *item);
    Value v;
    v.type = kIBTypeObject;
    v.a = kNull;
    v.desc = item;
    list->items.push_back(std::move(v));
  }
  Value lv;
  lv.type = kIBTypeList;
  lv.list = list;
  result.Put(K("list"), std::move(lv));
  return 0;
}

// Runs a posted play and passes its error and result to the callback. The play is taken by value,
// since the callback may change the queue. Unlike Play, this does not call Notify.
void CompletePosted(State& s, HostLock& lock, PostedPlay p) {
  auto out = std::make_shared<DescData>();
  IBErr e = PlayEvent(p.event, *p.descriptor, *out);
  IBDescriptor result = NewDescriptor(out);
  Unlocked(lock, [&] { p.callback(p.id, e, p.context, result); });
  RemoveObject(result, Kind::Descriptor);  // the result lives for the callback only
  (void)s;
}

// Gives the registered string, or for other ids "$" and the four characters up to a zero byte,
// without trailing spaces. An unregistered 'Ab  ' becomes "$Ab". IdFromText turns that form back
// by padding it with spaces.
std::string IdText(IBKey id) {
  std::string text = sim::StringIdOf(id);
  if (!text.empty()) return text;
  char c[4] = {static_cast<char>(id >> 24), static_cast<char>(id >> 16), static_cast<char>(id >> 8),
               static_cast<char>(id)};
  std::string four(c, 4);
  four = four.substr(0, four.find('\0'));
  while (!four.empty() && four.back() == ' ') four.pop_back();
  return "$" + four;
}

IBKey IdFromText(const std::string& text) {
  if (text.empty()) return 0;
  // Up to four characters after the "$" make a code, so "$Lyr" gives 'Lyr '. A longer text
  // starting with "$" is treated as an ordinary string id, and like any unknown string it is
  // registered by the lookup.
  if (text[0] == '$' && text.size() <= 5) {
    std::string four = text.substr(1);
    four.resize(4, ' ');
    return IB_FOURCC(four[0], four[1], four[2], four[3]);
  }
  return sim::TypeIdOf(text);
}

}  // namespace imbrast::host

namespace imbrast::sim {

using namespace imbrast::host;

// Looks a string up and registers it when new, in both directions, so that StringIdOf can answer
// for it. The mutex is recursive because host functions that already hold it call this too.
IBKey TypeIdOf(const std::string& stringId) {
  State& s = S();
  std::lock_guard<standin::RecursiveMutex> lock(s.mutex);
  auto it = s.typeIds.find(stringId);
  if (it != s.typeIds.end()) return it->second;
  IBKey id = s.nextRuntimeId++;
  s.typeIds[stringId] = id;
  s.stringIds[id] = stringId;
  return id;
}

std::string StringIdOf(IBKey typeId) {
  State& s = S();
  std::lock_guard<standin::RecursiveMutex> lock(s.mutex);
  auto it = s.stringIds.find(typeId);
  return it == s.stringIds.end() ? std::string() : it->second;
}

int CompletePostedPlays() {
  State& s = S();
  HostLock lock(s.mutex);
  int calls = 0;
  // The queue is looked at afresh each round and an entry is removed before its callback runs.
  // Plays posted by a callback are thus completed in the same call and counted.
  while (!s.posted.empty()) {
    PostedPlay p = s.posted.front();
    s.posted.erase(s.posted.begin());
    CompletePosted(s, lock, p);
    ++calls;
  }
  return calls;
}

// Completes one play out of turn, leaving the others queued. Returns false when no play with that
// id is waiting.
bool CompletePostedPlay(int32_t playId) {
  State& s = S();
  HostLock lock(s.mutex);
  auto it = std::find_if(s.posted.begin(), s.posted.end(), [&](auto& p) { return p.id == playId; });
  if (it == s.posted.end()) return false;
  PostedPlay p = *it;
  s.posted.erase(it);
  CompletePosted(s, lock, p);
  return true;
}

std::vector<int32_t> PostedPlayIds() {
  std::lock_guard<standin::RecursiveMutex> lock(S().mutex);
  std::vector<int32_t> ids;
  for (auto& p : S().posted) ids.push_back(p.id);
  return ids;
}

// The event is compared with the text IdText gives, so a known code must be named by its string:
// "delete" matches, its four-character form does not. When several entries match, the earliest
// added applies first.
void FailEvent(const std::string& event, IBErr error, const std::string& message, int times) {
  std::lock_guard<standin::RecursiveMutex> lock(S().mutex);
  S().eventFailures.push_back({event, error, message, times});
}

size_t PostedPlayCount() {
  std::lock_guard<standin::RecursiveMutex> lock(S().mutex);
  return S().posted.size();
}

size_t NotifierCount() {
  std::lock_guard<standin::RecursiveMutex> lock(S().mutex);
  return S().notifiers.Size();
}

// Counts the entries the table has looked at since it was last cleared, which shows how much work
// its lookups do.
size_t NotifierProbes() {
  std::lock_guard<standin::RecursiveMutex> lock(S().mutex);
  return S().notifiers.Probes();
}

// Calls the plain idle notifiers if the host state and the idle settings allow it, then completes
// the posted plays regardless of those settings. Returns the sum of both kinds of calls.
int RunIdle() {
  State& s = S();
  HostLock lock(s.mutex);
  int calls = 0;
  if (s.ui.hostState == 1 && (!s.ui.idleOnlyWhenWanted || s.ui.idleWanted != 0)) {
    std::vector<Notifier> idle;
    // Passing the idle event as the catch-all too keeps notifiers for all events out of the idle
    // calls.
    for (const Notifier& n : s.notifiers.Of(kIdle, kIdle))
      if (n.callback) idle.push_back(n);
    for (auto& n : idle) {
      Unlocked(lock, [&] { n.callback(kIdle, nullptr, n.data); });
      ++calls;
    }
  }
  // CompletePostedPlays takes the mutex itself. Without this unlock, this level would still be
  // held while the callbacks of those plays run.
  lock.unlock();
  return calls + CompletePostedPlays();
}

void SendHostEvent(IBKey event, IBDescriptor descriptor) {
  State& s = S();
  HostLock lock(s.mutex);
  DescData* d = GetDesc(descriptor);
  DescData copy = d ? *d : DescData{};
  // The host's own act goes into the log beside the calls it answers, so that a reader sees where the
  // event came in; its detail is completed once the notifiers ran.
  LogCall(s, sim::kHostActs, 0);
  // The serial is kept because notifiers may make calls that add log entries of their own. By the
  // time the detail is written, the last entry may no longer be this one.
  const uint64_t entry = s.calls.Serial();
  const size_t notified = Notify(s, lock, event, copy);
  s.calls.SetDetailOf(entry, IdText(event) + " to " + std::to_string(notified) +
                                 (notified == 1 ? " notifier" : " notifiers"));
  if (s.ui.callbacksSet && s.ui.callbacks.entries[7]) {
    auto cb = reinterpret_cast<IBHostEventProc>(s.ui.callbacks.entries[7]);
    // Notify removed the handle it made, so the host-event callback needs a new one. The callback
    // runs after the notifiers and sees the same contents.
    IBDescriptor h = NewDescriptor(std::make_shared<DescData>(copy));
    Unlocked(lock, [&] { cb(event, h); });
    RemoveObject(h, Kind::Descriptor);
  }
}

namespace {

// Calls callback entry |entry| through |call| when installed; otherwise records the host's own dialog.
template <typename Proc, typename Call>
bool Interaction(int entry, const std::string& ownDialog, Call call) {
  State& s = S();
  HostLock lock(s.mutex);
  void* callback = s.ui.callbacksSet ? s.ui.callbacks.entries[entry] : nullptr;
  if (!callback) {
    s.ui.ownDialogs.push_back(ownDialog);
    return false;
  }
  Unlocked(lock, [&] { call(reinterpret_cast<Proc>(callback)); });
  return true;
}

}  // namespace

bool ReportProgress(const std::string& title, int32_t phase, int32_t completion) {
  return Interaction<IBHostProgressProc>(4, "progress:" + title,
                                         [&](IBHostProgressProc f) { f(title.c_str(), phase, completion); });
}
bool ReportErrorText(const std::string& text) {
  return Interaction<IBHostTextProc>(3, "error:" + text, [&](IBHostTextProc f) { f(text.c_str()); });
}
bool ReportOptionsMessage(const std::string& message) {
  return Interaction<IBHostTextProc>(5, "options:" + message, [&](IBHostTextProc f) { f(message.c_str()); });
}
bool ReportContextMenu(double x, double y) {
  std::ostringstream text;
  text << "context:" << x << "," << y;
  return Interaction<IBHostLocationProc>(6, text.str(), [&](IBHostLocationProc f) { f(x, y); });
}

std::vector<DocumentInfo> Documents() {
  State& s = S();
  std::lock_guard<standin::RecursiveMutex> lock(s.mutex);
  std::vector<DocumentInfo> out;
  for (auto& d : s.documents) {
    DocumentInfo info{d.id, NameOf(d.props), {}, d.currentLayer};
    for (auto& l : d.layers) {
      const Value* vis = l.props.Find(kVisible);
      // A layer counts as visible when the property is a boolean and not 0; a missing value or one
      // of another type reads as hidden.
      info.layers.push_back({l.id, NameOf(l.props), vis && vis->type == kIBTypeBoolean && vis->i});
    }
    out.push_back(std::move(info));
  }
  return out;
}

int32_t CurrentDocument() { return S().currentDocument; }

std::vector<std::string> PlayedEvents() {
  std::lock_guard<standin::RecursiveMutex> lock(S().mutex);
  return S().played;
}

// An option is recorded when a play is requested, whereas the event name is recorded when it runs.
// With posted plays waiting or cancelled, this list and PlayedEvents need not line up.
std::vector<int32_t> PlayDialogOptions() {
  std::lock_guard<standin::RecursiveMutex> lock(S().mutex);
  return S().playDialogOptions;
}

std::vector<std::string> HistoryStates() {
  std::lock_guard<standin::RecursiveMutex> lock(S().mutex);
  return S().history;
}

}  // namespace imbrast::sim
