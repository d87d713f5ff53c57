// Request ids and the callback and notifier registries.
#include <gtest/gtest.h>

#include <climits>

#include "bridge_registries.h"
#include "v8_fixture.h"

namespace {

using zel::CallbackRegistry;
using zel::NotifierRegistry;
using zel::PageCallback;

// Exercises the two registries directly, with two contexts and several browser ids but no
// application object. The callback registry hands out request ids and gives each entry back once,
// to the browser that registered it; the notifier registry keeps entries under browser and group
// and can be read repeatedly. Both must drop the entries of a released context, because a stored
// function is unusable once its context is gone.
class Registries : public zel_test::V8Fixture {
 protected:
  void SetUp() override {
    MakeContext();
    other_ = cef_standin::CreateV8Context();
  }
  void TearDown() override {
    cef_standin::ReleaseV8Context(other_);
    other_ = nullptr;
    V8Fixture::TearDown();
  }
  // Each call evaluates a new function expression, so two entries can be told apart with IsSame
  // even when context and browser are equal.
  PageCallback In(CefRefPtr<CefV8Context> context, int browserId = 1) {
    return PageCallback{context, Eval("(function () {})"), browserId, {}};
  }
  CefRefPtr<CefV8Context> other_;
};

TEST_F(Registries, IdsCountUpAcrossContextsAndBrowsers) {
  CallbackRegistry callbacks;
  EXPECT_EQ(callbacks.Register(In(context_, 1)), 1);
  EXPECT_EQ(callbacks.Register(In(other_, 2)), 2);
  EXPECT_EQ(callbacks.NextId(), 3);  // a request without a reply still uses an id
  EXPECT_EQ(callbacks.Register(In(context_, 1)), 4);
  EXPECT_EQ(callbacks.Size(), 3u);
}

TEST_F(Registries, IdsWrapToOneAndSkipPendingOnes) {
  CallbackRegistry callbacks;
  // The counter holds the last id handed out, so the next one is INT_MAX - 1.
  callbacks.SetCounterForTesting(INT_MAX - 2);
  EXPECT_EQ(callbacks.Register(In(context_)), INT_MAX - 1);
  EXPECT_EQ(callbacks.Register(In(context_)), INT_MAX);
  EXPECT_EQ(callbacks.Register(In(context_)), 1);
  EXPECT_EQ(callbacks.Register(In(context_)), 2);
  // INT_MAX - 1, INT_MAX, 1 and 2 are pending: the next lap skips them.
  PageCallback taken;
  // Frees INT_MAX while INT_MAX - 1, 1 and 2 stay pending.
  ASSERT_TRUE(callbacks.Take(INT_MAX, 1, taken));
  callbacks.SetCounterForTesting(INT_MAX - 2);
  EXPECT_EQ(callbacks.NextId(), INT_MAX);
  // After INT_MAX the search wraps to 1, passes the pending 1 and 2 and stops at 3.
  EXPECT_EQ(callbacks.NextId(), 3);
  // NextId stores nothing, so only the three untaken callbacks are counted.
  EXPECT_EQ(callbacks.Size(), 3u);
}

TEST_F(Registries, TakeOnlyForTheBrowserThatAsked) {
  CallbackRegistry callbacks;
  int id = callbacks.Register(In(context_, 7));
  PageCallback taken;
  // The wrong browser gets nothing, and its attempt must not use up the entry.
  EXPECT_FALSE(callbacks.Take(id, 8, taken));
  EXPECT_TRUE(callbacks.Contains(id));
  EXPECT_FALSE(callbacks.Take(id + 1, 7, taken));
  ASSERT_TRUE(callbacks.Take(id, 7, taken));
  EXPECT_TRUE(taken.context->IsSame(context_));
  // Taking removes the entry, so a second reply with the same id finds nothing.
  EXPECT_FALSE(callbacks.Take(id, 7, taken));
}

TEST_F(Registries, ReleasedContextDropsItsEntriesAndContextlessOnes) {
  CallbackRegistry callbacks;
  int mine = callbacks.Register(In(context_));
  int theirs = callbacks.Register(In(other_));
  int none = callbacks.Register(PageCallback{nullptr, nullptr, 1, {}});
  // A null context removes nothing, not even the entry that has no context itself.
  callbacks.RemoveContext(nullptr);
  EXPECT_EQ(callbacks.Size(), 3u);
  // Removing a real context also sweeps out the entry without one, leaving only the callback of
  // context_.
  callbacks.RemoveContext(other_);
  EXPECT_TRUE(callbacks.Contains(mine));
  EXPECT_FALSE(callbacks.Contains(theirs));
  EXPECT_FALSE(callbacks.Contains(none));

  NotifierRegistry notifiers;
  notifiers.Set(1, "notifierGroupOS", In(context_));
  notifiers.Set(2, "notifierGroupOS", In(other_));
  notifiers.RemoveContext(other_);
  PageCallback found;
  EXPECT_TRUE(notifiers.Get(1, "notifierGroupOS", found));
  EXPECT_FALSE(notifiers.Get(2, "notifierGroupOS", found));
}

TEST_F(Registries, NotifiersAreKeptPerBrowserAndGroup) {
  NotifierRegistry notifiers;
  PageCallback first = In(context_, 1), second = In(other_, 2), replacement = In(context_, 1);
  notifiers.Set(1, "notifierGroupOS", first);
  notifiers.Set(2, "notifierGroupOS", second);
  notifiers.Set(1, "notifierGroupMenu", first);
  // Another panel's subscription to the same group replaces nothing of this one.
  PageCallback found;
  ASSERT_TRUE(notifiers.Get(1, "notifierGroupOS", found));
  EXPECT_TRUE(found.function->IsSame(first.function));
  ASSERT_TRUE(notifiers.Get(2, "notifierGroupOS", found));
  EXPECT_TRUE(found.function->IsSame(second.function));
  // A page replaces its own entry; reading keeps it.
  notifiers.Set(1, "notifierGroupOS", replacement);
  ASSERT_TRUE(notifiers.Get(1, "notifierGroupOS", found));
  EXPECT_TRUE(found.function->IsSame(replacement.function));
  EXPECT_TRUE(notifiers.Get(1, "notifierGroupOS", found));
  // Erase affects one pair of browser and group: browser 2 keeps its entry for the same group, and
  // browser 1 its menu entry.
  notifiers.Erase(1, "notifierGroupOS");
  EXPECT_FALSE(notifiers.Get(1, "notifierGroupOS", found));
  EXPECT_TRUE(notifiers.Get(2, "notifierGroupOS", found));
  notifiers.RemoveBrowser(1);
  EXPECT_FALSE(notifiers.Get(1, "notifierGroupMenu", found));
  // What remains is browser 2's entry alone.
  EXPECT_EQ(notifiers.Size(), 1u);
}

}  // namespace
