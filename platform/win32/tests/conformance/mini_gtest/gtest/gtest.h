// The part of GoogleTest's interface the conformance tests use, for toolchains without GoogleTest
// (the Windows cross build). Failures name the file, line and expression; values are not printed.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace testing {

// Runs tests that register themselves. TEST and TEST_F expand to a class derived from the fixture
// and a static variable whose initialiser adds a factory to the registry before main starts.
// RunAllTests then makes, sets up, runs, tears down and deletes one object per entry. A failing
// check prints itself and raises one shared counter, which the runner resets before a test and
// reads after it.
class Test {
 public:
  virtual ~Test() = default;
  virtual void SetUp() {}
  virtual void TearDown() {}
  virtual void TestBody() = 0;
};

// The name is not copied and must outlive the run; the macros pass string literals. The object
// from make belongs to the runner, which deletes it.
struct Registration {
  const char* name;
  Test* (*make)();
};

// A function-local static is built on first use, so tests in several source files can register
// whatever order their static initialisers run in.
inline std::vector<Registration>& Registry() {
  static std::vector<Registration> tests;
  return tests;
}

// Atomic, so that a check failing on a thread started by a test is counted too.
inline std::atomic<int>& CurrentFailures() {
  static std::atomic<int> failures{0};
  return failures;
}

// The result has no meaning; it lets a static variable's initialiser make the call.
inline int Register(const char* name, Test* (*make)()) {
  Registry().push_back({name, make});
  return 0;
}

inline void Fail(const char* file, int line, const char* what) {
  std::printf("%s:%d: Failure\n  %s\n", file, line, what);
  ++CurrentFailures();
}

// Two null pointers are equal, while null and an empty string differ; strcmp is reached only with
// two real strings.
inline bool StrEq(const char* a, const char* b) { return a && b ? std::strcmp(a, b) == 0 : a == b; }

inline int RunAllTests() {
  int passed = 0, failed = 0;
  for (auto& t : Registry()) {
    std::printf("[ RUN      ] %s\n", t.name);
    CurrentFailures() = 0;
    Test* test = t.make();
    test->SetUp();
    // A failure in SetUp skips the body, but TearDown still runs, and failures there count as
    // well.
    if (CurrentFailures() == 0) test->TestBody();
    test->TearDown();
    delete test;
    bool ok = CurrentFailures() == 0;
    std::printf(ok ? "[       OK ] %s\n" : "[  FAILED  ] %s\n", t.name);
    ok ? ++passed : ++failed;
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

}  // namespace testing

// Ends in a function header without a body, so the braces written after TEST(...) become TestBody.
// TEST_F(Paint, X), for example, gives the class Paint_X_Test, registered as "Paint.X".
#define MINI_TEST_CLASS(base, suite, name)                                                                   \
  class suite##_##name##_Test : public base {                                                                \
   public:                                                                                                   \
    void TestBody() override;                                                                                \
  };                                                                                                         \
  static int suite##_##name##_registered =                                                                   \
      ::testing::Register(#suite "." #name, []() -> ::testing::Test* { return new suite##_##name##_Test; }); \
  void suite##_##name##_Test::TestBody()

#define TEST(suite, name) MINI_TEST_CLASS(::testing::Test, suite, name)
#define TEST_F(fixture, name) MINI_TEST_CLASS(fixture, fixture, name)

// The do-while makes a check a single statement that fits an if without braces. The condition is
// evaluated once.
#define MINI_CHECK(condition, text, on_failure)  \
  do {                                           \
    if (!(condition)) {                          \
      ::testing::Fail(__FILE__, __LINE__, text); \
      on_failure;                                \
    }                                            \
  } while (0)

#define EXPECT_TRUE(c) MINI_CHECK((c), "expected true: " #c, (void)0)
#define EXPECT_FALSE(c) MINI_CHECK(!(c), "expected false: " #c, (void)0)
#define EXPECT_EQ(a, b) MINI_CHECK((a) == (b), #a " == " #b, (void)0)
#define EXPECT_NE(a, b) MINI_CHECK((a) != (b), #a " != " #b, (void)0)
#define EXPECT_LT(a, b) MINI_CHECK((a) < (b), #a " < " #b, (void)0)
#define EXPECT_LE(a, b) MINI_CHECK((a) <= (b), #a " <= " #b, (void)0)
#define EXPECT_GT(a, b) MINI_CHECK((a) > (b), #a " > " #b, (void)0)
#define EXPECT_GE(a, b) MINI_CHECK((a) >= (b), #a " >= " #b, (void)0)
#define EXPECT_STREQ(a, b) MINI_CHECK(::testing::StrEq((a), (b)), #a " equals " #b, (void)0)
// The bare return leaves only the enclosing function or lambda, which must return void.
#define ASSERT_TRUE(c) MINI_CHECK((c), "expected true: " #c, return )
#define ASSERT_FALSE(c) MINI_CHECK(!(c), "expected false: " #c, return )
#define ASSERT_EQ(a, b) MINI_CHECK((a) == (b), #a " == " #b, return )
#define ASSERT_NE(a, b) MINI_CHECK((a) != (b), #a " != " #b, return )
#define ASSERT_GT(a, b) MINI_CHECK((a) > (b), #a " > " #b, return )
#define ASSERT_GE(a, b) MINI_CHECK((a) >= (b), #a " >= " #b, return )
// Drops its argument unexpanded, so the testing::Message used in some traces need not be declared
// here.
#define SCOPED_TRACE(x) (void)0
