// CefProcessMessage and its wire form: round trips, read-only received messages, malformed input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "cef_process_message.h"
#include "standin/cef_message_wire.h"

namespace {

// Holds process messages to their wire form in both directions. A sample with many value types is
// copied, written and read back, while damaged bytes, deep nesting and messages over the budget
// must be refused. Some bytes are built by hand, since the writer does not produce oversized or
// too deeply nested messages, and are compared with the writer's where the message fits. A refused
// write must leave the output vector as the caller had it.
CefRefPtr<CefProcessMessage> SampleMessage() {
  auto m = CefProcessMessage::Create("ibDescBatchPlay");
  auto args = m->GetArgumentList();
  args->SetInt(0, -7);
  args->SetDouble(1, std::numeric_limits<double>::lowest());
  args->SetString(2, "h\xC3\xA9llo");
  args->SetBool(3, true);
  args->SetNull(4);
  // The length is passed explicitly because the first byte is zero, which would end a C string at
  // once.
  const char raw[] = {0, 1, 2};
  args->SetBinary(5, CefBinaryValue::Create(raw, 3));
  auto d = CefDictionaryValue::Create();
  d->SetList("l", CefListValue::Create());
  d->SetString("", "empty key");
  args->SetDictionary(6, d);
  return m;
}

}  // namespace

// Each call for the argument list reaches the same underlying list, which is why setting through
// it changes the message; a copy has equal contents in a list of its own.
TEST(CefProcessMessage, CreateCopyAndName) {
  EXPECT_EQ(CefProcessMessage::Create(""), nullptr);
  auto m = SampleMessage();
  EXPECT_EQ(m->GetName().ToString(), "ibDescBatchPlay");
  EXPECT_FALSE(m->IsReadOnly());
  EXPECT_TRUE(m->GetArgumentList()->IsSame(m->GetArgumentList()));
  auto c = m->Copy();
  EXPECT_TRUE(c->GetArgumentList()->IsEqual(m->GetArgumentList()));
  EXPECT_FALSE(c->GetArgumentList()->IsSame(m->GetArgumentList()));
}

TEST(CefProcessMessage, WireRoundTripGivesAReadOnlyEqualMessage) {
  auto m = SampleMessage();
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(cef_standin::WriteProcessMessage(m, bytes));
  auto r = cef_standin::ReadProcessMessage(bytes.data(), bytes.size());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetName().ToString(), "ibDescBatchPlay");
  EXPECT_TRUE(r->IsReadOnly());
  auto args = r->GetArgumentList();
  EXPECT_TRUE(args->IsEqual(m->GetArgumentList()));
  EXPECT_TRUE(args->IsReadOnly());
  EXPECT_FALSE(args->SetInt(0, 1));
  // Read-only reaches down to nested values, so a received message cannot be changed through a
  // child either.
  auto child = args->GetDictionary(6);
  EXPECT_TRUE(child->IsReadOnly());
  EXPECT_FALSE(child->SetInt("x", 1));
  EXPECT_FALSE(child->Remove("l"));
  // A copy of a received message is writable again.
  EXPECT_TRUE(r->Copy()->GetArgumentList()->SetInt(0, 1));
}

TEST(CefProcessMessage, MalformedWireInputIsRefused) {
  std::vector<uint8_t> good;
  ASSERT_TRUE(cef_standin::WriteProcessMessage(SampleMessage(), good));
  // Every proper prefix is tried, from no bytes to all but the last, so the cut falls at and
  // inside each field in turn.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(cef_standin::ReadProcessMessage(good.data(), cut), nullptr);
  }
  auto trailing = good;
  trailing.push_back(0);
  EXPECT_EQ(cef_standin::ReadProcessMessage(trailing.data(), trailing.size()), nullptr);

  // magic, name "n", a list claiming 2^32-1 elements with 4 bytes left
  const uint8_t huge[] = {0x43, 0x50, 0x4D, 0x31, 1, 0, 0, 0, 'n', 0xFF, 0xFF, 0xFF, 0xFF, 1, 1, 1, 1};
  EXPECT_EQ(cef_standin::ReadProcessMessage(huge, sizeof huge), nullptr);
  // unknown type byte 9, and a boolean byte of 2
  const uint8_t bad_type[] = {0x43, 0x50, 0x4D, 0x31, 1, 0, 0, 0, 'n', 1, 0, 0, 0, 9};
  EXPECT_EQ(cef_standin::ReadProcessMessage(bad_type, sizeof bad_type), nullptr);
  const uint8_t bad_bool[] = {0x43, 0x50, 0x4D, 0x31, 1, 0, 0, 0, 'n', 1, 0, 0, 0, 2, 2};
  EXPECT_EQ(cef_standin::ReadProcessMessage(bad_bool, sizeof bad_bool), nullptr);
}

// Reader and writer are tested with separate inputs, since the writer refuses to produce the bytes
// that the reader has to be given.
TEST(CefProcessMessage, WireNestingIsBounded) {
  std::vector<uint8_t> bytes = {0x43, 0x50, 0x4D, 0x31, 1, 0, 0, 0, 'n', 1, 0, 0, 0};
  // Each group is a list type byte and a count of 1, opening one list inside the last; the final
  // byte is a null in the innermost.
  for (int k = 0; k < cef_standin::kMaxWireDepth + 5; ++k) bytes.insert(bytes.end(), {8, 1, 0, 0, 0});
  bytes.push_back(1);
  EXPECT_EQ(cef_standin::ReadProcessMessage(bytes.data(), bytes.size()), nullptr);

  auto m = CefProcessMessage::Create("deep");
  auto list = CefListValue::Create();
  for (int k = 0; k < cef_standin::kMaxWireDepth + 5; ++k) {
    auto outer = CefListValue::Create();
    outer->SetList(0, list);
    list = outer;
  }
  m->GetArgumentList()->SetList(0, list);
  // What the caller had already framed stays, and nothing of the refused message follows it.
  std::vector<uint8_t> out = {7, 8, 9};
  EXPECT_FALSE(cef_standin::WriteProcessMessage(m, out));
  EXPECT_EQ(out, (std::vector<uint8_t>{7, 8, 9}));
}

namespace {

// Dictionary keys in the wire's (ascending) order.
std::string KeyOf(uint32_t k) {
  // Seven digits with leading zeros keep text order equal to number order up to 9999999: 9 and 10
  // give "0000009" and "0000010", while a plain "10" would sort before "9".
  char key[16];
  std::snprintf(key, sizeof key, "%07u", k);
  return key;
}

// The wire form of a message named "n" whose arguments are |nulls| nulls (in one dictionary when
// |in_dictionary|, keyed by their numbers) and, when |text| is given, one string: written by hand, so that
// it can go past what the writer allows.
std::vector<uint8_t> RawMessage(uint32_t nulls, const std::string* text, bool in_dictionary = false) {
  std::vector<uint8_t> bytes = {0x43, 0x50, 0x4D, 0x31, 1, 0, 0, 0, 'n'};
  auto u32 = [&](uint32_t v) {
    // Lowest byte first: 258 becomes 2, 1, 0, 0.
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  // The count covers the top level only: a dictionary is one element however many nulls it holds.
  u32((in_dictionary ? 1 : nulls) + (text ? 1 : 0));
  if (in_dictionary) {
    bytes.push_back(VTYPE_DICTIONARY);
    u32(nulls);
    for (uint32_t k = 0; k < nulls; ++k) {
      std::string key = KeyOf(k);
      u32(static_cast<uint32_t>(key.size()));
      bytes.insert(bytes.end(), key.begin(), key.end());
      bytes.push_back(VTYPE_NULL);
    }
  } else {
    bytes.insert(bytes.end(), nulls, uint8_t{VTYPE_NULL});
  }
  if (text) {
    bytes.push_back(VTYPE_STRING);
    u32(static_cast<uint32_t>(text->size()));
    bytes.insert(bytes.end(), text->begin(), text->end());
  }
  return bytes;
}

}  // namespace

TEST(CefProcessMessage, OneMessageCostsAtMostTheWireBudget) {
  // The argument list counts as one value and the name "n" as one byte.
  const uint32_t all_values = cef_standin::kMaxWireValues - 1;
  const std::string all_bytes(cef_standin::kMaxWireBytes - 1, 'x');
  const std::string one_byte_over = all_bytes + "x";
  struct Case {
    const char* name;
    uint32_t nulls;
    const std::string* text;
    bool in_dictionary;
    bool fits;
  };
  // With a budget of V values, the argument list and V - 1 nulls fill it; inside a dictionary,
  // itself a value, V - 2 nulls do. The last row has exactly the allowed bytes but V + 1 values,
  // so the value count alone refuses it.
  const Case cases[] = {
      {"every value of the budget", all_values, nullptr, false, true},
      {"one value over", all_values + 1, nullptr, false, false},
      {"every value, in a dictionary", all_values - 1, nullptr, true, true},
      {"one value over, in a dictionary", all_values, nullptr, true, false},
      {"every byte of the budget", 0, &all_bytes, false, true},
      {"one byte over", 0, &one_byte_over, false, false},
      {"a value over with bytes to spare", all_values, &all_bytes, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> raw = RawMessage(c.nulls, c.text, c.in_dictionary);
    auto read = cef_standin::ReadProcessMessage(raw.data(), raw.size());
    EXPECT_EQ(read != nullptr, c.fits);

    auto m = CefProcessMessage::Create("n");
    auto args = m->GetArgumentList();
    auto dictionary = CefDictionaryValue::Create();
    for (uint32_t k = 0; k < c.nulls; ++k) {
      if (c.in_dictionary) {
        dictionary->SetNull(KeyOf(k));
      } else {
        args->SetNull(k);
      }
    }
    if (c.in_dictionary) args->SetDictionary(0, dictionary);
    // Setting at index GetSize() appends, which puts the string after the nulls as in the
    // hand-written bytes.
    if (c.text) args->SetString(args->GetSize(), *c.text);
    std::vector<uint8_t> written;
    EXPECT_EQ(cef_standin::WriteProcessMessage(m, written), c.fits);
    // Measured whole, also past the budget.
    const cef_standin::ProcessMessageCost cost = cef_standin::MeasureProcessMessage(m);
    EXPECT_EQ(cost.Fits(), c.fits);
    // Keys count towards the bytes, seven each, and nulls add none: 3 nulls in a dictionary, under
    // the name "n", cost 5 values and 22 bytes.
    EXPECT_EQ(cost.values, 1u + c.nulls + (c.in_dictionary ? 1 : 0) + (c.text ? 1 : 0));
    EXPECT_EQ(cost.bytes,
              1u + (c.in_dictionary ? c.nulls * KeyOf(0).size() : 0) + (c.text ? c.text->size() : 0));
    if (c.fits) {
      // The two forms can match byte for byte only because KeyOf makes the keys ascend in the
      // hand-written one.
      EXPECT_EQ(written, raw);
      EXPECT_TRUE(read->GetArgumentList()->IsEqual(args));
    } else {
      EXPECT_TRUE(written.empty());
    }
  }
}
