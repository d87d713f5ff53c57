// The provider suite's answers and the panel registry's parking and reuse rules.
#include <cstdlib>

#include "cef_pump.h"
#include "host_callbacks.h"
#include "panel_registry.h"
#include "provider_suite.h"
#include "spine_fixture.h"

namespace spine_test {
namespace {

// Drives the provider suite's function table and the panel registry against the simulated host,
// with a factory that records each request and the owner it made. Every test starts from a plug-in
// whose Startup has succeeded. Panels come in by two routes, the provider's CreatePanel and the
// host's OnHostCreatePanel, and the route used to close one matters: the host's close callback may
// park a panel for reuse, while the provider's ClosePanel destroys it. The tests compare returned
// ids and codes with the registry's counts and the owners' park and close counters.
constexpr int32_t kParm = 0x5061726D;

class PanelTest : public SpineTest {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can rely on a started
  // plug-in.
  void SetUp() override {
    SpineTest::SetUp();
    ASSERT_EQ(Call("Startup"), 0);
    sim::RunIdle();
  }
  const kst::HtmlUiProviderSuite& P() { return kst::GetProviderSuiteTable(); }
  // Folds both outcomes into one number: the new id on success, the negated result code on
  // failure. Create(1, "", 10, 5) therefore yields -kParm, which cannot be mistaken for an id.
  int32_t Create(int32_t kind = 1, const char* options = "", double left = 0, double right = 100) {
    int32_t id = -1;
    int32_t result = P().CreatePanel("page.html", nullptr, left, 0, right, 50, 1, kind, nullptr, nullptr,
                                     nullptr, 1, 0, 0, options, &id);
    return result == 0 ? id : -result;
  }
  // A failed call is reported but does not stop the test; the id then stays -1 unless the call
  // wrote it.
  int32_t HostCreate(void* parent = nullptr) {
    int32_t id = -1;
    EXPECT_EQ(
        kst::OnHostCreatePanel("host.html", parent, 0, 0, 10, 10, 1, nullptr, nullptr, &id, 1, nullptr, 0),
        0);
    return id;
  }
};

TEST_F(PanelTest, CreateChecksItsArguments) {
  int32_t id = 0;
  EXPECT_EQ(P().CreatePanel("", nullptr, 0, 0, 1, 1, 1, 0, nullptr, nullptr, nullptr, 1, 0, 0, "", nullptr),
            kParm);
  EXPECT_EQ(Create(1, "", 10, 5), -kParm);
  // Kinds 0 and 1 are accepted below, 2 is not.
  EXPECT_EQ(Create(2), -kParm);
  // The refusals above came before the factory was asked for anything.
  EXPECT_TRUE(factory_->owners.empty());
  int32_t first = Create(1, "", 10, 10);  // an empty width is fine
  EXPECT_GT(first, 0);
  // Options that are not JSON, or are JSON but no object, do not fail the call: the request
  // carries an empty object instead. The ids also run on without gaps.
  EXPECT_EQ(Create(0, "not json"), first + 1);
  EXPECT_EQ(Create(0, "[1, 2]"), first + 2);
  EXPECT_EQ(Create(0, R"({"a": 1})"), first + 3);
  ASSERT_EQ(factory_->requests.size(), 4u);
  EXPECT_TRUE(factory_->requests[1].options.GetObject().empty());
  EXPECT_TRUE(factory_->requests[2].options.GetObject().empty());
  EXPECT_EQ(factory_->requests[3].options.GetObject().count("a"), 1u);
  EXPECT_EQ(factory_->requests[0].kind, 1);
  EXPECT_EQ(factory_->requests[1].kind, 0);
  EXPECT_EQ(kst::cef::CefTimer::ActivePanels(), 4);
  EXPECT_EQ(factory_->owners[0]->view()->GetPanelId(), first);
  EXPECT_TRUE(factory_->owners[0]->view()->GetRequestedVisible());
  (void)id;
}

TEST_F(PanelTest, ProviderFunctionsAnswerByPanelAndView) {
  int32_t withView = Create();
  // The switch applies to panels made from here on, so the first keeps its view and the second has
  // none.
  factory_->withViews = false;
  int32_t noView = Create();
  const int32_t unknown = noView + 1000;
  void* window = nullptr;
  char* url = nullptr;
  int32_t out = 0;
  float l, t, r, b;
  struct Case {
    const char* name;
    std::function<int32_t(int32_t)> call;
    int32_t withoutView;
  };
  // The last column is the answer for a panel without a view. The bounds calls still succeed
  // there, so they do not depend on one.
  std::vector<Case> cases = {
      {"window", [&](int32_t id) { return P().GetPanelWindow(id, &window); }, kParm},
      {"url", [&](int32_t id) { return P().GetPanelUrl(id, &url); }, kParm},
      {"load", [&](int32_t id) { return P().LoadPanelUrl(id, "other.html"); }, kParm},
      {"notify", [&](int32_t id) { return P().NotifyPanel(id, IB_FOURCC('t', 'e', 's', 't'), nullptr); },
       kFbar},
      {"visible", [&](int32_t id) { return P().GetPanelVisible(id, &out); }, kFbar},
      {"show", [&](int32_t id) { return P().ShowPanel(id, 0); }, kFbar},
      {"hook", [&](int32_t id) { return P().SetPanelVisibilityHook(id, nullptr); }, kFbar},
      {"suspended", [&](int32_t id) { return P().IsPanelSuspended(id, &out); }, kFbar},
      {"suspend", [&](int32_t id) { return P().SuspendPanel(id, 1); }, kFbar},
      {"get bounds", [&](int32_t id) { return P().GetPanelBounds(id, &l, &t, &r, &b); }, 0},
      {"set bounds", [&](int32_t id) { return P().SetPanelBounds(id, 1, 2, 11, 22); }, 0},
      {"resize", [&](int32_t id) { return P().ResizePanel(id); }, kFbar},
      {"focused", [&](int32_t id) { return P().IsPanelFocused(id, &out); }, kFbar},
      {"focus", [&](int32_t id) { return P().FocusPanel(id); }, kFbar},
      {"discard", [&](int32_t id) { return P().DiscardPanelContent(id); }, kFbar},
  };
  // The order of the cases matters: load, suspend and set bounds leave state on the first panel
  // that the checks after the loop read back.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(withView), 0);
    std::free(url);
    // The cell outlives the round, so without this the next round would free the same string
    // again.
    url = nullptr;
    EXPECT_EQ(c.call(noView), c.withoutView);
    EXPECT_EQ(c.call(unknown), kParm);
  }
  // A non-null start value shows that the call itself clears the cell.
  url = reinterpret_cast<char*>(1);
  EXPECT_EQ(P().GetPanelUrl(unknown, &url), kParm);
  EXPECT_EQ(url, nullptr);  // an unknown id leaves the URL out cell null
  ASSERT_EQ(P().GetPanelUrl(withView, &url), 0);
  EXPECT_STREQ(url, "other.html");
  std::free(url);
  EXPECT_EQ(P().GetPanelBounds(withView, &l, &t, &r, &b), 0);
  EXPECT_EQ(std::vector<float>({l, t, r, b}), std::vector<float>({1, 2, 11, 22}));
  EXPECT_EQ(P().GetPanelVisible(withView, nullptr), kParm);
  EXPECT_EQ(P().IsPanelSuspended(withView, &out), 0);
  // Still suspended by the "suspend" case, although bounds, focus and discard calls followed it.
  EXPECT_EQ(out, 1);
}

TEST_F(PanelTest, ARefusedProviderSuiteIsNoStartupFailure) {
  // The fixture has already started the plug-in, so a second Startup is needed to meet the
  // refusal.
  ASSERT_EQ(Call("Shutdown"), 0);
  sim::Reset();
  sim::FailSlot(kIBSuitesSuiteName, 2, kIBErrParam, 1);
  ASSERT_EQ(Call("Startup"), 0);  // a refused add is not a start-up failure
  // The host refused the suite, so it was never added.
  EXPECT_EQ(sim::FindAddedSuite(kst::kProviderSuiteName, 2), nullptr);
  // The table is reached directly, not through the host, so its functions must work even though
  // the host holds no such suite.
  int32_t id = Create();
  ASSERT_GT(id, 0);
  int32_t out = 0;
  EXPECT_EQ(P().IsPanelFocused(id, &out), 0);
  EXPECT_EQ(P().FocusPanel(id), 0);
}

TEST_F(PanelTest, HostClosedPanelsAreParkedAndReused) {
  // Only its address is used, as a parent different from null.
  static int otherParent;
  int32_t a = HostCreate(), b = HostCreate(), c = HostCreate();
  EXPECT_EQ(kst::PanelRegistry::Get().OpenCount(), 3);
  auto close = HostCallback<int32_t (*)(int32_t)>(12);
  EXPECT_EQ(close(a), 0);
  EXPECT_EQ(close(b), 0);
  EXPECT_EQ(close(c), 0);  // a third parked panel is destroyed
  EXPECT_EQ(kst::PanelRegistry::Get().ParkedCount(), 2);
  EXPECT_EQ(kst::PanelRegistry::Get().OpenCount(), 0);
  // Owners are in creation order: index 0 is a, 1 is b and 2 is c.
  EXPECT_EQ(factory_->owners[0]->parks, 1);
  EXPECT_EQ(factory_->owners[2]->closes, 1);
  EXPECT_EQ(kst::cef::CefTimer::ActivePanels(), 0);

  // Closing a parked panel again changes nothing.
  EXPECT_EQ(close(a), 0);
  EXPECT_EQ(kst::PanelRegistry::Get().ParkedCount(), 2);
  EXPECT_EQ(kst::PanelRegistry::Get().OpenCount(), 0);
  EXPECT_EQ(factory_->owners[0]->closes, 0);

  // Another parent gets a new panel; the same parent gets the first parked one back.
  EXPECT_EQ(HostCreate(&otherParent), c + 1);
  // Both a and b are parked under the null parent; a was parked first, so it returns under its old
  // id and is reopened with the new URL.
  EXPECT_EQ(HostCreate(), a);
  EXPECT_EQ(factory_->owners[0]->reopenedWith, "host.html");
  EXPECT_EQ(factory_->owners[0]->view()->GetPanelId(), a);
  EXPECT_EQ(kst::PanelRegistry::Get().ParkedCount(), 1);
  // The provider's close always destroys, parked panels too.
  EXPECT_EQ(P().ClosePanel(b), 0);
  EXPECT_EQ(factory_->owners[1]->closes, 1);
  EXPECT_EQ(kst::PanelRegistry::Get().ParkedCount(), 0);
  // Once destroyed, the id is unknown, unlike a parked id, which the host could close again with
  // result 0.
  EXPECT_EQ(P().ClosePanel(b), kParm);
  EXPECT_EQ(close(c + 1000), kParm);
}

TEST_F(PanelTest, ParkedPanelsWithoutViewsAreNotReused) {
  factory_->withViews = false;
  int32_t a = HostCreate();
  ASSERT_EQ(HostCallback<int32_t (*)(int32_t)>(12)(a), 0);
  // The parent is the same, so a reusable panel would have come back under id a.
  EXPECT_NE(HostCreate(), a);
}

}  // namespace
}  // namespace spine_test
