// The exception family: texts, printing, copies and the internal-check macros.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "core/InternalCheck.h"
#include "core/InternalException.h"

namespace {

// Checks that exceptions keep their text, source position and dynamic type through printing,
// cloning, copying, heap allocation and throwing, and that the check macros fill in those fields.
// Printed() captures the stream form, which the tests compare with exact strings. The position and
// message appear only in that form, while what() gives just the description. The macro tests end
// the chain: a false condition becomes an InternalException whose fields are read back in the
// handler.
std::string Printed(const Vexa::ExceptionBase& e) {
  std::ostringstream os;
  os << e;
  return os.str();
}

TEST(Exception, DescriptionsAndPrintedForms) {
  struct Case {
    std::unique_ptr<Vexa::ExceptionBase> exception;
    const char* what;
    const char* printed;
  };
  // A null description becomes an empty text, while a null file or message is replaced by
  // "Undefined". Line values pass through unchecked, so -3 is printed as it is.
  Case cases[] = {
      {std::make_unique<Vexa::ExceptionBase>(), "Vexa exception", "Vexa exception"},
      {std::make_unique<Vexa::ExceptionBase>("custom"), "custom", "custom"},
      {std::make_unique<Vexa::ExceptionBase>(nullptr), "", ""},
      {std::make_unique<Vexa::LogicalException>(), "Vexa logical exception",
       "Vexa logical exception Undefined:0 (Undefined)"},
      {std::make_unique<Vexa::LogicalException>(nullptr, 12, nullptr), "Vexa logical exception",
       "Vexa logical exception Undefined:12 (Undefined)"},
      {std::make_unique<Vexa::LogicalException>("a/B.cpp", -3, "bad"), "Vexa logical exception",
       "Vexa logical exception a/B.cpp:-3 (bad)"},
      {std::make_unique<Vexa::InternalException>(), "Vexa Internal exception",
       "Vexa Internal exception Undefined:0 (Undefined)"},
      {std::make_unique<Vexa::InternalException>("x/Y.cpp", 9, "n > 0"), "Vexa Internal exception",
       "Vexa Internal exception x/Y.cpp:9 (n > 0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printed);
    EXPECT_STREQ(c.exception->what(), c.what);
    // The stream operator goes through the virtual write, even on a base reference.
    EXPECT_EQ(Printed(*c.exception), c.printed);
  }
}

// clone() must copy the most derived object even when called through a base, and the caller owns
// the result. The unique_ptr deletes it through the base type.
TEST(Exception, CloneKeepsDynamicTypeAndFields) {
  Vexa::InternalException internal("a/File.cpp", 7, "x > 0");
  Vexa::LogicalException logical("b/File.cpp", 8, "y");
  Vexa::ExceptionBase base("plain");

  std::unique_ptr<Vexa::ExceptionBase> internalCopy(internal.clone());
  auto* asInternal = dynamic_cast<Vexa::InternalException*>(internalCopy.get());
  ASSERT_NE(asInternal, nullptr);
  EXPECT_STREQ(asInternal->what(), "Vexa Internal exception");
  EXPECT_STREQ(asInternal->file(), "a/File.cpp");
  EXPECT_EQ(asInternal->line(), 7);
  EXPECT_STREQ(asInternal->message(), "x > 0");

  std::unique_ptr<Vexa::ExceptionBase> logicalCopy(logical.clone());
  // typeid demands the exact type; a dynamic_cast to LogicalException would also accept an
  // InternalException.
  EXPECT_EQ(typeid(*logicalCopy), typeid(Vexa::LogicalException));
  EXPECT_EQ(Printed(*logicalCopy), Printed(logical));

  std::unique_ptr<Vexa::ExceptionBase> baseCopy(base.clone());
  EXPECT_EQ(typeid(*baseCopy), typeid(Vexa::ExceptionBase));
  EXPECT_STREQ(baseCopy->what(), "plain");
}

TEST(Exception, HeapFormsPairWithDelete) {
  // The placement form passes memory type, file and line, yet an ordinary delete expression must
  // be able to release the block, just as for the plain form below.
  std::unique_ptr<Vexa::ExceptionBase> typed(new (Vexa::MEMORY_TYPE_OBJECT, "f.cpp", 1)
                                                 Vexa::InternalException("f.cpp", 1, "m"));
  std::unique_ptr<Vexa::ExceptionBase> plain(new Vexa::LogicalException("f.cpp", 2, "m"));
  EXPECT_STREQ(typed->what(), "Vexa Internal exception");
  EXPECT_STREQ(plain->what(), "Vexa logical exception");
}

TEST(Exception, CopyAndAssignmentCarryEveryField) {
  Vexa::InternalException source("f.cpp", 3, "m");
  // Copying into a LogicalException drops the dynamic type but not the data. The description is a
  // stored field, so what() still reads "Vexa Internal exception".
  Vexa::LogicalException copy(source);
  EXPECT_STREQ(copy.what(), "Vexa Internal exception");
  EXPECT_STREQ(copy.file(), "f.cpp");

  Vexa::LogicalException assigned;
  assigned = source;
  EXPECT_EQ(Printed(assigned), "Vexa Internal exception f.cpp:3 (m)");
  auto& same = assigned;
  // Assigning through the alias is a self-assignment and must leave every field intact.
  assigned = same;
  EXPECT_EQ(Printed(assigned), "Vexa Internal exception f.cpp:3 (m)");
}

TEST(Exception, CaughtAsStandardException) {
  try {
    throw Vexa::InternalException("f.cpp", 1, "m");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Vexa Internal exception");
  }
}

TEST(InternalCheck, FailedConditionThrowsWithFileLineAndText) {
  // Being constexpr, it can be used in the lambdas below without a capture, and only lambdas
  // without captures convert to the function pointer in Case.
  constexpr int kLine = 123;
  // The value 3 makes all three conditions in the table false: v != 3, v < 0 and v == 0.
  const int value = 3;
  EXPECT_NO_THROW(VEXA_CHECK(value == 3, kLine));

  struct Case {
    void (*check)(int);
    const char* message;
  };
  // The plain macro records the condition as written, the enforce form puts "Enforce " in front,
  // and the text form records the given string in place of the condition.
  const Case cases[] = {
      {[](int v) { VEXA_CHECK(v != 3, kLine); }, "v != 3"},
      {[](int v) { VEXA_ENFORCE(v < 0, kLine); }, "Enforce v < 0"},
      {[](int v) { VEXA_CHECK_TEXT(v == 0, kLine, "v == NULL"); }, "v == NULL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      c.check(value);
      ADD_FAILURE() << "no exception";
    } catch (const Vexa::InternalException& e) {
      EXPECT_STREQ(e.message(), c.message);
      EXPECT_EQ(e.line(), kLine);
      EXPECT_STREQ(e.file(), "source/vexa/core/tests/Exception_test.cpp");
    }
  }
}

}  // namespace
