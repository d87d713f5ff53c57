// Action control against the document model: make, select, set, get, delete; ids; notifiers;
// posted plays; history states; multi-property get.
#include <thread>

#include "host_fixture.h"

namespace imbrast::test {
namespace {

class DocumentModel : public HostTest {
 protected:
  // n matters only for the identifier and index forms. The enumerated form always asks for the
  // current target of the class, and any form not listed here gives an empty reference. The caller
  // frees the result.
  IBReference RefTo(IBKey cls, IBKey form, int64_t n = 0) {
    IBReference r = NewRef();
    if (form == kIBFormIdentifier) ref->PutIdentifier(r, cls, static_cast<uint32_t>(n));
    if (form == kIBFormIndex) ref->PutIndex(r, cls, static_cast<int32_t>(n));
    if (form == kIBFormEnumerated) ref->PutEnumerated(r, cls, K("Ordn"), K("Trgt"));
    if (form == kIBFormClass) ref->PutClass(r, cls);
    return r;
  }
  // Plays a make on the class and returns the new object's id. A name travels as a property of an
  // object under 'Nw  '; without one the descriptor stays empty.
  int32_t MakeObject(IBKey cls, const char* name = nullptr) {
    IBReference r = RefTo(cls, kIBFormClass);
    IBDescriptor d = NewDesc();
    if (name) {
      IBDescriptor props = NewDesc();
      IBString s = NewStr(name);
      desc->PutString(props, K("Nm  "), s);
      desc->PutObject(d, K("Nw  "), cls, props);
      str->Release(s);
      desc->Free(props);
    }
    IBDescriptor result = nullptr;
    EXPECT_EQ(PlayOn(K("Mk  "), r, d, &result), 0);
    int32_t id = 0;
    // Any class other than 'Dcmn' is read as a layer. The id stays 0 if the result lacks the key.
    desc->GetInteger(result, cls == K("Dcmn") ? K("DocI") : K("LyrI"), &id);
    for (IBDescriptor x : {d, result}) desc->Free(x);
    ref->Free(r);
    return id;
  }
  // Returns an empty text if the answer has no name, so a missing name shows up as a mismatch in
  // the caller's comparison.
  std::string NameOf(IBReference target) {
    IBDescriptor result = nullptr;
    EXPECT_EQ(ac->Get(&result, target), 0);
    IBString s = nullptr;
    std::string text;
    if (desc->GetString(result, K("Nm  "), &s) == 0) {
      text = Text(s);
      str->Release(s);
    }
    desc->Free(result);
    return text;
  }
};

TEST_F(DocumentModel, PlayedMakeSetAndSelectAreReadBackByGet) {
  int32_t doc = MakeObject(K("Dcmn"), "Poster");
  int32_t l1 = MakeObject(K("Lyr "));
  int32_t l2 = MakeObject(K("Lyr "), "Sky");
  ASSERT_EQ(sim::Documents().size(), 1u);
  EXPECT_EQ(sim::Documents()[0].layers.size(), 2u);
  // A newly made layer becomes the current one, hence the last of the two.
  EXPECT_EQ(sim::Documents()[0].currentLayer, l2);

  // set the name of layer l1 through a property reference
  IBReference target = NewRef();
  // The property is put first and the layer that owns it second, from the innermost element
  // outwards.
  ref->PutProperty(target, K("Prpr"), K("Nm  "));
  ref->PutIdentifier(target, K("Lyr "), static_cast<uint32_t>(l1));
  IBDescriptor set = NewDesc(), to = NewDesc();
  IBString s = NewStr("Ground");
  desc->PutString(to, K("Nm  "), s);
  // The new values go under 'T   ' as an object of the layer class, holding only the name to be
  // changed.
  desc->PutObject(set, K("T   "), K("Lyr "), to);
  ASSERT_EQ(PlayOn(K("setd"), target, set), 0);
  IBReference layer1 = RefTo(K("Lyr "), kIBFormIdentifier, l1);
  EXPECT_EQ(NameOf(layer1), "Ground");
  IBReference docRef = RefTo(K("Dcmn"), kIBFormIdentifier, doc);
  EXPECT_EQ(NameOf(docRef), "Poster");

  // select layer 1, then the target layer is l1
  ASSERT_EQ(PlayOn(K("slct"), layer1), 0);
  // The enumerated form is resolved when the get runs, so it follows the selection. The current
  // layer was l2 until the select and is l1 now.
  IBReference current = RefTo(K("Lyr "), kIBFormEnumerated);
  EXPECT_EQ(NameOf(current), "Ground");

  // delete it; a get then fails with a message
  ASSERT_EQ(PlayOn(K("Dlt "), layer1), 0);
  IBDescriptor result = nullptr;
  // A failed get still fills in a result, which carries the message and has to be freed.
  EXPECT_EQ(ac->Get(&result, layer1), kIBErrNoSuchKey);
  uint8_t has = 0;
  desc->HasKey(result, K("Msge"), &has);
  EXPECT_TRUE(has);
  desc->Free(result);
  EXPECT_EQ(sim::Documents()[0].layers.size(), 1u);
  // The gets, including the failed one, leave no entry. The three makes are the document and its
  // two layers.
  EXPECT_EQ(sim::PlayedEvents(),
            (std::vector<std::string>{"make", "make", "make", "set", "select", "delete"}));

  for (IBReference r : {target, layer1, docRef, current}) ref->Free(r);
  for (IBDescriptor d : {set, to}) desc->Free(d);
  str->Release(s);
}

TEST_F(DocumentModel, GetOfAPropertyAnswersOnlyThatKeyAndIdsAreReadOnly) {
  MakeObject(K("Dcmn"));
  int32_t layer = MakeObject(K("Lyr "));
  IBReference r = NewRef();
  ref->PutProperty(r, K("Prpr"), K("Vsbl"));
  // Layer indexes start at 1, so this names the only layer.
  ref->PutIndex(r, K("Lyr "), 1);
  IBDescriptor result = nullptr;
  ASSERT_EQ(ac->Get(&result, r), 0);
  uint32_t count = 0;
  desc->GetCount(result, &count);
  EXPECT_EQ(count, 1u);
  desc->Free(result);
  ref->Free(r);

  IBReference idRef = NewRef();
  ref->PutProperty(idRef, K("Prpr"), K("LyrI"));
  ref->PutIdentifier(idRef, K("Lyr "), static_cast<uint32_t>(layer));
  IBDescriptor set = NewDesc();
  desc->PutInteger(set, K("T   "), 99);
  // The layer exists and the reference is well formed, so the refusal concerns the id property
  // itself.
  EXPECT_EQ(PlayOn(K("setd"), idRef, set), kIBErrParam);
  desc->Free(set);
  ref->Free(idRef);
}

TEST_F(DocumentModel, TypeIdsAndStringIdsMapBothWaysAndNewTextsGetRuntimeIds) {
  IBKey id = 0;
  ASSERT_EQ(ac->StringIDToTypeID("layer", &id), 0);
  EXPECT_EQ(id, K("Lyr "));
  IBKey fresh = 0, again = 0;
  ASSERT_EQ(ac->StringIDToTypeID("preventAbort", &fresh), 0);
  ASSERT_EQ(ac->StringIDToTypeID("preventAbort", &again), 0);
  // The first call registers the text and the second finds it again. Without that, a plug-in
  // asking twice would hold two ids for one text.
  EXPECT_EQ(fresh, again);
  char buffer[500];
  ASSERT_EQ(ac->TypeIDToStringID(fresh, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "preventAbort");
  ASSERT_EQ(ac->TypeIDToStringID(K("abcd"), buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");  // no text id: the plug-in writes the code itself
  EXPECT_EQ(ac->StringIDToTypeID("", &id), kIBErrParam);
  char tiny[3];
  // "layer" needs six bytes with its closing zero. Three bytes take "la" and the zero, so the
  // buffer holds a terminated text even though the call reports an error.
  EXPECT_EQ(ac->TypeIDToStringID(K("Lyr "), tiny, 3), kIBErrBufferTooSmall);
  EXPECT_STREQ(tiny, "la");
}

// Filled through the data pointer given at registration: OnNotice keeps the events in order,
// OnExtended only counts them.
struct Heard {
  std::vector<IBKey> events;
  int extended = 0;
};
void OnNotice(IBKey event, IBDescriptor, void* data) { static_cast<Heard*>(data)->events.push_back(event); }
void OnExtended(IBKey event, IBDescriptor, int32_t, void* data) { ++static_cast<Heard*>(data)->extended; }

TEST_F(DocumentModel, NotifiersHearPlayedEventsAndIdleUntilRemoved) {
  Heard heard;
  IBPluginRef plugin = &heard;
  ASSERT_EQ(ac->AddNotifier(plugin, K("Mk  "), OnNotice, &heard), 0);
  ASSERT_EQ(ac->AddNotifier(plugin, K("Idle"), OnNotice, &heard), 0);
  ASSERT_EQ(ac->AddExtendedNotifier(plugin, K("All "), OnExtended, &heard, 0), 0);
  MakeObject(K("Dcmn"));
  // The notifier for 'Idle' shares this list but adds nothing, because a make is not its event.
  EXPECT_EQ(heard.events, std::vector<IBKey>{K("Mk  ")});
  EXPECT_EQ(heard.extended, 1);
  sim::UI().hostState = 0;  // busy: no idle notice
  EXPECT_EQ(sim::RunIdle(), 0);
  sim::UI().hostState = 1;
  // The single notice is the plain one for 'Idle'. The extended notifier for 'All ' does not hear
  // it, which is why its count is still 1 at the end.
  EXPECT_EQ(sim::RunIdle(), 1);
  EXPECT_EQ(heard.events.back(), K("Idle"));
  ASSERT_EQ(ac->RemoveNotifier(plugin, K("Mk  ")), 0);
  EXPECT_EQ(ac->RemoveNotifier(plugin, K("Mk  ")), kIBErrNoSuchKey);
  ASSERT_EQ(ac->RemoveExtendedNotifier(plugin, K("All ")), 0);
  MakeObject(K("Dcmn"));
  // One make and one idle notice. The second document was made after the removals and reached
  // nobody.
  EXPECT_EQ(heard.events.size(), 2u);
  EXPECT_EQ(heard.extended, 1);
}

// Who heard an event, in order: "<plug-in> plain|extended <event>".
std::vector<std::string>* gHeardInOrder = nullptr;
// The data pointer is the plug-in's name as text, so the record shows who heard the event.
void RecordPlain(IBKey event, IBDescriptor, void* data) {
  gHeardInOrder->push_back(std::string(static_cast<const char*>(data)) + " plain " + sim::StringIdOf(event));
}
void RecordExtended(IBKey event, IBDescriptor, int32_t, void* data) {
  gHeardInOrder->push_back(std::string(static_cast<const char*>(data)) + " extended " + sim::StringIdOf(event));
}

TEST_F(DocumentModel, NotifiersHearAnEventInTheOrderTheyWereAdded) {
  std::vector<std::string> heard;
  // The callbacks write through this global pointer to a local vector, so it is set before the
  // first event and cleared before the test ends.
  gHeardInOrder = &heard;
  // Two arrays have distinct addresses, so each can serve as a plug-in's identity and as its name.
  char a[] = "a", b[] = "b";
  ASSERT_EQ(ac->AddNotifier(b, K("Mk  "), RecordPlain, b), 0);
  ASSERT_EQ(ac->AddExtendedNotifier(a, K("All "), RecordExtended, a, 0), 0);
  ASSERT_EQ(ac->AddNotifier(a, K("slct"), RecordPlain, a), 0);
  ASSERT_EQ(ac->AddExtendedNotifier(b, K("Mk  "), RecordExtended, b, 0), 0);
  ASSERT_EQ(ac->AddNotifier(a, K("Mk  "), RecordPlain, a), 0);
  ASSERT_EQ(ac->AddNotifier(b, K("Mk  "), RecordPlain, b), 0);  // the same again: keeps its place
  // Six adds make five entries, since the last one repeats the first.
  EXPECT_EQ(sim::NotifierCount(), 5u);
  sim::SendHostEvent(K("Mk  "), nullptr);
  // The notifier for 'slct' stays silent. The other four answer in the order they were added,
  // plain and extended mixed.
  EXPECT_EQ(heard, (std::vector<std::string>{"b plain make", "a extended make", "b extended make", "a plain make"}));
  // Removing one kind of a plug-in's notifiers of an event leaves the other kind and the others'.
  heard.clear();
  ASSERT_EQ(ac->RemoveNotifier(b, K("Mk  ")), 0);
  sim::SendHostEvent(K("Mk  "), nullptr);
  EXPECT_EQ(heard, (std::vector<std::string>{"a extended make", "b extended make", "a plain make"}));
  gHeardInOrder = nullptr;
}

// The quadratic shape of a table searched from its start shows at a few thousand notifiers: each
// change and delivery looks only at the entries of its own plug-in and event.
TEST_F(DocumentModel, NotifierChangesAndDeliveriesLookOnlyAtTheirOwnEntries) {
  Heard heard;
  constexpr int kEvents = 3000;
  for (int i = 0; i < kEvents; ++i) ASSERT_EQ(ac->AddNotifier(&heard, 0x1000 + i, OnNotice, &heard), 0);
  // Adding everything again must find each existing entry. Searched from the start, entry i would
  // cost i steps, about 4.5 million for this loop alone.
  for (int i = 0; i < kEvents; ++i) ASSERT_EQ(ac->AddNotifier(&heard, 0x1000 + i, OnNotice, &heard), 0);
  EXPECT_EQ(sim::NotifierCount(), size_t{kEvents});
  // Every hundredth event is sent, which makes 30 deliveries. Together with 3000 re-adds and 3000
  // removals that is 6030 looks at one entry each, within the limit of 9000.
  for (int i = 0; i < kEvents; i += 100) sim::SendHostEvent(0x1000 + i, nullptr);
  EXPECT_EQ(heard.events.size(), size_t{kEvents / 100});
  for (int i = 0; i < kEvents; ++i) ASSERT_EQ(ac->RemoveNotifier(&heard, 0x1000 + i), 0);
  EXPECT_EQ(sim::NotifierCount(), 0u);
  // One entry per re-add, per delivery and per removal.
  EXPECT_LE(sim::NotifierProbes(), size_t{3 * kEvents});
}

// Collects the id and error of each finished play in the order the completions arrive.
struct Completion {
  std::vector<std::pair<int32_t, IBErr>> done;
};
int32_t OnPlayed(int32_t id, IBErr error, void* context, IBDescriptor) {
  static_cast<Completion*>(context)->done.push_back({id, error});
  return 0;
}

TEST_F(DocumentModel, PostedPlaysCompleteOnIdleInOrderUnlessWithdrawn) {
  Completion c;
  IBDescriptor d = NewDesc();
  IBReference r = RefTo(K("Dcmn"), kIBFormClass);
  desc->PutReference(d, K("null"), r);
  int32_t a = 0, b = 0, bad = 0;
  ASSERT_EQ(ac->PlayAsync(&c, K("Mk  "), d, 3, OnPlayed, &c, &a), 0);
  ASSERT_EQ(ac->PlayAsync(&c, K("Mk  "), d, 3, OnPlayed, &c, &b), 0);
  // Posting without a descriptor succeeds. The error appears only when the play runs, and it
  // arrives through the completion.
  ASSERT_EQ(ac->PlayAsync(&c, K("slct"), nullptr, 3, OnPlayed, &c, &bad), 0);
  EXPECT_EQ(sim::Documents().size(), 0u);  // nothing happens before the host is idle
  ASSERT_EQ(ac->CancelAsyncPlay(&c, b), 0);
  // A withdrawn play is gone, so its id is no longer valid for a second cancel.
  EXPECT_EQ(ac->CancelAsyncPlay(&c, b), kIBErrParam);
  // Counts a and bad; b was withdrawn. The failing play counts as well, because it ran and
  // reported back.
  EXPECT_EQ(sim::RunIdle(), 2);
  ASSERT_EQ(c.done.size(), 2u);
  EXPECT_EQ(c.done[0], std::make_pair(a, IBErr(0)));
  EXPECT_EQ(c.done[1].first, bad);
  EXPECT_EQ(c.done[1].second, kIBErrParam);
  EXPECT_EQ(sim::Documents().size(), 1u);
  desc->Free(d);
  ref->Free(r);
}

IBErr InHistory(void* data) {
  ++*static_cast<int*>(data);
  return 0;
}

TEST_F(DocumentModel, HistoryStateRunsTheCallbackOnceUnderItsName) {
  int runs = 0;
  IBString name = NewStr("Paint");
  ASSERT_EQ(ac->RunInHistoryState(nullptr, InHistory, &runs, name), 0);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(sim::HistoryStates(), std::vector<std::string>{"Paint"});
  // A null callback is refused even though the name and data are valid.
  EXPECT_EQ(ac->RunInHistoryState(nullptr, nullptr, &runs, name), kIBErrParam);
  str->Release(name);
}

TEST_F(DocumentModel, MultiGetAnswersPropertiesOfARangeOfLayers) {
  MakeObject(K("Dcmn"));
  for (const char* n : {"a", "b", "c"}) MakeObject(K("Lyr "), n);
  IBReference doc = RefTo(K("Dcmn"), kIBFormEnumerated);
  // Two properties are asked for per layer, and each layer answers with one object in the list.
  IBKey propsWanted[] = {K("Nm  "), K("ItmI")};
  IBDescriptor out = nullptr;
  ASSERT_EQ(ui->MultiGet(doc, propsWanted, 2, K("Lyr "), 2, 5, 0, &out), 0);
  IBList l = nullptr;
  ASSERT_EQ(desc->GetList(out, K("list"), &l), 0);
  uint32_t count = 0;
  list->GetCount(l, &count);
  EXPECT_EQ(count, 2u);  // layers 2 and 3: the range ends at the last layer
  IBDescriptor item = nullptr;
  IBKey cls = 0;
  // Positions in the list start at 0 while layers start at 1, so item 0 is layer 2, named "b".
  ASSERT_EQ(list->GetObject(l, 0, &cls, &item), 0);
  IBString s = nullptr;
  desc->GetString(item, K("Nm  "), &s);
  EXPECT_EQ(Text(s), "b");
  str->Release(s);
  desc->Free(item);
  list->Free(l);
  desc->Free(out);
  ref->Free(doc);
}

struct Waiter {
  const IBExternalUISuite* ui;
  // Starts at -1 so that a 0 proves the thread's call ran and succeeded.
  IBErr answer = -1;
};
void WaitForAThreadThatCallsTheHost(IBKey, IBDescriptor, void* data) {
  auto* w = static_cast<Waiter*>(data);
  // The join keeps the callback from returning until the other thread's call into the host is
  // done. If the host held its lock during callbacks, neither thread could go on and the test
  // would hang.
  std::thread([w] { w->answer = w->ui->SetIdleWanted(1); }).join();
}

// Callbacks run without the host's lock: a plug-in may wait there for its own threads calling in.
TEST_F(DocumentModel, ACallbackMayWaitForAThreadThatCallsTheHost) {
  Waiter w{ui};
  ASSERT_EQ(ac->AddNotifier(&w, K("Idle"), WaitForAThreadThatCallsTheHost, &w), 0);
  ASSERT_EQ(ac->AddNotifier(&w, K("Mk  "), WaitForAThreadThatCallsTheHost, &w), 0);
  EXPECT_EQ(sim::RunIdle(), 1);
  EXPECT_EQ(w.answer, 0);
  // Set back so that the next check proves a second call. The first notice came from the idle run,
  // this one comes from a played event.
  w.answer = -1;
  MakeObject(K("Dcmn"));
  EXPECT_EQ(w.answer, 0);
  EXPECT_EQ(sim::UI().idleWanted, 1);
}

}  // namespace
}  // namespace imbrast::test
