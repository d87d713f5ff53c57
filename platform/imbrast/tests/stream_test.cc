// The host's action stream: round trips through External UI 48/49 and 50/51, the exact bytes of
// small streams, and refusal of malformed input.
#include <cstring>

#include "host_fixture.h"

namespace imbrast::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The serializer hands over its bytes through this callback. Assign replaces what the vector held,
// so the tests rely on the whole stream arriving in one call, and the bytes are copied into
// storage the test owns.
void Collect(size_t n, const void* bytes, void* context) {
  auto* out = static_cast<Bytes*>(context);
  out->assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + n);
}

// Little helpers to write streams by hand.
struct W {
  // Each helper appends to b and returns the writer itself, so a stream reads as one chain that
  // ends by taking b.
  Bytes b;
  W& U8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  // Least significant byte first, whatever the machine's own order: 1000000 is 0x000F4240 and
  // becomes 40 42 0F 00.
  W& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  // A 32-bit byte count and then the bytes, with no terminator: "null" takes 4 + 4 = 8 bytes.
  W& Str(const std::string& s) {
    U32(uint32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  // The leading 2 marks an identifier spelled out in place; the numbered forms, 3 to define and 1
  // to use, are written by hand where a test needs them.
  W& Id(const std::string& s) { return U8(2).Str(s); }
};

class Stream : public HostTest {
 protected:
  IBErr Read(const Bytes& b, IBDescriptor* out) { return ui->DeserializeDescriptor(b.size(), b.data(), out); }
};

TEST_F(Stream, EmptyDescriptorHasTheExpectedBytes) {
  IBDescriptor d = NewDesc();
  Bytes got;
  ASSERT_EQ(ui->SerializeDescriptor(1, d, Collect, &got), 0);
  // Version 1, kind 0, the class "null" and a count of zero: 4 + 1 + 9 + 4 = 18 bytes, compared
  // whole so that a change of layout shows here even if reading and writing still agree.
  EXPECT_EQ(got, W().U32(1).U8(0).Id("null").U32(0).b);
  desc->Free(d);
}

TEST_F(Stream, EveryStreamableTypeSurvivesARoundTrip) {
  IBDescriptor d = NewDesc(K("Lyr ")), inner = NewDesc(K("Clr "));
  IBList l = nullptr;
  list->Make(&l);
  list->PutInteger(l, 1);
  list->PutCString(l, "two");
  IBReference r = NewRef();
  ref->PutProperty(r, K("Prpr"), K("Nm  "));
  ref->PutOffset(r, K("Lyr "), -1);
  // Above the largest signed 32-bit value, so a reader that went through a signed or narrower type
  // would be noticed below.
  ref->PutIdentifier(r, K("Dcmn"), 0xFFFFFFF0u);
  desc->PutInteger(inner, K("Rd  "), 255);
  desc->PutInteger(d, K("int "), -5);
  desc->PutInteger64(d, K("big "), int64_t(1) << 40);
  desc->PutFloat(d, K("flt "), 0.25);
  desc->PutBoolean(d, K("bool"), 1);
  desc->PutCString(d, K("text"), "h\xC3\xA9llo");
  desc->PutEnumerated(d, K("enum"), K("Ordn"), K("Trgt"));
  desc->PutUnitFloat(d, K("unit"), K("#Prc"), 50);
  desc->PutClass(d, K("cls "), sim::TypeIdOf("jsonNull"));
  desc->PutObject(d, K("obj "), K("Clr "), inner);
  desc->PutList(d, K("list"), l);
  desc->PutReference(d, K("ref "), r);
  Bytes bytes;
  ASSERT_EQ(ui->SerializeDescriptor(1, d, Collect, &bytes), 0);
  IBDescriptor back = nullptr;
  ASSERT_EQ(Read(bytes, &back), 0);
  // The call's own result says only that the comparison ran; the answer comes back in this flag,
  // which starts at 0 so that it must be set.
  uint8_t equal = 0;
  ASSERT_EQ(desc->IsEqual(d, back, &equal), 0);
  EXPECT_TRUE(equal);

  Bytes refBytes;
  ASSERT_EQ(ui->SerializeReference(1, r, Collect, &refBytes), 0);
  IBReference r2 = nullptr;
  ASSERT_EQ(ui->DeserializeReference(refBytes.size(), refBytes.data(), &r2), 0);
  uint32_t id = 0;
  IBReference c1 = nullptr, c2 = nullptr;
  // The reference holds property, offset and identifier in that order. Each container drops the
  // first element, so two steps bring the identifier to the front.
  ref->GetContainer(r2, &c1);
  ref->GetContainer(c1, &c2);
  ASSERT_EQ(ref->GetIdentifier(c2, &id), 0);
  EXPECT_EQ(id, 0xFFFFFFF0u);
  // Handles got by reading and by GetContainer belong to the test just like the ones it made, so
  // each is freed by itself.
  for (IBDescriptor x : {d, inner, back}) desc->Free(x);
  for (IBReference x : {r, r2, c1, c2}) ref->Free(x);
  list->Free(l);
}

TEST_F(Stream, RawDataIsWrittenAsNoValueAndSkippedOnRead) {
  IBDescriptor d = NewDesc();
  desc->PutData(d, K("data"), 2, "ab");
  desc->PutInteger(d, K("int "), 1);
  Bytes bytes;
  ui->SerializeDescriptor(1, d, Collect, &bytes);
  IBDescriptor back = nullptr;
  ASSERT_EQ(Read(bytes, &back), 0);
  uint32_t count = 0;
  desc->GetCount(back, &count);
  // Two keys went in and one comes back: the raw data is dropped without making the whole read
  // fail.
  EXPECT_EQ(count, 1u);
  for (IBDescriptor x : {d, back}) desc->Free(x);
}

TEST_F(Stream, NumberedIdentifiersAreResolvedWithinOneStream) {
  // Count 2 announces two text entries. The first key defines number 4 as "name" and has the value
  // "a"; the second, "other", has number 4 as its value, which works only because the definition
  // came earlier in the same stream.
  Bytes ok = W().U32(1)
                 .U8(0)
                 .Id("null")
                 .U32(2)
                 .U8(3)
                 .U32(4)
                 .Str("name")
                 .U8(7)
                 .Id("a")  // defines 4 = "name"
                 .Id("other")
                 .U8(7)
                 .U8(1)
                 .U32(4)
                 .b;  // uses 4
  IBDescriptor d = nullptr;
  ASSERT_EQ(Read(ok, &d), 0);
  IBString s = nullptr;
  // The stream spelled the key "name", yet it is looked up by its four-character code, so the
  // reader must map the one to the other.
  ASSERT_EQ(desc->GetString(d, K("Nm  "), &s), 0);
  EXPECT_EQ(Text(s), "a");
  str->Release(s);
  desc->Free(d);
}

TEST_F(Stream, MalformedStreamsAreRefusedWithoutAHandle) {
  Bytes header = W().U32(1).U8(0).Id("null").b;
  // Copies the good header before adding the tail, so the cases do not affect one another and each
  // fault lies after a valid start.
  auto with = [&](const Bytes& tail) {
    Bytes b = header;
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  Bytes deep = W().U32(1).U8(0).Id("null").U32(1).b;
  // Each level is a key "k" whose value, tag 0, is another object with a count of 1, so every
  // round nests one deeper than the last.
  for (int i = 0; i < sim::kMaxStreamDepth + 1; ++i) {
    Bytes level = W().Id("k").U8(0).Id("null").U32(1).b;
    deep.insert(deep.end(), level.begin(), level.end());
  }
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"version 2", W().U32(2).U8(0).Id("null").U32(0).b},
      {"reference kind", W().U32(1).U8(2).Id("null").U32(0).b},
      {"truncated count", with(W().U8(1).b)},
      {"count beyond the bytes", with(W().U32(1000000).b)},
      {"unknown tag", with(W().U32(1).Id("k").U8(13).b)},
      {"boolean 2", with(W().U32(1).Id("k").U8(6).U8(2).b)},
      {"undefined id", with(W().U32(1).Id("k").U8(7).U8(1).U32(4).b)},
      {"id 0", with(W().U32(1).Id("k").U8(7).U8(3).U32(0).Str("x").b)},
      {"variation 4", with(W().U32(1).Id("k").U8(7).U8(4).b)},
      {"string longer than the bytes", with(W().U32(1).Id("k").U8(7).U8(2).U32(1000).b)},
      {"list count beyond the bytes", with(W().U32(1).Id("k").U8(1).U32(50).b)},
      {"empty reference", with(W().U32(1).Id("k").U8(2).U8(50).b)},
      {"unknown form", with(W().U32(1).Id("k").U8(2).U8(49).b)},
      {"trailing bytes", with(W().U32(0).U8(0).b)},
      {"too deep", deep},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts as a non-null value, so the null check below proves that a refused read clears the
    // caller's handle.
    IBDescriptor d = reinterpret_cast<IBDescriptor>(1);
    EXPECT_EQ(Read(c.bytes, &d), kIBErrBadStream);
    EXPECT_EQ(d, nullptr);
  }
  IBDescriptor d = nullptr;
  // The size given is far from the header's real length, so it has to be refused before the bytes
  // are read; otherwise the read would run past the vector.
  EXPECT_EQ(ui->DeserializeDescriptor(sim::kMaxStreamBytes + 1, header.data(), &d), kIBErrBadStream);
}

}  // namespace
}  // namespace imbrast::test
