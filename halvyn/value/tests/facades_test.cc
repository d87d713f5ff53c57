// The descriptor, reference and list facades against the simulated host: every slot they use, a
// failure injected into each of them, ownership, paths and indices.
#include <fstream>
#include <functional>

#include "descriptor_json.h"
#include "host_value_fixture.h"
#include "multi_get.h"

namespace halvyn_value::test {
namespace {

using ib::ActionDescriptorFacade;
using ib::ActionListFacade;
using ib::ActionReferenceFacade;
using imbrast::sim::CountCalls;

// Drives the descriptor, list and reference facades against the simulated host and judges them by
// its call log, injected failures and live handle counts. Build fills the shared containers, and
// the tests then read them by the same keys and positions, so a change in Build has to be matched
// in the tests and in their case tables. CountCalls and FailSlot address a host function by suite
// name and slot number, hence the short names for the suites. Ownership, path and index rules are
// tested on containers made locally.
const char* const kD = kIBDescriptorSuiteName;
const char* const kR = kIBReferenceSuiteName;
const char* const kL = kIBListSuiteName;
const char* const kS = kIBStringSuiteName;
const char* const kU = kIBUtilitiesSuiteName;
const char* const kH = kIBHandleSuiteName;
const char* const kAC = kIBActionControlSuiteName;
const char* const kUI = kIBExternalUISuiteName;

// The containers are members so that the lambdas in the failure table can use what Build made.
class Facades : public HostValueTest {
 protected:
  // A descriptor, a list and a reference holding one value of every kind.
  void Build() {
    // The property goes in before the layer it belongs to. Reading starts at the first element
    // put, so GetProperty works on r directly and the layer id 3 is one GetContainer step away.
    r = ActionReferenceFacade::Create();
    r.PutProperty(K("Prpr"), K("Nm  "));
    r.PutIdentifier(K("Lyr "), 3);
    // The order of these calls fixes the indices 0 to 11 used throughout the tests: the string is
    // 5, the object 8, the path 10. A new kind of value belongs at the end, or those indices
    // shift.
    l = ActionListFacade::Create();
    l.AppendInteger(1);
    l.AppendInteger64(2);
    l.AppendFloat(3);
    l.AppendUnitFloat(K("#Pxl"), 4);
    l.AppendBoolean(true);
    l.AppendString("five");
    l.AppendEnumerated(K("Ordn"), K("Trgt"));
    l.AppendClass(K("Lyr "));
    // One inner descriptor is put into both the list and d, so it must remain usable after the
    // first put.
    inner = ActionDescriptorFacade::Create(K("Clr "));
    l.AppendObject(K("Clr "), inner);
    l.AppendReference(r);
    l.AppendPath(path);
    l.AppendData("raw");
    d = ActionDescriptorFacade::Create(K("Objc"));
    d.PutInteger(K("int "), -1);
    // 2 to the power of 40 has no bits in the low 32, so a value cut to 32 bits would read back as
    // 0.
    d.PutInteger64(K("i64 "), int64_t(1) << 40);
    d.PutFloat(K("flt "), 0.5);
    d.PutUnitFloat(K("unit"), K("#Prc"), 50);
    d.PutBoolean(K("bool"), true);
    // The two-byte character makes the text cross the UTF-8 conversion in both directions, which
    // plain ASCII would not prove.
    d.PutString(K("text"), "t\xC3\xA9xt");
    d.PutEnumerated(K("enum"), K("Ordn"), K("Trgt"));
    d.PutClass(K("cls "), K("Dcmn"));
    d.PutObject(K("obj "), K("Clr "), inner);
    d.PutList(K("list"), l);
    d.PutReference(K("ref "), r);
    d.PutPath(K("path"), path);
    // The explicit length matters: taken as a C string, this data would end at its leading zero
    // byte and be empty.
    d.PutData(K("data"), std::string("\0\1", 2));
  }

  void TearDown() override {
    // The facades let go of their handles before the base class tears the host down. Left to their
    // destructors, they would do so afterwards, since members are destroyed only after TearDown
    // has run.
    d.Reset(), inner.Reset(), l.Reset(), r.Reset();
    HostValueTest::TearDown();
  }

  std::string path = "/tmp/imbrast value test/file.txt";
  ActionDescriptorFacade d, inner;
  ActionListFacade l;
  ActionReferenceFacade r;
};

TEST_F(Facades, EveryValueReadsBackAsItWasPut) {
  Build();
  // Zero is none of the values expected below, so a getter that forgets to fill its second result
  // is noticed.
  IBKey unit = 0, type = 0, cls = 0;
  EXPECT_EQ(d.GetDescriptorClass(), K("Objc"));
  // Build makes thirteen puts under different keys, and the first key listed is the first one put.
  EXPECT_EQ(d.GetCount(), 13u);
  EXPECT_EQ(d.GetKeys().front(), K("int "));
  EXPECT_EQ(d.GetInteger(K("int ")), -1);
  EXPECT_EQ(d.GetInteger64(K("i64 ")), int64_t(1) << 40);
  EXPECT_EQ(d.GetFloat(K("flt ")), 0.5);
  EXPECT_EQ(d.GetUnitFloat(K("unit"), unit), 50);
  EXPECT_EQ(unit, K("#Prc"));
  EXPECT_TRUE(d.GetBoolean(K("bool")));
  EXPECT_EQ(d.GetString(K("text")), "t\xC3\xA9xt");
  EXPECT_EQ(d.GetEnumerated(K("enum"), type), K("Trgt"));
  EXPECT_EQ(type, K("Ordn"));
  EXPECT_EQ(d.GetClass(K("cls ")), K("Dcmn"));
  EXPECT_EQ(d.GetObject(K("obj "), cls).GetDescriptorClass(), K("Clr "));
  EXPECT_EQ(d.GetList(K("list")).GetCount(), 12u);
  // The stored reference reads from its first element, the property, just as r does.
  EXPECT_EQ(d.GetReference(K("ref ")).GetProperty(), K("Nm  "));
  EXPECT_EQ(d.GetPath(K("path")), path);
  EXPECT_EQ(d.GetData(K("data")), std::string("\0\1", 2));
  EXPECT_EQ(l.GetString(5), "five");
  EXPECT_EQ(l.GetPath(10), path);
  EXPECT_EQ(l.GetUnitFloat(3, unit), 4);
  EXPECT_EQ(r.GetContainer().GetIdentifier(), 3u);
  // r has two elements, so a second step past the layer reaches an empty facade. That is how a
  // walk along a reference knows where to stop.
  EXPECT_TRUE(r.GetContainer().GetContainer().IsEmpty());
  d.Erase(K("int "));
  EXPECT_FALSE(d.HasKey(K("int ")));
  // Erasing one of the thirteen values leaves twelve, and the derived descriptor carries all of
  // them.
  EXPECT_EQ(d.Derive(1, 2).GetCount(), 12u);
}

// The results are ignored here; what counts is that each call leaves a trace in the host's log for
// the table at the end. Build's own calls are in that log too, which covers the put and append
// slots.
TEST_F(Facades, TheContractReachesEverySlotThePartsUse) {
  Build();
  IBKey t = 0, c = 0;
  // Every getter on every container, every reference reader, the string and path helpers.
  for (IBKey key : d.GetKeys()) d.GetType(key);
  d.HasKey(K("int "));
  d.GetInteger(K("int ")), d.GetInteger64(K("i64 ")), d.GetFloat(K("flt ")), d.GetUnitFloat(K("unit"), t);
  d.GetBoolean(K("bool")), d.GetString(K("text")), d.GetEnumerated(K("enum"), t), d.GetClass(K("cls "));
  d.GetObject(K("obj "), c), d.GetList(K("list")), d.GetReference(K("ref ")), d.GetPath(K("path"));
  // The bool key may go only now, after its type and value have been read above.
  d.Erase(K("bool")), d.Derive(0, 0), d.GetDescriptorClass(), d.GetData(K("data"));
  r.GetProperty(), l.GetCount();
  l.GetType(0), l.GetInteger(0), l.GetInteger64(1), l.GetFloat(2), l.GetUnitFloat(3, t), l.GetBoolean(4);
  l.GetString(5), l.GetEnumerated(6, t), l.GetClass(7), l.GetObject(8, c), l.GetReference(9), l.GetPath(10);
  // Build puts no list inside a list, so this pair covers the nested append and its getter.
  ActionListFacade nested = ActionListFacade::Create();
  nested.AppendList(l);
  nested.GetList(0);
  // This reference holds one element for each form that r does not cover, plus another identifier.
  ActionReferenceFacade more = ActionReferenceFacade::Create();
  more.PutClass(K("Dcmn"));
  more.PutIndex(K("Dcmn"), 1);
  more.PutOffset(K("Lyr "), -1);
  more.PutEnumerated(K("Lyr "), K("Ordn"), K("Trgt"));
  more.PutName(K("Lyr "), "bg");
  more.PutIdentifier(K("Lyr "), 9);
  // Wrap borrows the handle, so assigning the next element to e does not free the reference that
  // more still owns. The walk ends at the empty facade behind the last element.
  for (ActionReferenceFacade e = ActionReferenceFacade::Wrap(more.Get()); !e.IsEmpty();
       e = e.GetContainer()) {
    // A reader has to match the element's form, so the form is asked first. The class form has no
    // reader of its own here and lands in the default branch.
    switch (e.GetForm()) {
      case kIBFormIndex:
        e.GetIndex();
        break;
      case kIBFormOffset:
        e.GetOffset();
        break;
      case kIBFormEnumerated:
        e.GetEnumerated(t);
        break;
      case kIBFormName:
        e.GetName();
        break;
      case kIBFormIdentifier:
        e.GetIdentifier();
        break;
      default:
        e.GetDesiredClass();
        break;
    }
  }
  std::string text;
  ActionDescriptorFacade result;
  imbrast::sim::UI().hostState = 1;
  ib::ExternalUIGetSlot1Int();
  ib::ExternalUICallSlot16(this);
  ib::ExternalUIGetSlot17Pointer();
  ib::ExternalUICallSlot28(1, 2);
  ib::GetHostLocale();
  // Writing and reading back a stream covers two host slots for the descriptor, and the next line
  // but one does the same for the reference.
  auto stream = ib::SerializeDescriptor(d);
  ib::DeserializeDescriptor(stream);
  ib::DeserializeReference(ib::SerializeReference(r));
  ib::IDToString(K("Lyr "));
  ib::StringToID("layer");
  // The event's target is stored under the null class key. The same descriptor serves both the
  // direct and the asynchronous play.
  ActionDescriptorFacade make = ActionDescriptorFacade::Create(kIBClassNull);
  ActionReferenceFacade target = ActionReferenceFacade::Create();
  target.PutClass(K("Dcmn"));
  make.PutReference(kIBClassNull, target);
  ib::PlayHostEvent(K("Mk  "), make, 3, result, text);
  r.ActionControlGet(result, text);
  int32_t playId = 0;
  ib::PlayHostEventAsync(
      this, K("Mk  "), make, 3, [](int32_t, IBErr, void*, IBDescriptor) { return 0; }, nullptr, playId);
  // The owner pointer and play id are those passed to the asynchronous play, so this call has to
  // come after it.
  ib::ActionControlSlot10(this, playId);
  ib::AddHostNotifier(
      this, K("Idle"), [](IBKey, IBDescriptor, void*) {}, nullptr);
  // The same owner and event key as in the registration identify the notifier.
  ib::ActionControlSlot5(this, K("Idle"));

  // The numbers are positions in the suite's function table. A slot that a facade starts to use
  // needs a call above as well as an entry here.
  struct Use {
    const char* suite;
    std::vector<int> slots;
  } uses[] = {
      {kD, {1,  2,  3,  4,  5,  7,  9,  10, 11, 13, 14, 15, 17, 18, 19, 21, 22, 23,
            24, 27, 28, 29, 31, 32, 33, 35, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50}},
      {kR, {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 17, 18, 19, 20}},
      {kL, {0,  1,  2,  3,  4,  5,  6,  8,  9,  10, 12, 13, 14, 16, 17,
            18, 19, 22, 23, 24, 26, 27, 28, 30, 31, 36, 37, 38, 39}},
      {kS, {1, 12, 18, 19}},
      {kU, {6, 7}},
      {kH, {2}},
      {kAC, {0, 1, 2, 3, 5, 8, 9, 10}},
      {kUI, {1, 16, 17, 28, 40, 48, 49, 50, 51}},
  };
  // A missing slot is reported without ending the loop, so one run names all the gaps.
  for (auto& use : uses)
    for (int slot : use.slots) EXPECT_GT(CountCalls(use.suite, slot), 0u) << use.suite << " slot " << slot;
}

TEST_F(Facades, AFailureInjectedIntoAnySlotIsAHostErrorAndLeaksNothing) {
  Build();
  IBKey t = 0, c = 0;
  // Each entry pairs a slot with a call that has to pass through it. A facade call that makes
  // several host calls appears once per slot: PutPath fails once in the utilities suite and once
  // in the descriptor suite. The puts use the key 'x', which Build leaves free, so they cannot
  // replace a value that another case reads.
  struct Case {
    const char* suite;
    int slot;
    std::function<void()> run;
  } cases[] = {
      {kD, 48, [&] { ActionDescriptorFacade::Create(kIBClassNull); }},
      {kD, 49, [&] { d.GetDescriptorClass(); }},
      {kD, 50, [&] { d.Derive(0, 0); }},
      {kD, 5, [&] { d.GetKeys(); }},
      {kD, 3, [&] { d.GetKeys(); }},
      {kD, 2, [&] { d.GetType(K("int ")); }},
      {kD, 4, [&] { d.HasKey(K("int ")); }},
      {kD, 7, [&] { d.Erase(K("int ")); }},
      {kD, 9, [&] { d.PutInteger(K("x   "), 1); }},
      {kD, 22, [&] { d.GetInteger(K("int ")); }},
      {kD, 46, [&] { d.PutInteger64(K("x   "), 1); }},
      {kD, 47, [&] { d.GetInteger64(K("i64 ")); }},
      {kD, 10, [&] { d.PutFloat(K("x   "), 1); }},
      {kD, 23, [&] { d.GetFloat(K("flt ")); }},
      {kD, 11, [&] { d.PutUnitFloat(K("x   "), K("#Pxl"), 1); }},
      {kD, 24, [&] { d.GetUnitFloat(K("unit"), t); }},
      {kD, 13, [&] { d.PutBoolean(K("x   "), true); }},
      {kD, 27, [&] { d.GetBoolean(K("bool")); }},
      {kD, 41, [&] { d.PutString(K("x   "), "x"); }},
      {kS, 1, [&] { d.PutString(K("x   "), "x"); }},
      {kD, 42, [&] { d.GetString(K("text")); }},
      {kS, 18, [&] { d.GetString(K("text")); }},
      {kS, 19, [&] { d.GetString(K("text")); }},
      {kD, 17, [&] { d.PutEnumerated(K("x   "), K("Ordn"), K("Trgt")); }},
      {kD, 31, [&] { d.GetEnumerated(K("enum"), t); }},
      {kD, 19, [&] { d.PutClass(K("x   "), K("Lyr ")); }},
      {kD, 33, [&] { d.GetClass(K("cls ")); }},
      {kD, 15, [&] { d.PutObject(K("x   "), K("Clr "), inner); }},
      {kD, 29, [&] { d.GetObject(K("obj "), c); }},
      {kD, 14, [&] { d.PutList(K("x   "), l); }},
      {kD, 28, [&] { d.GetList(K("list")); }},
      {kD, 18, [&] { d.PutReference(K("x   "), r); }},
      {kD, 32, [&] { d.GetReference(K("ref ")); }},
      {kD, 21, [&] { d.PutPath(K("x   "), path); }},
      {kU, 6, [&] { d.PutPath(K("x   "), path); }},
      {kD, 35, [&] { d.GetPath(K("path")); }},
      {kU, 7, [&] { d.GetPath(K("path")); }},
      {kD, 43, [&] { d.PutData(K("x   "), "x"); }},
      {kD, 44, [&] { d.GetData(K("data")); }},
      {kR, 0, [&] { ActionReferenceFacade::Create(); }},
      {kR, 2, [&] { r.GetForm(); }},
      {kR, 3, [&] { r.GetDesiredClass(); }},
      {kR, 5, [&] { r.PutIndex(K("Lyr "), 1); }},
      {kR, 6, [&] { r.PutIdentifier(K("Lyr "), 1); }},
      {kR, 7, [&] { r.PutOffset(K("Lyr "), 1); }},
      {kR, 8, [&] { r.PutEnumerated(K("Lyr "), K("Ordn"), K("Trgt")); }},
      {kR, 9, [&] { r.PutProperty(K("Prpr"), K("Nm  ")); }},
      {kR, 10, [&] { r.PutClass(K("Lyr ")); }},
      {kR, 17, [&] { r.GetProperty(); }},
      {kR, 18, [&] { r.GetContainer(); }},
      {kR, 14, [&] { r.GetContainer().GetIdentifier(); }},
      {kR, 19, [&] { r.PutName(K("Lyr "), "n"); }},
      {kL, 0, [&] { ActionListFacade::Create(); }},
      {kL, 3, [&] { l.GetCount(); }},
      {kL, 2, [&] { l.GetType(0); }},
      {kL, 4, [&] { l.AppendInteger(1); }},
      {kL, 17, [&] { l.GetInteger(0); }},
      {kL, 38, [&] { l.AppendInteger64(1); }},
      {kL, 39, [&] { l.GetInteger64(1); }},
      {kL, 5, [&] { l.AppendFloat(1); }},
      {kL, 18, [&] { l.GetFloat(2); }},
      {kL, 6, [&] { l.AppendUnitFloat(K("#Pxl"), 1); }},
      {kL, 19, [&] { l.GetUnitFloat(3, t); }},
      {kL, 8, [&] { l.AppendBoolean(true); }},
      {kL, 22, [&] { l.GetBoolean(4); }},
      {kL, 36, [&] { l.AppendString("x"); }},
      {kL, 37, [&] { l.GetString(5); }},
      {kL, 12, [&] { l.AppendEnumerated(K("Ordn"), K("Trgt")); }},
      {kL, 26, [&] { l.GetEnumerated(6, t); }},
      {kL, 14, [&] { l.AppendClass(K("Lyr ")); }},
      {kL, 28, [&] { l.GetClass(7); }},
      {kL, 10, [&] { l.AppendObject(K("Clr "), inner); }},
      {kL, 24, [&] { l.GetObject(8, c); }},
      {kL, 13, [&] { l.AppendReference(r); }},
      {kL, 27, [&] { l.GetReference(9); }},
      {kL, 16, [&] { l.AppendPath(path); }},
      {kL, 30, [&] { l.GetPath(10); }},
      {kL, 9, [&] { l.AppendList(l); }},
      {kAC, 2, [&] { ib::StringIDToTypeID("somethingNew"); }},
      {kAC, 3, [&] { ib::IDToString(K("abcd")); }},
  };
  // Taken after Build, so the containers themselves are part of the baseline.
  auto before = imbrast::sim::CountLiveHandles();
  // This c hides the class key of the same name, but the lambdas captured the outer one by
  // reference and still write there.
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.suite) + " slot " + std::to_string(c.slot));
    // The slot answers -108, and the checks below look for that very number in the message.
    imbrast::sim::FailSlot(c.suite, c.slot, -108, 1);
    std::string text;
    EXPECT_EQ(CodeOf(c.run, &text), 1100);
    // The text starts empty for every case, so a call that never reached the failing slot cannot
    // pass here.
    EXPECT_EQ(text, "KJError: -108");
    // Whatever a call had created before the failure must be gone again. When storing a path fails
    // in the descriptor suite, for instance, the alias already made for it has to be freed.
    EXPECT_EQ(imbrast::sim::CountLiveHandles().Total(), before.Total());
    // A failure that was not used up would otherwise strike in the next case.
    imbrast::sim::ClearFailures();
  }
}

// Slot 1 of the descriptor suite is the free call, so its count shows exactly when a handle is
// given back.
TEST_F(Facades, OwnershipFollowsTheFlag) {
  ActionDescriptorFacade owned = ActionDescriptorFacade::Create(kIBClassNull);
  // Wrap takes the handle without the duty to free it.
  ActionDescriptorFacade borrowed = ActionDescriptorFacade::Wrap(owned.Get());
  borrowed.Reset();  // frees nothing
  EXPECT_EQ(CountCalls(kD, 1), 0u);
  // The descriptor still answers after the borrower let go, so the handle was not freed behind its
  // owner's back.
  EXPECT_EQ(owned.GetCount(), 0u);
  // A move has to clear both the handle and the flag in the source. If either stayed, two facades
  // could free the same descriptor.
  ActionDescriptorFacade moved(std::move(owned));
  EXPECT_TRUE(owned.IsEmpty());
  EXPECT_FALSE(owned.IsOwned());
  ActionDescriptorFacade target = ActionDescriptorFacade::Create(kIBClassNull);
  target = std::move(moved);  // the old descriptor of target is freed
  // The single free is for the descriptor target held before. The one moved in is still alive.
  EXPECT_EQ(CountCalls(kD, 1), 1u);
  EXPECT_TRUE(moved.IsEmpty());
  EXPECT_FALSE(moved.IsOwned());
  // Deriving from an empty facade gives an empty one instead of an error.
  EXPECT_TRUE(ActionDescriptorFacade().Derive(1, 2).IsEmpty());
  ActionDescriptorFacade empty;
  empty.Reset();
  // Resetting an empty facade makes no host call, so the count remains 1.
  EXPECT_EQ(CountCalls(kD, 1), 1u);
}

TEST_F(Facades, PathsPastThreeHundredUnitsComeBackWhole) {
  // 5 + 400 + 1 + 300 + 4 characters make 710, so a reader with a fixed buffer of 300 units would
  // return a cut path.
  std::string longPath = "/tmp/" + std::string(400, 'p') + "/" + std::string(300, 'q') + ".txt";
  ActionDescriptorFacade d = ActionDescriptorFacade::Create(kIBClassNull);
  d.PutPath(K("path"), longPath);  // does not exist: the alias is still stored
  EXPECT_EQ(d.GetPath(K("path")), longPath);
  // With the alias call failing, the put has to stop before it touches the descriptor, so the key
  // must not exist afterwards.
  imbrast::sim::FailSlot(kU, 6, -35, 1);
  EXPECT_EQ(CodeOf([&] { d.PutPath(K("p2  "), "/x"); }), 1100);
  EXPECT_FALSE(d.HasKey(K("p2  ")));
}

// The host takes a path as a C string: one holding a NUL would be cut there and name another file.
TEST_F(Facades, PathsHoldingANulNeverReachTheHost) {
  // The length is given because the literal holds a zero byte: 17 characters up to .txt, the zero,
  // then 4 more make 22. Without it the string would end after .txt and the test would check an
  // ordinary path.
  const std::string path("/tmp/readable.txt\0.png", 22);
  ActionDescriptorFacade d = ActionDescriptorFacade::Create(kIBClassNull);
  ActionListFacade l = ActionListFacade::Create();
  imbrast::sim::ClearCallLog();
  std::string text;
  EXPECT_EQ(CodeOf([&] { d.PutPath(K("path"), path); }, &text), 1000);
  EXPECT_EQ(text, "path holds a NUL character");
  EXPECT_EQ(CodeOf([&] { l.AppendPath(path); }, &text), 1000);
  EXPECT_EQ(text, "path holds a NUL character");
  // No alias call at all means the path was refused before the host saw even its first part. The
  // two checks below confirm that neither container changed.
  EXPECT_EQ(CountCalls(kU, 6), 0u);
  EXPECT_FALSE(d.HasKey(K("path")));
  EXPECT_EQ(l.GetCount(), 0u);
}

TEST_F(Facades, EmptyStringsNeedNoCopyAndNegativeIndicesNeverReachTheHost) {
  ActionDescriptorFacade d = ActionDescriptorFacade::Create(kIBClassNull);
  d.PutString(K("text"), "");
  // Putting the text may use the string suite as well, so the log is cleared to leave only the
  // calls of the read.
  imbrast::sim::ClearCallLog();
  EXPECT_EQ(d.GetString(K("text")), "");
  // Slot 19 belongs to reading a string's characters; with a length of zero there is nothing to
  // copy.
  EXPECT_EQ(CountCalls(kS, 19), 0u);
  ActionListFacade l = ActionListFacade::Create();
  // With one element in the list, -1 is refused for its sign and not because the list is empty.
  l.AppendInteger(1);
  imbrast::sim::ClearCallLog();
  std::string text;
  EXPECT_EQ(CodeOf([&] { l.GetInteger(-1); }, &text), 1000);
  EXPECT_EQ(text, "List index out of range: -1");
  // The log is empty as a whole, so the index is refused without even asking the host for the
  // list's length.
  EXPECT_TRUE(imbrast::sim::CallLog().empty());
}

}  // namespace
}  // namespace halvyn_value::test
