// The basic, descriptor, reference, list, string, handle, utilities and property suites.
#include <cstddef>
#include <cstring>
#include <fstream>

#include "host_fixture.h"

namespace imbrast::test {
namespace {

// A plug-in calls a suite function by its position in the table. An offset of 50 pointers means
// exactly 50 slots stand before Derive, so adding, dropping or widening a slot ahead of it stops
// the build instead of sending calls to the wrong function. The lines below pin the other suites
// the same way.
static_assert(offsetof(IBDescriptorSuite, Derive) == 50 * sizeof(void*));
static_assert(offsetof(IBReferenceSuite, GetName) == 20 * sizeof(void*));
static_assert(offsetof(IBListSuite, GetInteger64) == 39 * sizeof(void*));
static_assert(offsetof(IBExternalUISuite, SetPanelPreferences) == 62 * sizeof(void*));
static_assert(offsetof(IBActionControlSuite, RemoveExtendedNotifier) == 14 * sizeof(void*));
static_assert(offsetof(IBStringSuite, CopyUTF8) == 19 * sizeof(void*));
static_assert(offsetof(IBUtilitiesSuite, AliasToPath) == 7 * sizeof(void*));
// The plug-in fills this table and the host reads it, so both must agree on its whole size, not
// just on the place of one entry.
static_assert(sizeof(IBHostCallbackTable) == 144);

using HostSuites = HostTest;

// There is no fallback to a near version: asking for 6 of the External UI suite fails though the
// suite exists, and p stays null.
TEST_F(HostSuites, AcquiresOnlyByExactNameAndVersion) {
  const void* p = nullptr;
  EXPECT_EQ(basic->AcquireSuite(kIBExternalUISuiteName, 6, &p), kIBErrSuiteNotFound);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(basic->AcquireSuite("Imbrast Nonexistent Suite", 1, &p), kIBErrSuiteNotFound);
  EXPECT_EQ(basic->AcquireSuite(kIBSuitesSuiteName, 2, &p), 0);
  EXPECT_EQ(basic->ReleaseSuite(kIBSuitesSuiteName, 2), 0);
  // IsEqual answers 1 for equal and 0 for different, the reverse of the calls around it, where 0
  // means success. A mere prefix does not count as equal.
  EXPECT_EQ(basic->IsEqual("KJ Interface", "KJ Interface"), 1);
  EXPECT_EQ(basic->IsEqual("KJ Interface", "KJ"), 0);
}

TEST_F(HostSuites, SuitesAddedByAPluginCanBeAcquiredAndRemoved) {
  const IBSuitesSuite* suites = nullptr;
  Acquire(kIBSuitesSuiteName, 2, suites);
  // Static because the host keeps and hands out this very pointer, as the comparison with p shows,
  // so the table has to outlive its registration.
  static const int table[3] = {1, 2, 3};
  void* added = nullptr;
  ASSERT_EQ(suites->AddSuite(nullptr, nullptr, "Imbrast HTML UI Provider Suite", 2, 2, table, &added), 0);
  EXPECT_NE(added, nullptr);
  const void* p = nullptr;
  EXPECT_EQ(basic->AcquireSuite("Imbrast HTML UI Provider Suite", 2, &p), 0);
  EXPECT_EQ(p, table);
  // A second suite under a name and version already taken is refused and does not replace the
  // first.
  EXPECT_EQ(suites->AddSuite(nullptr, nullptr, "Imbrast HTML UI Provider Suite", 2, 2, table, &added),
            kIBErrParam);
  EXPECT_EQ(suites->RemoveSuite(nullptr, nullptr, "Imbrast HTML UI Provider Suite", 2), 0);
  // Removal takes effect at once for new requests; the test's p still holds the old pointer.
  EXPECT_EQ(basic->AcquireSuite("Imbrast HTML UI Provider Suite", 2, &p), kIBErrSuiteNotFound);
}

TEST_F(HostSuites, DescriptorKeepsEveryValueTypeWithItsTypeCode) {
  IBDescriptor d = NewDesc(K("Objc"));
  IBDescriptor inner = NewDesc();
  IBList l = nullptr;
  ASSERT_EQ(list->Make(&l), 0);
  IBReference r = NewRef();
  IBString s = NewStr("caf\xC3\xA9");
  // The zero in the middle shows that the length given, not a terminator, decides how much is
  // stored.
  const uint8_t raw[3] = {1, 0, 2};
  ASSERT_EQ(desc->PutInteger(d, K("int "), -7), 0);
  ASSERT_EQ(desc->PutInteger64(d, K("i64 "), int64_t(1) << 40), 0);
  ASSERT_EQ(desc->PutFloat(d, K("flt "), 0.5), 0);
  ASSERT_EQ(desc->PutUnitFloat(d, K("unit"), K("#Pxl"), 12.5), 0);
  ASSERT_EQ(desc->PutBoolean(d, K("bool"), 1), 0);
  ASSERT_EQ(desc->PutString(d, K("text"), s), 0);
  ASSERT_EQ(desc->PutEnumerated(d, K("enum"), K("Ordn"), K("Trgt")), 0);
  ASSERT_EQ(desc->PutClass(d, K("cls "), K("Lyr ")), 0);
  ASSERT_EQ(desc->PutGlobalClass(d, K("gcls"), K("Dcmn")), 0);
  ASSERT_EQ(desc->PutObject(d, K("obj "), K("Clr "), inner), 0);
  ASSERT_EQ(desc->PutList(d, K("list"), l), 0);
  ASSERT_EQ(desc->PutReference(d, K("ref "), r), 0);
  ASSERT_EQ(desc->PutData(d, K("data"), 3, raw), 0);
  // Listed in the same order as the puts above, because the loop compares by position; a new put
  // needs its row at the same place.
  struct Case {
    IBKey key;
    IBKey type;
  } cases[] = {
      {K("int "), kIBTypeInteger},    {K("i64 "), kIBTypeLargeInteger}, {K("flt "), kIBTypeFloat},
      {K("unit"), kIBTypeUnitFloat},  {K("bool"), kIBTypeBoolean},      {K("text"), kIBTypeText},
      {K("enum"), kIBTypeEnumerated}, {K("cls "), kIBTypeClass},        {K("gcls"), kIBTypeGlobalClass},
      {K("obj "), kIBTypeObject},     {K("list"), kIBTypeList},         {K("ref "), kIBTypeReference},
      {K("data"), kIBTypeRawData}};
  uint32_t count = 0;
  ASSERT_EQ(desc->GetCount(d, &count), 0);
  // Must stop the test on a mismatch, since the loop runs to count and would otherwise index past
  // the end of cases.
  ASSERT_EQ(count, std::size(cases));
  for (uint32_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    IBKey key = 0, type = 0;
    ASSERT_EQ(desc->GetKey(d, i, &key), 0);
    EXPECT_EQ(key, cases[i].key);  // keys come back in the order they were put
    ASSERT_EQ(desc->GetType(d, key, &type), 0);
    EXPECT_EQ(type, cases[i].type);
  }
  int32_t i32 = 0;
  int64_t i64 = 0;
  double f = 0;
  IBKey unit = 0, et = 0, ev = 0, cls = 0;
  uint8_t b = 0;
  EXPECT_EQ(desc->GetInteger(d, K("int "), &i32), 0);
  EXPECT_EQ(i32, -7);
  EXPECT_EQ(desc->GetInteger64(d, K("i64 "), &i64), 0);
  EXPECT_EQ(i64, int64_t(1) << 40);
  EXPECT_EQ(desc->GetUnitFloat(d, K("unit"), &unit, &f), 0);
  EXPECT_EQ(unit, K("#Pxl"));
  EXPECT_EQ(f, 12.5);
  EXPECT_EQ(desc->GetBoolean(d, K("bool"), &b), 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(desc->GetEnumerated(d, K("enum"), &et, &ev), 0);
  EXPECT_EQ(et, K("Ordn"));
  EXPECT_EQ(ev, K("Trgt"));
  EXPECT_EQ(desc->GetClass(d, K("gcls"), &cls), 0);  // a global class reads as a class too
  EXPECT_EQ(cls, K("Dcmn"));
  IBString out = nullptr;
  ASSERT_EQ(desc->GetString(d, K("text"), &out), 0);
  EXPECT_EQ(Text(out), "caf\xC3\xA9");
  str->Release(out);
  IBDescriptor gotObj = nullptr;
  // GetObject gives back the class and a new handle, which the test must free apart from d and
  // inner.
  ASSERT_EQ(desc->GetObject(d, K("obj "), &cls, &gotObj), 0);
  EXPECT_EQ(cls, K("Clr "));
  desc->Free(gotObj);
  int32_t n = 0;
  uint8_t back[3] = {};
  // The length is asked for first because GetData takes no buffer size and trusts the caller to
  // have enough room.
  EXPECT_EQ(desc->GetDataLength(d, K("data"), &n), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(desc->GetData(d, K("data"), back), 0);
  EXPECT_EQ(std::memcmp(back, raw, 3), 0);
  IBKey dc = 0;
  EXPECT_EQ(desc->GetDescriptorClass(d, &dc), 0);
  EXPECT_EQ(dc, K("Objc"));
  // The values put into d are copies, so freeing it does not free inner, the list, the reference
  // or the string.
  for (IBDescriptor x : {d, inner}) desc->Free(x);
  list->Free(l);
  ref->Free(r);
  str->Release(s);
}

TEST_F(HostSuites, DescriptorErrorsNameWhatWentWrong) {
  IBDescriptor d = NewDesc();
  int32_t i = 0;
  double f = 0;
  ASSERT_EQ(desc->PutFloat(d, K("flt "), 3.0), 0);
  // Three failures, three codes: the key is absent, the key is there with another type (a float is
  // not converted to an integer), and the descriptor itself is not one the host knows.
  EXPECT_EQ(desc->GetInteger(d, K("none"), &i), kIBErrNoSuchKey);
  EXPECT_EQ(desc->GetInteger(d, K("flt "), &i), kIBErrWrongType);
  EXPECT_EQ(desc->GetFloat(reinterpret_cast<IBDescriptor>(0x1234), K("flt "), &f), kIBErrBadHandle);
  ASSERT_EQ(desc->PutInteger(d, K("flt "), 4), 0);  // a put replaces the old value in place
  uint32_t count = 0;
  desc->GetCount(d, &count);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(desc->Free(d), 0);
  EXPECT_EQ(desc->Free(d), kIBErrBadHandle);  // freeing twice is caught, not a crash
  // A reserved slot still holds a callable function, so a plug-in that reaches it gets an error
  // code instead of jumping through null.
  EXPECT_EQ(desc->reserved36(), kIBErrNotHandled);
}

// The inner object is put while its value is 1 and then changed to 2; reading it back through the
// outer one must still give 1. Sharing the object instead of copying it would give 2.
TEST_F(HostSuites, PutStoresACopySoLaterChangesToTheSourceDoNotShow) {
  IBDescriptor outer = NewDesc(), inner = NewDesc();
  desc->PutInteger(inner, K("a   "), 1);
  desc->PutObject(outer, K("obj "), kIBClassNull, inner);
  desc->PutInteger(inner, K("a   "), 2);
  IBDescriptor got = nullptr;
  IBKey cls = 0;
  ASSERT_EQ(desc->GetObject(outer, K("obj "), &cls, &got), 0);
  int32_t v = 0;
  desc->GetInteger(got, K("a   "), &v);
  EXPECT_EQ(v, 1);
  for (IBDescriptor x : {outer, inner, got}) desc->Free(x);
}

TEST_F(HostSuites, ReferenceReadsItsFirstElementAndHandsOutTheRestAsContainer) {
  // The elements go in from the wanted item outwards: a property, of a named layer, in the
  // document at index 2. The getters look only at the first one.
  IBReference r = NewRef();
  IBString name = NewStr("Background");
  ASSERT_EQ(ref->PutProperty(r, K("Prpr"), K("Nm  ")), 0);
  ASSERT_EQ(ref->PutName(r, K("Lyr "), name), 0);
  ASSERT_EQ(ref->PutIndex(r, K("Dcmn"), 2), 0);
  IBKey form = 0, cls = 0, key = 0;
  ASSERT_EQ(ref->GetForm(r, &form), 0);
  EXPECT_EQ(form, kIBFormProperty);
  ASSERT_EQ(ref->GetDesiredClass(r, &cls), 0);
  EXPECT_EQ(cls, K("Prpr"));
  ASSERT_EQ(ref->GetProperty(r, &key), 0);
  EXPECT_EQ(key, K("Nm  "));
  int32_t index = 0;
  // The index is in the reference, but two elements further on, so asking the first element for it
  // is a wrong type and not a search.
  EXPECT_EQ(ref->GetIndex(r, &index), kIBErrWrongType);
  // Only c3 starts non-null, because the test expects it to be set to null.
  IBReference c1 = nullptr, c2 = nullptr, c3 = reinterpret_cast<IBReference>(1);
  ASSERT_EQ(ref->GetContainer(r, &c1), 0);
  IBString got = nullptr;
  ASSERT_EQ(ref->GetName(c1, &got), 0);
  EXPECT_EQ(Text(got), "Background");
  ASSERT_EQ(ref->GetContainer(c1, &c2), 0);
  ASSERT_EQ(ref->GetIndex(c2, &index), 0);
  EXPECT_EQ(index, 2);
  // Past the last element GetContainer succeeds with a null reference. A loop that walks outwards
  // must therefore stop on null and not wait for an error.
  ASSERT_EQ(ref->GetContainer(c2, &c3), 0);
  EXPECT_EQ(c3, nullptr);
  // c3 is null and is left out; the others are separate handles, each freed once.
  for (IBReference x : {r, c1, c2}) ref->Free(x);
  str->Release(name);
  str->Release(got);
}

TEST_F(HostSuites, ListAppendsAndReadsByIndex) {
  IBList l = nullptr;
  ASSERT_EQ(list->Make(&l), 0);
  IBString s = NewStr("x");
  list->PutInteger(l, 5);
  // A small negative number, to show that the 64-bit path keeps the sign.
  list->PutInteger64(l, -9);
  list->PutFloat(l, 2.5);
  list->PutUnitFloat(l, K("#Prc"), 50);
  list->PutBoolean(l, 0);
  list->PutString(l, s);
  list->PutEnumerated(l, K("Ordn"), K("Frst"));
  list->PutClass(l, K("Lyr "));
  uint32_t count = 0;
  ASSERT_EQ(list->GetCount(l, &count), 0);
  EXPECT_EQ(count, 8u);
  int32_t i = 0;
  int64_t w = 0;
  IBKey t = 0;
  EXPECT_EQ(list->GetInteger(l, 0, &i), 0);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(list->GetInteger64(l, 1, &w), 0);
  EXPECT_EQ(w, -9);
  EXPECT_EQ(list->GetType(l, 3, &t), 0);
  EXPECT_EQ(t, kIBTypeUnitFloat);
  // Eight items have the indices 0 to 7, so 8 is the first one outside.
  EXPECT_EQ(list->GetInteger(l, 8, &i), kIBErrNoSuchKey);
  // This index would be -1 if it were taken as signed, and could then slip past a check for the
  // upper end alone.
  EXPECT_EQ(list->GetInteger(l, 0xFFFFFFFFu, &i), kIBErrNoSuchKey);
  IBList copy = nullptr;
  IBDescriptor holder = NewDesc();
  desc->PutList(holder, K("list"), l);
  // The list went into the descriptor and came out again as another handle, so copy and l are both
  // freed.
  ASSERT_EQ(desc->GetList(holder, K("list"), &copy), 0);
  list->GetCount(copy, &count);
  EXPECT_EQ(count, 8u);
  list->Free(copy);
  list->Free(l);
  desc->Free(holder);
  str->Release(s);
}

TEST_F(HostSuites, ListKeepsEveryValueTypeWithItsTypeCode) {
  IBList l = nullptr, inner = nullptr;
  ASSERT_EQ(list->Make(&l), 0);
  ASSERT_EQ(list->Make(&inner), 0);
  IBDescriptor o = NewDesc();
  IBReference r = NewRef();
  IBString s = NewStr("caf\xC3\xA9");
  const uint8_t raw[2] = {0, 9};
  ASSERT_EQ(list->PutInteger(l, -7), 0);
  ASSERT_EQ(list->PutInteger64(l, int64_t(1) << 40), 0);
  ASSERT_EQ(list->PutFloat(l, 0.5), 0);
  ASSERT_EQ(list->PutUnitFloat(l, K("#Pxl"), 12.5), 0);
  // Any non-zero byte counts as true: 7 goes in here and 1 is read back below.
  ASSERT_EQ(list->PutBoolean(l, 7), 0);
  ASSERT_EQ(list->PutString(l, s), 0);
  // Text from a C string and text from a string handle end up as the same type, hence two text
  // codes in a row in the table below.
  ASSERT_EQ(list->PutCString(l, "plain"), 0);
  ASSERT_EQ(list->PutEnumerated(l, K("Ordn"), K("Trgt")), 0);
  ASSERT_EQ(list->PutClass(l, K("Lyr ")), 0);
  ASSERT_EQ(list->PutGlobalClass(l, K("Dcmn")), 0);
  ASSERT_EQ(list->PutObject(l, K("Clr "), o), 0);
  ASSERT_EQ(list->PutGlobalObject(l, K("Clr "), o), 0);
  ASSERT_EQ(list->PutList(l, inner), 0);
  ASSERT_EQ(list->PutReference(l, r), 0);
  ASSERT_EQ(list->PutData(l, 2, raw), 0);
  // A null text and a negative length are refused before anything is appended, so the count below
  // stays at 15 and the later indices do not shift.
  EXPECT_EQ(list->PutCString(l, nullptr), kIBErrParam);
  EXPECT_EQ(list->PutData(l, -1, raw), kIBErrParam);
  // One code for each accepted put, in order. The getters further down use these positions as
  // plain numbers, such as 5 for the first text and 14 for the raw data, so a put added in the
  // middle moves them all.
  const IBKey types[] = {kIBTypeInteger, kIBTypeLargeInteger, kIBTypeFloat,  kIBTypeUnitFloat,
                         kIBTypeBoolean, kIBTypeText,         kIBTypeText,   kIBTypeEnumerated,
                         kIBTypeClass,   kIBTypeGlobalClass,  kIBTypeObject, kIBTypeGlobalObject,
                         kIBTypeList,    kIBTypeReference,    kIBTypeRawData};
  uint32_t count = 0;
  ASSERT_EQ(list->GetCount(l, &count), 0);
  ASSERT_EQ(count, std::size(types));  // the refused puts added nothing
  for (uint32_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    IBKey type = 0;
    ASSERT_EQ(list->GetType(l, i, &type), 0);
    EXPECT_EQ(type, types[i]);
  }
  double f = 0;
  IBKey unit = 0, et = 0, ev = 0, cls = 0;
  uint8_t b = 0;
  EXPECT_EQ(list->GetFloat(l, 2, &f), 0);
  EXPECT_EQ(f, 0.5);
  EXPECT_EQ(list->GetUnitFloat(l, 3, &unit, &f), 0);
  EXPECT_EQ(unit, K("#Pxl"));
  EXPECT_EQ(f, 12.5);
  EXPECT_EQ(list->GetBoolean(l, 4, &b), 0);
  EXPECT_EQ(b, 1);
  IBString out = nullptr;
  ASSERT_EQ(list->GetString(l, 5, &out), 0);
  EXPECT_EQ(Text(out), "caf\xC3\xA9");
  str->Release(out);
  EXPECT_EQ(list->GetEnumerated(l, 7, &et, &ev), 0);
  EXPECT_EQ(et, K("Ordn"));
  EXPECT_EQ(ev, K("Trgt"));
  EXPECT_EQ(list->GetGlobalClass(l, 9, &cls), 0);
  EXPECT_EQ(cls, K("Dcmn"));
  int32_t n = 0;
  // Filled with ones because the first raw byte is 0: a call that wrote nothing could not pass for
  // a correct read.
  uint8_t back[2] = {1, 1};
  EXPECT_EQ(list->GetDataLength(l, 14, &n), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(list->GetData(l, 14, back), 0);
  EXPECT_EQ(std::memcmp(back, raw, 2), 0);
  for (IBList x : {l, inner}) list->Free(x);
  desc->Free(o);
  ref->Free(r);
  str->Release(s);
}

// Descriptor, list and reference texts copy into the caller's buffer whole or cut short, always ended.
TEST_F(HostSuites, CTextCopiesHonourTheBufferSize) {
  IBDescriptor d = NewDesc();
  IBList l = nullptr;
  ASSERT_EQ(list->Make(&l), 0);
  IBReference r = NewRef();
  ASSERT_EQ(desc->PutCString(d, K("text"), "hello"), 0);
  ASSERT_EQ(list->PutCString(l, "hello"), 0);
  ASSERT_EQ(ref->PutCName(r, K("Lyr "), "hello"), 0);
  // "hello" needs 5 + 1 = 6 bytes with its terminator. With 5 bytes it is cut to "hell", and with
  // 1 there is room for the terminator alone, so the text is empty. Both short cases still report
  // the error.
  struct Case {
    uint32_t size;
    IBErr error;
    const char* text;
  } cases[] = {{6, 0, "hello"}, {5, kIBErrBufferTooSmall, "hell"}, {1, kIBErrBufferTooSmall, ""}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.size);
    // One row for each suite, 8 bytes long, so that the byte just after the largest size tried, 6,
    // is still inside the row and can be checked.
    char buffer[3][8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(desc->GetCString(d, K("text"), buffer[0], c.size), c.error);
    EXPECT_EQ(list->GetCString(l, 0, buffer[1], c.size), c.error);
    EXPECT_EQ(ref->GetCName(r, buffer[2], c.size), c.error);
    for (auto& b : buffer) {
      EXPECT_STREQ(b, c.text);
      EXPECT_EQ(b[c.size], 'x');  // nothing written past the buffer
    }
  }
  char one[1];
  // With no room even for the terminator the promise of an ended text cannot be kept, so size 0 is
  // a parameter error and not a short buffer.
  EXPECT_EQ(desc->GetCString(d, K("text"), one, 0), kIBErrParam);
  desc->Free(d);
  list->Free(l);
  ref->Free(r);
}

TEST_F(HostSuites, UnicodeStringsKeepTheirTextAcrossEncodings) {
  IBString s = nullptr;
  EXPECT_EQ(str->MakeFromUTF8(nullptr, &s), kIBErrParmCode);
  // The UTF-16 length counts the terminator, so the empty string answers 1 and "abc" answers 4.
  for (const char* text : {"", "abc"}) {
    IBString h = NewStr(text);
    int32_t n16 = 0;
    ASSERT_EQ(str->GetUTF16Length(h, &n16), 0);
    EXPECT_EQ(n16, static_cast<int32_t>(std::strlen(text)) + 1);
    EXPECT_EQ(Text(h), text);
    str->Release(h);
  }
  // A surrogate pair, two UTF-16 units for the single character U+10000, which takes four bytes in
  // UTF-8. The length of 4 asked for below therefore leaves out the terminator, unlike the UTF-16
  // one.
  const char16_t pair[] = {0xD800, 0xDC00, 0};
  ASSERT_EQ(str->MakeFromUTF16(pair, &s), 0);
  int32_t n8 = 0;
  ASSERT_EQ(str->GetUTF8Length(s, &n8), 0);
  EXPECT_EQ(n8, 4);
  char small[3];
  EXPECT_EQ(str->CopyUTF8(s, small, sizeof small, 1), kIBErrBufferTooSmall);
  EXPECT_EQ(small[2], 0);  // always terminated
  // Two units and the terminator, the least that holds the pair whole.
  char16_t back[3] = {};
  ASSERT_EQ(str->CopyUTF16(s, back, 3), 0);
  EXPECT_EQ(back[0], 0xD800);
  EXPECT_EQ(back[1], 0xDC00);
  str->Release(s);
  // A second release is caught as a freed descriptor is, but strings answer with the parameter
  // code, not the bad handle one.
  EXPECT_EQ(str->Release(s), kIBErrParmCode);
}

TEST_F(HostSuites, AliasesAnswerNotFoundForMissingPathsAndHonourTheCapacity) {
  std::string existing = ::testing::TempDir() + "/imbrast_alias_test.txt";
  // The stream is a temporary, so the file is written and closed by the end of this statement,
  // before the alias is made.
  std::ofstream(existing) << "x";
  // Widens byte by byte, which gives correct UTF-16 only while the temporary path is plain ASCII.
  std::u16string path16(existing.begin(), existing.end());
  IBHandle alias = nullptr;
  ASSERT_EQ(util->PathToAlias(path16.c_str(), &alias), 0);
  char16_t buffer[600] = {};
  ASSERT_EQ(util->AliasToPath(alias, buffer, 600), 0);
  EXPECT_EQ(std::u16string(buffer), path16);
  // Room for three units and the terminator; a longer path is cut, still ended, and reported.
  char16_t small[4];
  EXPECT_EQ(util->AliasToPath(alias, small, 4), kIBErrBufferTooSmall);
  EXPECT_EQ(small[3], 0);
  EXPECT_EQ(handles->Dispose(alias), 0);
  IBHandle missing = nullptr;
  // A missing file gives an error and a handle together. The caller owns that handle and has to
  // dispose of it, so an early return on the error alone would leak it.
  EXPECT_EQ(util->PathToAlias(u"/no/such/dir/file.txt", &missing), kIBErrFileNotFound);
  EXPECT_NE(missing, nullptr);
  handles->Dispose(missing);
  EXPECT_EQ(util->ShowAlert("Stopped"), 0);
  // The simulated host records alerts instead of showing them, which lets a test read the text.
  EXPECT_EQ(sim::UI().alerts.back(), "Stopped");
}

TEST_F(HostSuites, HandlesLockResizeAndDispose) {
  IBHandle h = nullptr;
  ASSERT_EQ(handles->New(4, &h), 0);
  void* p = nullptr;
  // The pointer is good only while the block is locked, so p is not used again after the unlock.
  ASSERT_EQ(handles->Lock(h, &p), 0);
  std::memcpy(p, "abcd", 4);
  EXPECT_EQ(handles->SetSize(h, 8), kIBErrParam);  // locked blocks do not move
  ASSERT_EQ(handles->Unlock(h), 0);
  ASSERT_EQ(handles->SetSize(h, 8), 0);
  int32_t size = 0;
  handles->GetSize(h, &size);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(handles->Dispose(h), 0);
  // The handle is dead after the first dispose, and a second one is reported instead of releasing
  // the memory twice.
  EXPECT_EQ(handles->Dispose(h), kIBErrBadHandle);
}

TEST_F(HostSuites, PropertySuiteAnswersStoredValues) {
  int64_t v = 0;
  // A property never set is an error, not a zero; v alone would not tell the two apart.
  EXPECT_EQ(props->GetProperty(K("MBRS"), K("GPUF"), 0, &v, nullptr), kIBErrNoSuchKey);
  ASSERT_EQ(props->SetProperty(K("MBRS"), K("GPUF"), 0, 0x100), 0);
  ASSERT_EQ(props->GetProperty(K("MBRS"), K("GPUF"), 0, &v, nullptr), 0);
  EXPECT_EQ(v, 0x100);
}

TEST_F(HostSuites, InjectedFailuresSkipCountAndExpire) {
  // Slot 9 is PutInteger. The last two numbers are how many calls fail and how many pass first:
  // one put succeeds, the next two return -108, and the fourth works again.
  sim::FailSlot(kIBDescriptorSuiteName, 9, -108, 2, 1);
  IBDescriptor d = NewDesc();
  EXPECT_EQ(desc->PutInteger(d, K("a   "), 1), 0);
  EXPECT_EQ(desc->PutInteger(d, K("a   "), 2), -108);
  EXPECT_EQ(desc->PutInteger(d, K("a   "), 3), -108);
  EXPECT_EQ(desc->PutInteger(d, K("a   "), 4), 0);
  int32_t v = 0;
  desc->GetInteger(d, K("a   "), &v);
  EXPECT_EQ(v, 4);  // the failed puts stored nothing
  // Calls made to fail are counted like the others: 1 + 2 + 1 = 4.
  EXPECT_EQ(sim::CountCalls(kIBDescriptorSuiteName, 9), 4u);
  sim::FailSlot(kIBDescriptorSuiteName, 1, -1);
  // Slot 1 is Free. The injected error keeps the real work from running, so the descriptor is
  // still alive and the second Free, after the failures are cleared, succeeds.
  EXPECT_EQ(desc->Free(d), -1);
  sim::ClearFailures();
  EXPECT_EQ(desc->Free(d), 0);
}

TEST_F(HostSuites, TheCallLogKeepsTheLatestCallsAndCountsThemAll) {
  // With room for three, the seven calls here (one make, five puts, one free) leave the last two
  // puts and the free. The counts are kept apart from the log and still see all seven.
  sim::SetCallLogCapacity(3);
  IBDescriptor d = NewDesc();
  for (int i = 0; i < 5; ++i) desc->PutInteger(d, K("a   "), i);
  desc->Free(d);
  std::vector<sim::Call> log = sim::CallLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].slot, 9);
  EXPECT_EQ(log[2].slot, 1);  // the free comes last
  EXPECT_EQ(sim::CountCalls(kIBDescriptorSuiteName, 9), 5u);
  EXPECT_EQ(sim::CallsLogged(), 7u);
  sim::SetCallLogCapacity(0);  // counting only
  desc->Free(NewDesc());
  EXPECT_TRUE(sim::CallLog().empty());
  // Changing the capacity did not restart the total: 7 from before plus a make and a free.
  EXPECT_EQ(sim::CallsLogged(), 9u);
  sim::Reset();
  EXPECT_EQ(sim::CallsLogged(), 0u);
  desc->Free(NewDesc());
  EXPECT_EQ(sim::CallLog().size(), 2u);  // a reset brings back the default capacity
}

TEST_F(HostSuites, TheCallLogStaysInOrderAcrossItsWrapAndACapacityChange) {
  // Four comparisons in a ring of three overwrite the oldest one, so the ring's start is no longer
  // at its first entry when the capacity changes.
  sim::SetCallLogCapacity(3);
  for (int i = 0; i < 4; ++i) basic->IsEqual("a", "b");  // slot 2; the ring has wrapped
  const void* p = nullptr;
  basic->AcquireSuite(kIBSuitesSuiteName, 2, &p);  // slot 0, naming the suite
  // Growing must keep the entries oldest first. The ring then holds two comparisons and the
  // acquire, and the release below is added as the fourth of five.
  sim::SetCallLogCapacity(5);
  basic->ReleaseSuite(kIBSuitesSuiteName, 2);  // slot 1
  std::vector<std::string> lines;
  for (const sim::Call& c : sim::CallLog()) lines.push_back(c.suite + ":" + std::to_string(c.slot) + ":" + c.detail);
  const std::vector<std::string> expected = {"basic:2:", "basic:2:", std::string("basic:0:") + kIBSuitesSuiteName,
                                             std::string("basic:1:") + kIBSuitesSuiteName};
  EXPECT_EQ(lines, expected);
  // All four comparisons are counted although only two are still in the log.
  EXPECT_EQ(sim::CountCalls("basic", 2), 4u);
  sim::ClearCallLog();
  EXPECT_TRUE(sim::CallLog().empty());
  EXPECT_EQ(sim::CountCalls("basic", 2), 0u);
  // Leaves an entry with a suite name as its detail, so that the comparison after the clear has
  // something old it could wrongly show.
  basic->AcquireSuite(kIBSuitesSuiteName, 2, &p);
  sim::ClearCallLog();
  basic->IsEqual("a", "b");
  ASSERT_EQ(sim::CallLog().size(), 1u);
  EXPECT_EQ(sim::CallLog()[0].detail, "");  // a reused entry does not keep an old detail
}

TEST_F(HostSuites, LiveHandleCountSeesWhatWasNotFreed) {
  IBDescriptor d = NewDesc();
  IBString s = NewStr("a");
  // Taken while both are alive. The exact ones also show that the fixture itself holds no
  // descriptor or string open, which the zero at the end relies on too.
  auto live = sim::CountLiveHandles();
  EXPECT_EQ(live.descriptors, 1u);
  EXPECT_EQ(live.strings, 1u);
  desc->Free(d);
  str->Release(s);
  EXPECT_EQ(sim::CountLiveHandles().Total(), 0u);
}

}  // namespace
}  // namespace imbrast::test
