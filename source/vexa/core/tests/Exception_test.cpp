#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "core/ExceptionBase.h"

namespace {

std::string Printed(const Vexa::ExceptionBase& e) {
  std::ostringstream os;
  os << e;
  return os.str();
}

TEST(Exception, MissingFileAndMessageReadUndefined) {
  Vexa::LogicalException e(nullptr, 12, nullptr);
  EXPECT_STREQ(e.file(), "Undefined");
  EXPECT_STREQ(e.message(), "Undefined");
  EXPECT_EQ(Printed(e), "Vexa logical exception Undefined:12 (Undefined)");
}

TEST(Exception, StreamOperatorPrintsDynamicForm) {
  Vexa::InternalException internal;
  const Vexa::ExceptionBase& base = internal;
  EXPECT_EQ(Printed(base), "Vexa Internal exception Undefined:0 (Undefined)");
  EXPECT_STREQ(base.what(), "Vexa Internal exception");
}

TEST(Exception, CloneKeepsTypeAndFields) {
  Vexa::InternalException source("a/File.cpp", 7, "x > 0");
  std::unique_ptr<Vexa::ExceptionBase> copy(source.clone());
  auto* internal = dynamic_cast<Vexa::InternalException*>(copy.get());
  ASSERT_NE(internal, nullptr);
  EXPECT_STREQ(internal->what(), "Vexa Internal exception");
  EXPECT_STREQ(internal->file(), "a/File.cpp");
  EXPECT_EQ(internal->line(), 7);
  EXPECT_STREQ(internal->message(), "x > 0");
}

}  // namespace
