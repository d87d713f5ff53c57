// A fixture over the simulated host: the suites acquired through the basic suite, a clean host per
// test, and a check that every handle the test received was given back.
#pragma once

#include <gtest/gtest.h>

#include "imbrast/ib_sim.h"

namespace imbrast::test {

// Gives a test a freshly reset simulated host and the suites it calls. SetUp resets the simulator,
// acquires the suites through the basic suite and clears the call log last, so the log starts
// without the fixture's own acquisitions. TearDown counts live handles before its reset, which
// would otherwise wipe the evidence of a leak. What NewDesc, NewRef and NewStr return belongs to
// the test. K builds a key from a literal of exactly four characters, the fifth array element
// being the terminating zero.
constexpr IBKey K(const char (&s)[5]) { return IB_FOURCC(s[0], s[1], s[2], s[3]); }

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Reset();
    basic = sim::BasicSuite();
    Acquire(kIBHandleSuiteName, 2, handles);
    Acquire(kIBActionControlSuiteName, 6, ac);
    Acquire(kIBDescriptorSuiteName, 5, desc);
    Acquire(kIBReferenceSuiteName, 3, ref);
    Acquire(kIBListSuiteName, 3, list);
    Acquire(kIBStringSuiteName, 2, str);
    Acquire(kIBUtilitiesSuiteName, 1, util);
    Acquire(kIBExternalUISuiteName, 7, ui);
    Acquire(kIBPropertySuiteName, 1, props);
    sim::ClearCallLog();
  }
  void TearDown() override {
    if (checkLeaks) {
      auto live = sim::CountLiveHandles();
      EXPECT_EQ(live.Total(), 0u) << "descriptors " << live.descriptors << ", references " << live.references
                                  << ", lists " << live.lists << ", strings " << live.strings << ", handles "
                                  << live.handles << ", blocks " << live.blocks;
    }
    sim::Reset();
  }
  template <class T>
  void Acquire(const char* name, int32_t version, const T*& out) {
    const void* p = nullptr;
    // A failed ASSERT leaves only this function, so SetUp goes on to the next suite with this
    // member still null; GoogleTest then skips the test body because a fatal failure was recorded.
    ASSERT_EQ(basic->AcquireSuite(name, version, &p), 0) << name;
    out = static_cast<const T*>(p);
  }
  IBDescriptor NewDesc(IBKey cls = kIBClassNull) {
    IBDescriptor d = nullptr;
    EXPECT_EQ(desc->MakeWithClass(cls, &d), 0);
    return d;
  }
  IBReference NewRef() {
    IBReference r = nullptr;
    EXPECT_EQ(ref->Make(&r), 0);
    return r;
  }
  IBString NewStr(const char* utf8) {
    IBString s = nullptr;
    EXPECT_EQ(str->MakeFromUTF8(utf8, &s), 0);
    return s;
  }
  std::string Text(IBString s) {
    int32_t n = 0;
    EXPECT_EQ(str->GetUTF8Length(s, &n), 0);
    // One byte more than the text leaves room for a terminating zero, which the resize drops
    // again: "Move" is copied into 5 bytes and returned as 4.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    EXPECT_EQ(str->CopyUTF8(s, out.data(), n + 1, 1), 0);
    out.resize(static_cast<size_t>(n));
    return out;
  }
  // Plays an event whose 'null' key holds the reference; the result is freed unless wanted.
  IBErr PlayOn(IBKey event, IBReference target, IBDescriptor extra = nullptr,
               IBDescriptor* result = nullptr) {
    // A descriptor passed as extra stays the caller's and keeps the 'null' key put into it here;
    // one made here is freed after the play, whether or not the event succeeded.
    IBDescriptor d = extra ? extra : NewDesc();
    if (target) {
      EXPECT_EQ(desc->PutReference(d, K("null"), target), 0);
    }
    IBDescriptor r = nullptr;
    IBErr e = ac->Play(&r, event, d, 3);
    if (!extra) desc->Free(d);
    if (result)
      *result = r;
    else if (r)
      desc->Free(r);
    return e;
  }

  const IBBasicSuite* basic = nullptr;
  const IBHandleSuite* handles = nullptr;
  const IBActionControlSuite* ac = nullptr;
  const IBDescriptorSuite* desc = nullptr;
  const IBReferenceSuite* ref = nullptr;
  const IBListSuite* list = nullptr;
  const IBStringSuite* str = nullptr;
  const IBUtilitiesSuite* util = nullptr;
  const IBExternalUISuite* ui = nullptr;
  const IBPropertySuite* props = nullptr;
  // A test that leaves handles live on purpose sets this to false; the reset in TearDown runs all
  // the same.
  bool checkLeaks = true;
};

}  // namespace imbrast::test
