// CEF value rules: ownership transfer, references into parents, padding, read-only values and copies.
#include <gtest/gtest.h>

#include <vector>

#include "cef_values.h"

// The handle passed in stays non-null but goes dead: it refuses writes, and the data is reachable
// only through a fresh GetDictionary or GetList on the new parent. Both container kinds are
// checked, because each has its own setter.
TEST(CefValues, SettingAnUnownedChildTransfersItAndInvalidatesTheCallersReference) {
  auto parent = CefDictionaryValue::Create();
  auto child = CefDictionaryValue::Create();
  child->SetInt("a", 1);
  ASSERT_TRUE(parent->SetDictionary("c", child));
  EXPECT_FALSE(child->IsValid());
  EXPECT_FALSE(child->SetInt("b", 2));
  EXPECT_EQ(parent->GetDictionary("c")->GetInt("a"), 1);

  auto list = CefListValue::Create();
  auto inner = CefListValue::Create();
  inner->SetString(0, "x");
  // Writing index 3 of an empty list fills indexes 0 to 2 with nulls first, which is why the size
  // below is 4 and not 1.
  ASSERT_TRUE(list->SetList(3, inner));
  EXPECT_FALSE(inner->IsValid());
  EXPECT_EQ(list->GetSize(), 4u);
  EXPECT_EQ(list->GetType(0), VTYPE_NULL);
  EXPECT_EQ(list->GetList(3)->GetString(0).ToString(), "x");
}

TEST(CefValues, SettingAnOwnedChildCopiesItAndKeepsTheReference) {
  auto a = CefDictionaryValue::Create();
  auto b = CefDictionaryValue::Create();
  // The child goes in as a temporary and is then fetched back, since a handle that had been passed
  // in would no longer be valid. Only the fetched one is both valid and owned.
  a->SetDictionary("c", CefDictionaryValue::Create());
  auto owned = a->GetDictionary("c");
  ASSERT_TRUE(owned->IsOwned());
  ASSERT_TRUE(b->SetDictionary("c", owned));
  EXPECT_TRUE(owned->IsValid());
  // A write made after the second set tells a copy from a shared child: it must show up through a
  // and stay absent from b.
  owned->SetInt("only_in_a", 1);
  EXPECT_TRUE(a->GetDictionary("c")->HasKey("only_in_a"));
  EXPECT_FALSE(b->GetDictionary("c")->HasKey("only_in_a"));
}

TEST(CefValues, ReadsAreReferencesIntoTheParentUntilTheEntryGoes) {
  auto root = CefDictionaryValue::Create();
  root->SetList("l", CefListValue::Create());
  auto l = root->GetList("l");
  l->SetInt(0, 5);
  EXPECT_EQ(root->GetList("l")->GetInt(0), 5);
  // The two handles come from separate GetList calls, so sameness here is about the data they
  // refer to and not about the handle objects.
  EXPECT_TRUE(l->IsSame(root->GetList("l")));

  root->SetInt("l", 1);  // replacing the entry invalidates references into it
  EXPECT_FALSE(l->IsValid());

  root->SetDictionary("d", CefDictionaryValue::Create());
  auto d = root->GetDictionary("d");
  // The reference in d must not keep the parent's data alive: root is the last handle to the
  // dictionary, so clearing it ends the entry that d points to.
  root = nullptr;  // so does destroying the parent
  EXPECT_FALSE(d->IsValid());
}

TEST(CefValues, ManyReferencesToOneEntryComeAndGoInAnyOrder) {
  auto root = CefDictionaryValue::Create();
  root->SetDictionary("d", CefDictionaryValue::Create());
  struct Case {
    const char* name;
    std::vector<int> released;  // which of three references go before the entry does
  };
  const Case cases[] = {{"none", {}}, {"first", {0}}, {"middle", {1}}, {"last", {2}}, {"all but one", {2, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round needs a new dictionary here, because the round before it ended by overwriting the
    // entry with an integer.
    root->SetDictionary("d", CefDictionaryValue::Create());
    std::vector<CefRefPtr<CefDictionaryValue>> refs = {root->GetDictionary("d"), root->GetDictionary("d"),
                                                       root->GetDictionary("d")};
    // Released slots become null and are skipped by the loops below. For "all but one", slots 2
    // and 0 go in that order, leaving slot 1 to see the entry vanish.
    for (int k : c.released) refs[k] = nullptr;
    for (auto& r : refs) {
      if (r) {
        EXPECT_TRUE(r->IsValid());
      }
    }
    root->SetInt("d", 1);  // the entry goes: every reference still held sees it
    for (auto& r : refs) {
      if (r) {
        EXPECT_FALSE(r->IsValid());
      }
    }
  }
}

TEST(CefValues, SettingAValueIntoItselfCopiesInsteadOfLooping) {
  auto d = CefDictionaryValue::Create();
  d->SetInt("x", 1);
  // An unowned value would normally be transferred, which here would make d its own child. A copy
  // is stored instead, taken before the new entry exists, so "self" holds "x" but no further
  // "self".
  ASSERT_TRUE(d->SetDictionary("self", d));
  EXPECT_TRUE(d->IsValid());
  EXPECT_EQ(d->GetDictionary("self")->GetInt("x"), 1);
  EXPECT_FALSE(d->GetDictionary("self")->HasKey("self"));

  // The same when the tree was taken over by a generic value: its children know their new parent.
  for (bool list : {false, true}) {
    SCOPED_TRACE(list ? "list" : "dictionary");
    auto v = CefValue::Create();
    auto inner = CefDictionaryValue::Create();
    inner->SetInt("x", 1);
    if (list) {
      auto l = CefListValue::Create();
      l->SetDictionary(0, inner);
      ASSERT_TRUE(v->SetList(l));
    } else {
      auto o = CefDictionaryValue::Create();
      o->SetDictionary("inner", inner);
      ASSERT_TRUE(v->SetDictionary(o));
    }
    // The handles inner, l and o were invalidated when they were handed over, so the nested
    // dictionary has to be reached again through v.
    auto held = list ? v->GetList()->GetDictionary(0) : v->GetDictionary()->GetDictionary("inner");
    // Here v is stored beneath its own descendant. The ancestor is found only if the nested
    // dictionary's link upwards leads to v after the transfer; the stored entry is a copy with the
    // type of the outer container.
    ASSERT_TRUE(held->SetValue("outer", v));
    EXPECT_TRUE(v->IsValid());
    EXPECT_EQ(held->GetInt("x"), 1);
    EXPECT_EQ(held->GetType("outer"), list ? VTYPE_LIST : VTYPE_DICTIONARY);
  }
}

TEST(CefValues, TypedGettersFollowCefConversions) {
  auto d = CefDictionaryValue::Create();
  d->SetInt("i", 7);
  d->SetDouble("f", 2.9);
  EXPECT_EQ(d->GetDouble("i"), 7.0);  // an integer reads as a double
  EXPECT_EQ(d->GetInt("f"), 0);       // a double does not read as an integer
  EXPECT_EQ(d->GetType("missing"), VTYPE_INVALID);
  // A getter for a container type gives null on a mismatch, not an empty container, so callers
  // must check before dereferencing.
  EXPECT_EQ(d->GetDictionary("i"), nullptr);
  CefDictionaryValue::KeyList keys;
  ASSERT_TRUE(d->GetKeys(keys));
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].ToString(), "f");  // ascending order
}

TEST(CefValues, SetSizePadsWithNullsAndShrinkInvalidatesDroppedElements) {
  auto l = CefListValue::Create();
  // Index 1 makes the list two long, SetSize(4) then adds nulls at 2 and 3, and SetSize(1) keeps
  // only index 0, dropping the dictionary that child refers to.
  l->SetDictionary(1, CefDictionaryValue::Create());
  auto child = l->GetDictionary(1);
  ASSERT_TRUE(l->SetSize(4));
  EXPECT_EQ(l->GetType(3), VTYPE_NULL);
  ASSERT_TRUE(l->SetSize(1));
  EXPECT_FALSE(child->IsValid());
  EXPECT_FALSE(l->SetInt(size_t{1} << 40, 1));  // refuses rather than exhausting memory
}

TEST(CefValues, CopyIsDeepAndCanExcludeEmptyChildren) {
  auto d = CefDictionaryValue::Create();
  d->SetDictionary("empty", CefDictionaryValue::Create());
  auto nested = CefDictionaryValue::Create();
  // The inner list must be added before the next line, as nested is no longer writable once d has
  // taken it.
  nested->SetList("empty_list", CefListValue::Create());
  d->SetDictionary("nested_empty", nested);
  d->SetInt("n", 1);

  auto full = d->Copy(false);
  EXPECT_TRUE(full->IsEqual(d));
  EXPECT_FALSE(full->IsSame(d));
  EXPECT_FALSE(full->IsOwned());

  // Exclusion works from the inside out: "nested_empty" holds nothing but an empty list, so it
  // becomes empty itself and is dropped too. Of three entries only "n" is left.
  auto trimmed = d->Copy(true);
  EXPECT_EQ(trimmed->GetSize(), 1u);
  EXPECT_TRUE(trimmed->HasKey("n"));
}

TEST(CefValues, GenericValueReferencesComplexDataAndCopiesSimpleData) {
  auto d = CefDictionaryValue::Create();
  d->SetInt("i", 1);
  d->SetDictionary("c", CefDictionaryValue::Create());
  auto simple = d->GetValue("i");
  // Changing the value obtained for an integer leaves the dictionary at 1, whereas the dictionary
  // value fetched below writes through to its parent.
  simple->SetInt(2);
  EXPECT_EQ(d->GetInt("i"), 1);
  auto complex = d->GetValue("c");
  complex->GetDictionary()->SetBool("b", true);
  EXPECT_TRUE(d->GetDictionary("c")->GetBool("b"));

  auto v = CefValue::Create();
  EXPECT_EQ(v->GetType(), VTYPE_NULL);
  auto list = CefListValue::Create();
  list->SetInt(0, 3);
  ASSERT_TRUE(v->SetList(list));
  EXPECT_FALSE(list->IsValid());
  auto view = v->GetList();
  v->SetString("now a string");
  EXPECT_FALSE(view->IsValid());  // a typed reference does not survive a change of type
  EXPECT_EQ(v->GetString().ToString(), "now a string");
}

TEST(CefValues, BinaryCopiesBytesInAndOut) {
  const unsigned char bytes[] = {1, 2, 3, 4};
  auto bin = CefBinaryValue::Create(bytes, sizeof bytes);
  EXPECT_EQ(CefBinaryValue::Create(nullptr, 3), nullptr);
  unsigned char out[8] = {};
  // The last argument is an offset: from 1, three of the four bytes remain, so 3 is returned
  // although the buffer has room for 8. An offset equal to the size copies nothing and returns 0.
  EXPECT_EQ(bin->GetData(out, sizeof out, 1), 3u);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(bin->GetData(out, sizeof out, 4), 0u);
  auto d = CefDictionaryValue::Create();
  d->SetBinary("b", bin);
  EXPECT_FALSE(bin->IsValid());
  EXPECT_EQ(d->GetBinary("b")->GetSize(), 4u);
}

// Long strings are shared between copies; each holder still sees only what it was given.
TEST(CefValues, LongStringsKeepValueSemantics) {
  // The sizes sit one below the sharing threshold, exactly on it and far above it, so the same
  // expectations run against both ways of holding the text.
  for (size_t size : {CefString::kSharedFrom - 1, CefString::kSharedFrom, size_t{100000}}) {
    SCOPED_TRACE(size);
    const std::string a(size, 'a'), b(size, 'b');
    CefString text(a);
    CefRefPtr<CefListValue> list = CefListValue::Create();
    ASSERT_TRUE(list->SetString(0, text));
    CefString read = list->GetString(0);
    // The source is rewritten after the list and read have taken their text; neither may see the
    // b's.
    text.FromString(b);
    EXPECT_EQ(list->GetString(0).ToString(), a);
    EXPECT_EQ(read.ToString(), a);
    // Replacing the list element must likewise leave read alone, as it was taken from the earlier
    // element.
    ASSERT_TRUE(list->SetString(0, text));
    EXPECT_EQ(read.ToString(), a);
    EXPECT_EQ(list->GetString(0).ToString(), b);
    CefString copy = read;
    copy.clear();
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(read.size(), size);
    EXPECT_TRUE(read == CefString(a));
    EXPECT_FALSE(read == text);
    // At this point read holds only a's and text only b's of equal length, so the first character
    // decides the order.
    EXPECT_TRUE(read < text);
    text.FromString("short");
    EXPECT_EQ(text.ToString(), "short");
  }
}

// A string given its own text keeps it, whether the text is held inline, shared or kept as first given.
TEST(CefValues, AStringAssignedItsOwnTextKeepsIt) {
  for (size_t size : {size_t{10}, CefString::kSharedFrom, size_t{2000}}) {
    SCOPED_TRACE(size);
    const std::string text(size, 'x');
    // The three elements go through different constructor arguments: a C string pointer, an lvalue
    // std::string and a temporary one.
    const CefString made[] = {CefString(text.c_str()), CefString(text), CefString(std::string(text))};
    for (CefString s : made) {
      s.FromString(s.ToString());
      EXPECT_EQ(s.ToString(), text);
      // The pointer leads into the string's own text, so the assignment must not free or overwrite
      // that storage before it has finished reading from it.
      s.FromASCII(s.c_str());
      EXPECT_EQ(s.ToString(), text);
    }
  }
}
