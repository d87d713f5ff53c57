// Exceptions and require checks.
#include "norvik/exception.h"

#include <gtest/gtest.h>

namespace norvik {
namespace {

TEST(Exception, RequireFailureReadsTheSameEverywhereAndIsCaughtAsBase) {
  try {
    require(false);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "require failed");
  }
  // Caught as std::exception, so a handler that knows nothing of norvik still sees a failed
  // require.
  EXPECT_THROW(RequireFailed(), std::exception);
  EXPECT_NO_THROW(require(true));
}

TEST(Exception, MessageIsMovedInAndCopiesOwnTheirText) {
  std::string text = "broken";
  Exception e(std::move(text));
  // Empty because the constructor moved the text onward; a copy would leave "broken" here.
  EXPECT_TRUE(text.empty());
  Exception copy(e);
  EXPECT_STREQ(copy.what(), "broken");
  EXPECT_NE(copy.what(), e.what());
  Exception empty{std::string()};
  ASSERT_NE(empty.what(), nullptr);
  EXPECT_STREQ(empty.what(), "");
}

}  // namespace
}  // namespace norvik
