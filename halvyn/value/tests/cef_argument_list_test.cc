// CefArgumentList: numbering from the offset, the preceding index, and sizes over short lists.
#include <gtest/gtest.h>

#include "cef_argument_list.h"
#include "error_text.h"
#include "jsonx_markers.h"

// With offset 1, view index 0 is list index 1, and the size leaves out the slot before the offset.
TEST(CefArgumentList, RequestViewSkipsTheRequestId) {
  CheckedCefList list;
  list.SetInt(0, 7);
  list.SetString(1, "a");
  list.SetDouble(2, 2.5);
  CefArgumentList args(list, 1);
  EXPECT_EQ(args.GetSize(), 2u);
  EXPECT_EQ(args.GetString(0).ToString(), "a");
  // View index 1 reads the 2.5 in list slot 2, truncated to 2.
  EXPECT_EQ(args.GetInt(1), 2);
  EXPECT_EQ(ErrorOf([&] { args.GetType(2); }), "require failed");
  // The message names the index in the underlying list, 1, not the view's 0.
  EXPECT_EQ(ErrorOf([&] { args.GetInt(0); }),
            "Attempt to extract index: 1 as: integer actual type is: string");
  // List slot 0 does exist, yet reading it through the preceding index is refused outright.
  EXPECT_EQ(ErrorOf([&] { args.GetBool(CefArgumentList::kPrecedingIndex); }), "require failed");
}

TEST(CefArgumentList, ReplyViewWritesTheErrorSlotThroughThePrecedingIndex) {
  CheckedCefList list;
  list.SetInt(0, 5);
  list.SetDictionary(1, MakeJsonxUndefined());
  CefArgumentList reply(list, 2);
  auto error = CefDictionaryValue::Create();
  error->SetInt("number", 1050);
  // The preceding slot is 2 - 1 = 1, so this replaces the placeholder there and the list keeps its
  // size of 2.
  ASSERT_TRUE(reply.SetDictionary(CefArgumentList::kPrecedingIndex, error));
  EXPECT_EQ(list.Get()->GetSize(), 2u);
  EXPECT_EQ(list.GetDictionary(1).GetInt("number"), 1050);
  reply.SetInt(0, 42);
  EXPECT_EQ(list.GetInt(2), 42);

  CheckedCefList plain;
  CefArgumentList notification(plain, 0);
  // At offset 0 there is no earlier slot, and the write lands in slot 0.
  notification.SetString(CefArgumentList::kPrecedingIndex, "first");
  EXPECT_EQ(plain.GetString(0).ToString(), "first");
}

TEST(CefArgumentList, SizeOfAListShorterThanItsOffsetIsZero) {
  CheckedCefList empty;
  EXPECT_EQ(CefArgumentList(empty, 2).GetSize(), 0u);
  CefArgumentList view(empty, 2);
  // The size counts from the offset: 2 + 1 = 3 slots.
  view.SetSize(1);
  EXPECT_EQ(empty.Get()->GetSize(), 3u);
}
