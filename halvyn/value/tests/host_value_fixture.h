// A fixture that connects the value model to the simulated host: the suites acquired as the plug-in
// does at start-up, a clean host per test and a check that no host handle is left behind.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "action_facades.h"
#include "error_codes.h"
#include "host_glue.h"
#include "imbrast/ib_sim.h"
#include "json_value.h"

namespace halvyn_value::test {

constexpr IBKey K(const char (&s)[5]) { return IB_FOURCC(s[0], s[1], s[2], s[3]); }

// JSON text as a value, at the usual nesting limit; text that does not parse fails the test.
inline ib::json::JsonValue ParseJsonText(const std::string& text) {
  ib::json::JsonValue v;
  ib::json::JsonParseError e;
  std::istringstream in(text);
  EXPECT_TRUE(ib::json::ParseJson(v, in, e, 500, 0)) << e.message;
  return v;
}

class HostValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    imbrast::sim::Reset();
    ASSERT_EQ(ib::AcquireHostSuites(imbrast::sim::BasicSuite()), 0);
    ib::SetActionControlSuite(ib::gHostActionControlSuite);
    ib::SetActionSuites(ib::gHostDescriptorSuite, ib::gHostReferenceSuite, ib::gHostListSuite,
                        ib::gHostActionControlSuite, ib::gHostUtilitiesSuite, ib::gHostHandleSuite,
                        ib::gHostStringSuite);
    imbrast::sim::ClearCallLog();
  }
  void TearDown() override {
    auto live = imbrast::sim::CountLiveHandles();
    EXPECT_EQ(live.Total(), 0u) << "descriptors " << live.descriptors << ", references " << live.references
                                << ", lists " << live.lists << ", strings " << live.strings << ", handles "
                                << live.handles << ", blocks " << live.blocks;
    ib::ReleaseHostSuites(imbrast::sim::BasicSuite());
    imbrast::sim::Reset();
  }
};

// Runs |f| and answers the code of the kst::Exception it throws (0 when it throws none).
template <class F>
int CodeOf(F&& f, std::string* text = nullptr) {
  try {
    f();
  } catch (...) {
    int code = 0;
    std::string t;
    GetCurrentExceptionInfo(code, t);
    if (text) *text = t;
    return code;
  }
  return 0;
}

}  // namespace halvyn_value::test
