// A plug-in loaded with dlopen: its entry receives the basic suite, its callbacks run from the idle
// loop, host state changes and Velt events, and the call log shows what it asked.
#include <cstdlib>

#include "host_fixture.h"
#include "velt/velt.h"

namespace imbrast::test {
namespace {

class PluginLoading : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    velt::sim::Reset();
    const char* path = std::getenv("IMBRAST_SAMPLE_PLUGIN");
    ASSERT_NE(path, nullptr);
    ASSERT_TRUE(plugin.Load(path)) << plugin.error();
  }
  void TearDown() override {
    plugin.Unload();
    velt::sim::Reset();
    HostTest::TearDown();
  }
  sim::LoadedPlugin plugin;
};

TEST_F(PluginLoading, StartupIdleStateAndWorkspaceEventsReachThePlugin) {
  ASSERT_EQ(plugin.Call("Startup"), 0);
  EXPECT_EQ(sim::UI().initialized, 1);
  EXPECT_GT(sim::CountCalls("basic", 0), 0u);
  EXPECT_EQ(sim::CountCalls(kIBActionControlSuiteName, 8), 1u);

  EXPECT_EQ(sim::RunIdle(), 1);
  ASSERT_FALSE(sim::UI().usageLog.empty());
  EXPECT_EQ(sim::UI().usageLog.back(), "sample/idle/tick");

  auto state = reinterpret_cast<IBHostStateProc>(sim::UI().callbacks.entries[0]);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state(2), 1);
  EXPECT_EQ(sim::UI().usageLog.back(), "sample/state/start");

  int view = 0;
  EXPECT_EQ(velt::sim::SendEvent(velt::sim::Workspace(), IB_FOURCC('a', 'c', 'f', '+'), &view), 7);
  EXPECT_EQ(sim::UI().panelWindow, &view);

  EXPECT_EQ(plugin.Call("Shutdown"), 0);
  EXPECT_EQ(sim::RunIdle(), 0);  // the notifier is gone
  EXPECT_EQ(velt::sim::HandlerCount(velt::sim::Workspace()), 0u);
}

TEST_F(PluginLoading, OtherCallersAndMissingLibrariesAreHandled) {
  EXPECT_EQ(plugin.Call("Startup", "Somebody Else"), 0);
  EXPECT_EQ(sim::UI().initialized, 0);
  sim::LoadedPlugin missing;
  EXPECT_FALSE(missing.Load("/no/such/plugin.so"));
  EXPECT_FALSE(missing.error().empty());
}

TEST_F(PluginLoading, AFailingInitialiseStopsTheStartup) {
  sim::UI().initReply = 0;
  EXPECT_EQ(plugin.Call("Startup"), static_cast<int32_t>(IB_FOURCC('T', 'I', 'n', 'i')));
}

}  // namespace
}  // namespace imbrast::test
