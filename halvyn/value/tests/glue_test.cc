// Host suite glue against the simulated host: acquisition, play helpers, locale, strings and handles,
// and descriptors crossing as action streams (checked before the host reads them).
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "conversion_error.h"
#include "descriptor_json.h"
#include "host_value_fixture.h"

namespace halvyn_value::test {
namespace {

using ib::ActionDescriptorFacade;
using ib::ActionReferenceFacade;

using Glue = HostValueTest;

// Tests the glue that acquires the host suites and uses them to play events, map locales, convert
// strings and move descriptors as byte streams. Tests begin with the suites already acquired, so
// this first one releases them, provokes a failure and acquires them again at the end. The others
// set up the simulated host through failures or its UI state, call a helper, and check the result
// together with the call log. Incoming streams are checked before the host reads them, and the
// last test compares that check with the host's own verdict.
TEST_F(Glue, AFailedAcquisitionReleasesWhatWasAcquiredInTableOrder) {
  ib::ReleaseHostSuites(imbrast::sim::BasicSuite());
  imbrast::sim::ClearCallLog();
  // Three acquisitions succeed and the fourth fails, which gives four calls to slot 0 and three
  // releases through slot 1.
  imbrast::sim::FailSlot("basic", 0, -1, 1, 3);
  EXPECT_EQ(ib::AcquireHostSuites(imbrast::sim::BasicSuite()), -1);
  EXPECT_EQ(imbrast::sim::CountCalls("basic", 0), 4u);
  EXPECT_EQ(imbrast::sim::CountCalls("basic", 1), 3u);
  // All cells must be null after the failure, including those filled for a moment, so that no
  // pointer to a released suite remains. An entry without a name ends the table.
  for (const ib::HostSuiteEntry* e = ib::GetHostSuiteTable(); e->name; ++e)
    EXPECT_EQ(*e->cell, nullptr) << e->name;
  // The suites have to be back before the fixture's teardown, and this also shows that a failed
  // attempt can be repeated.
  EXPECT_EQ(ib::AcquireHostSuites(imbrast::sim::BasicSuite()), 0);
}

TEST_F(Glue, HostErrorsKeepTheirCode) {
  std::string text;
  EXPECT_EQ(CodeOf([] { ib::ThrowKJError(-108); }, &text), 1100);
  EXPECT_EQ(text, "KJError: -108");
  // A failing slot gives the same code and text form as a direct throw: 1100 for the kind of
  // error, with the host's number kept in the message.
  imbrast::sim::FailSlot(kIBActionControlSuiteName, 2, -1708, 1);
  EXPECT_EQ(CodeOf([] { ib::StringIDToTypeID("layer"); }, &text), 1100);
  EXPECT_EQ(text, "KJError: -1708");
}

// Builds a request for a property of the class put after it; an extraKey of 0 adds nothing. The
// extra key decides in the next test whether the request still counts as a plain get.
ActionDescriptorFacade GetRequest(IBKey extraKey) {
  ActionReferenceFacade r = ActionReferenceFacade::Create();
  r.PutProperty(K("Prpr"), K("Nm  "));
  r.PutClass(K("capp"));
  ActionDescriptorFacade d = ActionDescriptorFacade::Create(kIBClassNull);
  d.PutReference(kIBClassNull, r);
  if (extraKey) d.PutBoolean(extraKey, true);
  return d;
}

TEST_F(Glue, APlainGetIsAskedAsAGetAndAnythingElseIsPlayedWithOptions) {
  ActionDescriptorFacade result;
  std::string text;
  // forceNotify is tolerated in a plain get, so this request still takes the short way.
  ActionDescriptorFacade plain = GetRequest(ib::StringIDToTypeID("forceNotify"));
  ASSERT_EQ(ib::PlayHostEvent(K("getd"), plain, 3, result, text), 0);
  EXPECT_EQ(result.GetString(K("Nm  ")), "Imbrast");
  // Slot 0 plays an event and slot 1 asks for a value, so the counts tell which way was taken.
  EXPECT_EQ(imbrast::sim::CountCalls(kIBActionControlSuiteName, 0), 0u);
  EXPECT_EQ(imbrast::sim::CountCalls(kIBActionControlSuiteName, 1), 1u);
  // The short way leaves the caller's descriptor alone.
  EXPECT_FALSE(plain.HasKey(ib::StringIDToTypeID("preventAbort")));

  // An unknown key is enough to have the same event played through slot 0.
  ActionDescriptorFacade other = GetRequest(K("xtra"));
  ASSERT_EQ(ib::PlayHostEvent(K("getd"), other, 3, result, text), 0);
  EXPECT_EQ(imbrast::sim::CountCalls(kIBActionControlSuiteName, 0), 1u);
  // The play options are written into the caller's own descriptor, which therefore comes back with
  // five more keys.
  for (const char* option : {"preventAbort", "useStrictDispatch", "allowEventLevelMismatch",
                             "suppressLowPriorityEvents", "suppressForcedMenuRebuild"})
    EXPECT_TRUE(other.GetBoolean(ib::StringIDToTypeID(option))) << option;
}

TEST_F(Glue, AnEmptyGetIsAnArgumentError) {
  ActionDescriptorFacade empty = ActionDescriptorFacade::Create(kIBClassNull), result;
  std::string text;
  // Without a reference there is nothing to get, so the call is refused as an argument error.
  EXPECT_EQ(CodeOf([&] { ib::PlayHostEvent(K("getd"), empty, 3, result, text); }), 1000);
}

TEST_F(Glue, PlayErrorsCarryTheHostsMessageExceptForCancel) {
  ActionReferenceFacade missing = ActionReferenceFacade::Create();
  missing.PutIdentifier(K("Dcmn"), 99);
  ActionDescriptorFacade d = ActionDescriptorFacade::Create(kIBClassNull), result;
  d.PutReference(kIBClassNull, missing);
  std::string text;
  // A failed play is returned and not thrown. The text joins the number with the host's message.
  IBErr e = ib::PlayHostEvent(K("slct"), d, 3, result, text);
  EXPECT_EQ(e, kIBErrNoSuchKey);
  EXPECT_EQ(text, "error: -1728 message: no such object");
  std::string unchanged = "kept";
  // -128 stands for a cancel by the user, which is no error to report, so the text passed in stays
  // as it is.
  ib::FormatPlayError(-128, result, unchanged);
  EXPECT_EQ(unchanged, "kept");
}

TEST_F(Glue, LocalesMapToPanelLanguages) {
  struct Case {
    const char* host;
    // British English, Brazilian Portuguese and zh-TW keep their region, Mexican Spanish becomes
    // es_419, and the rest shrink to the language. Either separator is accepted, and EN_gb shows
    // that case does not matter.
    const char* ui;
  } cases[] = {{"en_GB", "en_GB"}, {"en-US", "en"},    {"es_MX", "es_419"},
               {"es_ES", "es"},    {"pt_BR", "pt_BR"}, {"zh-TW", "zh-TW"},
               {"fr_FR", "fr"},    {"de", "de"},       {"EN_gb", "en_GB"}};
  for (auto& c : cases) {
    imbrast::sim::UI().locale = c.host;
    EXPECT_EQ(ib::GetUILocale(), c.ui) << c.host;
  }
  // A host that cannot name its locale leads to a default, not to an error.
  imbrast::sim::FailSlot(kIBExternalUISuiteName, 40, -1, 1);
  EXPECT_EQ(ib::GetHostLocale(), "en_US");
}

TEST_F(Glue, HoldersSkipTheNoHandleMarkerAndTheStringSuitePassesItsSelfCheck) {
  // The marker is a number in the place of a handle. Releasing it has to clear the holder without
  // passing that number to the host.
  ib::HostHandleHolder marker{reinterpret_cast<IBHandle>(static_cast<uintptr_t>(kIBNoHandleMarker))};
  imbrast::sim::ClearCallLog();
  ib::ReleaseHostHandle(marker);
  EXPECT_EQ(marker.handle, nullptr);
  EXPECT_TRUE(imbrast::sim::CallLog().empty());
  ib::HostStringHolder s{ib::Utf8ToHostUnicodeString("abc")};
  EXPECT_EQ(ib::HostUnicodeStringToUtf8(s.handle), "abc");
  // Resetting to the handle already held must not free it, or the holder would keep a dead one.
  ib::ResetHostString(s, s.handle);  // the same handle is kept
  ib::ReleaseHostStringNoThrow(s);
  // The second release finds an empty holder and has nothing to free.
  ib::ReleaseHostStringNoThrow(s);
  std::ostringstream log;
  EXPECT_TRUE(ib::TestStringSuite(log)) << log.str();
  EXPECT_EQ(ib::StripTrailingBackslash("C:\\dir\\"), "C:\\dir");
  EXPECT_EQ(ib::StripTrailingBackslash(""), "");
}

TEST_F(Glue, HostFoldersAreConvertedAndFreed) {
  imbrast::sim::UI().folders[3] = "/home/u/Docs";
  char16_t* text = nullptr;
  // The host allocates the text and the caller has to give it back. FreeHostWideString also clears
  // the pointer, so it cannot be used again by mistake.
  ASSERT_EQ(ib::gHostExternalUISuite->GetFolder(3, &text), 0);
  EXPECT_EQ(ib::HostWideStringToUtf8(text), "/home/u/Docs");
  ib::FreeHostWideString(text);
  EXPECT_EQ(text, nullptr);
}

TEST_F(Glue, DescriptorsCrossAsStreamsBothWays) {
  ActionDescriptorFacade d = ActionDescriptorFacade::Create(K("Lyr "));
  d.PutString(K("Nm  "), "bg");
  d.PutInteger(K("ItmI"), 2);
  CefRefPtr<CefDictionaryValue> stream = ib::SerializeDescriptor(d);
  ASSERT_TRUE(stream->HasKey("_actionStream"));
  ActionDescriptorFacade back = ib::DeserializeDescriptor(stream);
  EXPECT_EQ(back.GetDescriptorClass(), K("Lyr "));
  EXPECT_EQ(back.GetInteger(K("ItmI")), 2);
  // An empty facade gives a dictionary with no entries, not even the stream key.
  EXPECT_EQ(ib::SerializeDescriptor(ActionDescriptorFacade())->GetSize(), 0u);
}

TEST_F(Glue, AHostThatCannotSerialiseIsAnErrorNotAnEmptyDescriptor) {
  ActionDescriptorFacade d = ActionDescriptorFacade::Create(kIBClassNull);
  // Slot 48 writes the stream. Its failure must not look like the empty dictionary an empty facade
  // gives.
  imbrast::sim::FailSlot(kIBExternalUISuiteName, 48, -108, 1);
  std::string text;
  EXPECT_EQ(CodeOf([&] { ib::SerializeDescriptor(d); }, &text), 1100);
  EXPECT_EQ(text, "SerializeDescriptor failed with error: -108");
}

// Wraps raw bytes the way a serialised descriptor or reference arrives.
CefRefPtr<CefDictionaryValue> StreamOf(const std::vector<uint8_t>& bytes) {
  CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
  d->SetBinary("_actionStream", CefBinaryValue::Create(bytes.data(), bytes.size()));
  return d;
}

TEST_F(Glue, MalformedStreamsFromTheRendererNeverReachTheHost) {
  std::vector<uint8_t> wrongVersion = {2, 0, 0, 0, 0, 2, 4, 0, 0, 0, 'n', 'u', 'l', 'l', 0, 0, 0, 0};
  std::vector<uint8_t> hugeCount = {1, 0, 0, 0, 0, 2, 4, 0, 0, 0, 'n', 'u', 'l', 'l', 0xFF, 0xFF, 0xFF, 0x7F};
  std::vector<uint8_t> reference = {1, 0, 0, 0, 2, 51, 2, 5, 0, 0, 0, '$', 'D', 'c', 'm', 'n', 50};
  for (auto* bytes : {&wrongVersion, &hugeCount}) {
    imbrast::sim::ClearCallLog();
    std::string text;
    EXPECT_EQ(CodeOf([&] { ib::DeserializeDescriptor(StreamOf(*bytes)); }, &text), 1050);
    // Slot 49 is the host's descriptor reader, and a count of 0 shows that the bytes were refused
    // before it.
    EXPECT_EQ(imbrast::sim::CountCalls(kIBExternalUISuiteName, 49), 0u) << text;
  }
  EXPECT_EQ(CodeOf([&] { ib::DeserializeDescriptor(StreamOf(reference)); }), 1050);  // not a descriptor
  // The same bytes are accepted as a reference, so the refusal above was about the kind of stream
  // and not its content.
  ActionReferenceFacade r = ib::DeserializeReference(StreamOf(reference));
  EXPECT_EQ(r.GetDesiredClass(), K("Dcmn"));
  // One byte more than the size limit allows.
  std::vector<uint8_t> big(ib::kMaxActionStreamBytes + 1, 0);
  EXPECT_EQ(CodeOf([&] { ib::DeserializeDescriptor(StreamOf(big)); }), 1050);
}

TEST_F(Glue, TheStreamCheckAgreesWithTheSharedFixtures) {
  const char* dir = std::getenv("ACTION_STREAM_FIXTURES");
  // The fixtures live outside the test, so without the variable the test is skipped and not
  // failed.
  if (!dir) GTEST_SKIP() << "ACTION_STREAM_FIXTURES is not set";
  std::ifstream cases(std::string(dir) + "/cases.txt");
  ASSERT_TRUE(cases) << dir;
  std::string line;
  int checked = 0;
  while (std::getline(cases, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, mode;
    std::getline(fields, name, '\t');
    std::getline(fields, mode, '\t');
    std::ifstream file(std::string(dir) + "/" + name + ".bin", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The fifth byte selects the kind: 0 is read as a descriptor, anything else as a reference.
    // Files too short to have it are treated as descriptors.
    int kind = bytes.size() > 4 ? bytes[4] : 0;
    SCOPED_TRACE(name);
    bool valid = true;
    // A ConversionError counts as a refusal; another exception would escape and fail the test.
    try {
      ib::ValidateActionStream(bytes.data(), bytes.size(), kind);
    } catch (const norvik::cef::ConversionError&) {
      valid = false;
    }
    // The mode err marks a stream that has to be refused; any other mode has to pass.
    EXPECT_EQ(valid, mode != "err");
    // The host's own reader draws the same line, independently of the check.
    IBDescriptor d = nullptr;
    IBReference r = nullptr;
    IBErr e = kind == 0 ? ib::gHostExternalUISuite->DeserializeDescriptor(bytes.size(), bytes.data(), &d)
                        : ib::gHostExternalUISuite->DeserializeReference(bytes.size(), bytes.data(), &r);
    EXPECT_EQ(e == 0, mode != "err");
    // The host hands over what it has read, so whichever of the two was filled is freed here.
    if (d) ib::gHostDescriptorSuite->Free(d);
    if (r) ib::gHostReferenceSuite->Free(r);
    ++checked;
  }
  // An empty or nearly empty case list would otherwise pass without testing much.
  EXPECT_GT(checked, 20);
}

}  // namespace
}  // namespace halvyn_value::test
