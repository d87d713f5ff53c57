// The shape rules of the OpenGL and WGL chains: creation on first use, push, pop, teardown, and
// the refusals that keep the chain a chain.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/InternalException.h"
#include "vexa_ogl/extensionator/OpenGLErrorChecker.h"
#include "vexa_ogl/extensionator/WGLErrorChecker.h"
#include "vexa_ogl/extensionator/testing/ForwardingDecorator.h"
#include "vexa_ogl/extensionator/tests/WGLRecorder.h"

namespace {

using Vexa::OGL::OpenGLErrorChecker;
using Vexa::OGL::OpenGLInterceptor;
using Vexa::OGL::OpenGLInterceptorDecorator;
using Vexa::OGL::WGLErrorChecker;
using Vexa::OGL::WGLInterceptor;

// Pushes and pops decorators on the two process-wide interceptor chains and compares the links
// after each step. Instance() gives the newest link, interceptor() leads to the next older one,
// and an error checker sits at the end. Decorators are locals handed over by address, so a test
// pops its own before they go out of scope. The chains outlive a test body, so the fixture takes
// both down afterwards, while the thread test destroys its chain itself after each round.
struct NoObserver {
  void operator()(unsigned int, const char*, unsigned int) {}
};
using Decorator = Vexa::OGL::testing::ForwardingDecorator<NoObserver>;
using Vexa::OGL::testing::WGLRecorder;

// Hands back a copy of the exception, so message, file and line can be checked after the throw.
// When nothing is thrown, the failure is recorded and a default exception returned, so the test
// runs on.
template <class Call>
Vexa::InternalException CatchInternal(Call call) {
  try {
    call();
  } catch (const Vexa::InternalException& e) {
    return e;
  }
  ADD_FAILURE() << "no InternalException";
  return {};
}

class ChainTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Popping comes first because Destroy throws while a decorator is still the head. Instance()
    // creates a checker if the chain is empty, so the loop also works after a test that destroyed
    // it.
    while (OpenGLInterceptor::Instance()->popInterceptor() != nullptr) {
    }
    OpenGLInterceptor::Destroy();
    while (WGLInterceptor::Instance()->popInterceptor() != nullptr) {
    }
    WGLInterceptor::Destroy();
  }
};

TEST_F(ChainTest, FirstInstanceCreatesTheCheckerOnce) {
  OpenGLInterceptor* first = OpenGLInterceptor::Instance();
  ASSERT_NE(dynamic_cast<OpenGLErrorChecker*>(first), nullptr);
  EXPECT_EQ(OpenGLInterceptor::Instance(), first);
  // With only the checker left, pop returns null and leaves the checker in place; the loops that
  // empty a chain rely on this to end.
  EXPECT_EQ(OpenGLInterceptor::Instance()->popInterceptor(), nullptr);
  EXPECT_EQ(OpenGLInterceptor::Instance(), first);

  WGLInterceptor* wgl = WGLInterceptor::Instance();
  ASSERT_NE(dynamic_cast<WGLErrorChecker*>(wgl), nullptr);
  EXPECT_EQ(WGLInterceptor::Instance(), wgl);
}

TEST_F(ChainTest, PushesStackAndPopsInReverse) {
  Decorator a, b;
  OpenGLInterceptor* checker = OpenGLInterceptor::Instance();
  OpenGLInterceptor::Instance()->addInterceptor(&a);
  OpenGLInterceptor::Instance()->addInterceptor(&b);
  EXPECT_EQ(OpenGLInterceptor::Instance(), &b);
  // After pushing a and then b the chain runs b, a, checker.
  EXPECT_EQ(b.interceptor(), &a);
  EXPECT_EQ(a.interceptor(), checker);
  EXPECT_EQ(OpenGLInterceptor::Instance()->popInterceptor(), &b);
  EXPECT_EQ(OpenGLInterceptor::Instance()->popInterceptor(), &a);
  EXPECT_EQ(OpenGLInterceptor::Instance()->popInterceptor(), nullptr);
  EXPECT_EQ(OpenGLInterceptor::Instance(), checker);

  WGLRecorder wa, wb;
  WGLInterceptor* wglChecker = WGLInterceptor::Instance();
  WGLInterceptor::Instance()->addInterceptor(&wa);
  WGLInterceptor::Instance()->addInterceptor(&wb);
  EXPECT_EQ(wb.interceptor(), &wa);
  EXPECT_EQ(WGLInterceptor::Instance()->popInterceptor(), &wb);
  EXPECT_EQ(WGLInterceptor::Instance()->popInterceptor(), &wa);
  EXPECT_EQ(WGLInterceptor::Instance()->popInterceptor(), nullptr);
  EXPECT_EQ(WGLInterceptor::Instance(), wglChecker);
}

TEST_F(ChainTest, PushOnAnEmptyChainCreatesTheCheckerFirst) {
  // Guarantees an empty chain, since a checker left from earlier would hide whether the push
  // creates one.
  OpenGLInterceptor::Destroy();
  Decorator d;
  // The decorator is not in the chain yet, so any object serves to reach the chain.
  d.addInterceptor(&d);
  EXPECT_NE(dynamic_cast<OpenGLErrorChecker*>(d.interceptor()), nullptr);
  EXPECT_EQ(OpenGLInterceptor::Instance(), &d);
  EXPECT_EQ(d.popInterceptor(), &d);

  WGLInterceptor::Destroy();
  WGLRecorder w;
  w.addInterceptor(&w);
  EXPECT_NE(dynamic_cast<WGLErrorChecker*>(w.interceptor()), nullptr);
  EXPECT_EQ(w.popInterceptor(), &w);
}

TEST_F(ChainTest, DestroyRefusesWhileADecoratorIsPushed) {
  Decorator d;
  OpenGLInterceptor::Instance()->addInterceptor(&d);
  const auto e = CatchInternal([] { OpenGLInterceptor::Destroy(); });
  EXPECT_STREQ(e.message(), "Enforce dynamic_cast<OpenGLErrorChecker *>(sInterceptor_) != NULL");
  EXPECT_STREQ(e.file(), "source/vexa/vexa_ogl/extensionator/OpenGLInterceptor.cpp");
  // Pins the line of the check within OpenGLInterceptor.cpp, so moving that check means updating
  // this number.
  EXPECT_EQ(e.line(), 92);
  // The refused teardown must leave the decorator as head, ready to be popped normally.
  EXPECT_EQ(OpenGLInterceptor::Instance(), &d);
  EXPECT_EQ(OpenGLInterceptor::Instance()->popInterceptor(), &d);
  OpenGLInterceptor::Destroy();
  OpenGLInterceptor::Destroy();         // a second teardown finds nothing to do
  EXPECT_NE(d.interceptor(), nullptr);  // the popped decorator is left as it was

  WGLRecorder w;
  WGLInterceptor::Instance()->addInterceptor(&w);
  const auto we = CatchInternal([] { WGLInterceptor::Destroy(); });
  EXPECT_STREQ(we.message(), "Enforce dynamic_cast<WGLErrorChecker*>(sInterceptor_) != NULL");
  EXPECT_EQ(we.line(), 50);
  EXPECT_EQ(w.popInterceptor(), &w);
}

TEST_F(ChainTest, RefusesNullAndDecoratorsAlreadyInTheChain) {
  Decorator a, b;
  OpenGLInterceptor::Instance()->addInterceptor(&a);
  OpenGLInterceptor::Instance()->addInterceptor(&b);
  // Here b is the head and a lies beneath it, so a check against the head alone would miss a.
  // Linking either in twice would overwrite its next pointer and close the chain into a loop.
  for (Decorator* again : {&a, &b}) {
    const auto e = CatchInternal([again] { OpenGLInterceptor::Instance()->addInterceptor(again); });
    EXPECT_STREQ(e.message(), "decorator is already in the chain");
  }
  CatchInternal([] { OpenGLInterceptor::Instance()->addInterceptor(nullptr); });
  EXPECT_EQ(OpenGLInterceptor::Instance(), &b);
  EXPECT_EQ(b.interceptor(), &a);
  EXPECT_EQ(b.popInterceptor(), &b);
  EXPECT_EQ(a.popInterceptor(), &a);

  WGLRecorder w;
  WGLInterceptor::Instance()->addInterceptor(&w);
  CatchInternal([&w] { WGLInterceptor::Instance()->addInterceptor(&w); });
  EXPECT_EQ(WGLInterceptor::Instance()->popInterceptor(), &w);
  EXPECT_EQ(WGLInterceptor::Instance()->popInterceptor(), nullptr);
}

TEST_F(ChainTest, AChainDestroyedAndCreatedAgainStartsOutsideBeginEnd) {
  // The cast succeeds only while the checker is the head, that is, with nothing pushed.
  auto* checker = dynamic_cast<OpenGLErrorChecker*>(OpenGLInterceptor::Instance());
  ASSERT_NE(checker, nullptr);
  EXPECT_FALSE(checker->insideBeginEnd());
}

// Threads that meet an empty chain at once end with one checker and every decorator pushed.
TEST(ChainThreads, FirstUseRacesEndWithOneChain) {
  // One race may happen to go well, so it is repeated from an empty chain.
  for (int round = 0; round < 20; ++round) {
    constexpr int kThreads = 4;
    // Sized before the threads start, so the addresses pushed into the chain stay valid.
    std::vector<Decorator> decorators(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&decorators, i] {
        if (i % 2 == 0) {
          OpenGLInterceptor::Instance();
        }
        // Threads 0 and 2 call Instance() first, while 1 and 3 push at once, so both ways of
        // creating the checker compete.
        decorators[i].addInterceptor(&decorators[i]);
      });
    }
    for (auto& t : threads) t.join();
    int popped = 0;
    while (OpenGLInterceptor::Instance()->popInterceptor() != nullptr) ++popped;
    // A push lost in the race would leave fewer than four decorators to pop.
    EXPECT_EQ(popped, kThreads);
    EXPECT_NE(dynamic_cast<OpenGLErrorChecker*>(OpenGLInterceptor::Instance()), nullptr);
    OpenGLInterceptor::Destroy();
  }
}

}  // namespace
