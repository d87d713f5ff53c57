// Serialization streams and the growable buffer under them.
#include "norvik/serialize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "norvik/exception.h"
#include "norvik/growable_buffer.h"

namespace norvik::serialize {
namespace {

// Values written to a memory stream are read back through a second stream placed over the same
// bytes. The format carries no type tags, so reads must follow the order of the writes. Strings
// are a 4-byte count followed by their bytes. Reads are checked against the end of the data and
// throw when too little is left. The last part checks how the buffer below the writer chooses its
// capacity.
std::vector<uint8_t> Bytes(const MemorySerializeWriteStream& w) {
  size_t size = 0;
  auto* data = static_cast<const uint8_t*>(w.GetData(size));
  return std::vector<uint8_t>(data, data + size);
}

TEST(Serialize, WritesTheLittleEndianFormatAndReadsItBack) {
  auto w = MemorySerializeWriteStream::Create();
  w->WriteByte(1);
  w->WriteInt32(-2);
  w->WriteString("abc", 3);
  // -2 is stored low byte first as FE FF FF FF, and the string as count 3 and its letters, with no
  // terminator.
  EXPECT_EQ(Bytes(*w), (std::vector<uint8_t>{0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x03, 0, 0, 0, 'a', 'b', 'c'}));
  w->WriteUInt32(0xDEADBEEF);
  w->WriteInt64(std::numeric_limits<int64_t>::min());
  w->WriteDouble(-0.25);
  // A null pointer is written as an empty string whatever length is passed; otherwise 77 bytes
  // would be read from null.
  w->WriteString(nullptr, 77);

  size_t size = 0;
  const void* data = w->GetData(size);
  auto r = SerializeReadStream::Create(data, size);
  EXPECT_EQ(r->ReadByte(), 1);
  EXPECT_EQ(r->ReadInt32(), -2);
  EXPECT_EQ(r->ReadString(), "abc");
  EXPECT_EQ(r->ReadUInt32(), 0xDEADBEEFu);
  EXPECT_EQ(r->ReadInt64(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(r->ReadDouble(), -0.25);
  EXPECT_TRUE(r->SupportsStringPtr());
  StringSpan empty = r->ReadStringPtr();
  EXPECT_EQ(empty.length, 0u);
  EXPECT_THROW(r->ReadByte(), Exception);  // nothing left
}

TEST(Serialize, ReadsPastTheEndFailWithoutMoving) {
  const uint8_t three[] = {1, 2, 3};
  auto r = SerializeReadStream::Create(three, 3);
  EXPECT_THROW(r->ReadInt32(), Exception);
  EXPECT_EQ(r->ReadByte(), 1);  // the failed read moved nothing

  // The count promises 10 characters but only 9 follow.
  std::vector<uint8_t> shortString = {10, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};
  EXPECT_THROW(SerializeReadStream::Create(shortString.data(), shortString.size())->ReadString(), Exception);

  std::vector<uint8_t> huge = {0, 0, 0, 0x80, 'x', 'y'};  // 2^31 as an unsigned count
  auto h = SerializeReadStream::Create(huge.data(), huge.size());
  // As a signed number this count would be negative and could slip past a check against the bytes
  // left. Unlike a failed integer read, a failed string read has already used up its count.
  EXPECT_THROW(h->ReadStringPtr(), Exception);
  EXPECT_EQ(h->ReadByte(), 'x');  // the count was consumed, nothing went backwards

  auto none = SerializeReadStream::Create(nullptr, 0);
  EXPECT_THROW(none->ReadByte(), Exception);
}

TEST(Serialize, StringPointersPointIntoTheStream) {
  const uint8_t bytes[] = {2, 0, 0, 0, 'h', 'i'};
  auto r = SerializeReadStream::Create(bytes, sizeof bytes);
  StringSpan s = r->ReadStringPtr();
  // The span starts right after the 4-byte count and copies nothing, so it is valid only as long
  // as the bytes are.
  EXPECT_EQ(s.data, reinterpret_cast<const char*>(bytes + 4));
  EXPECT_EQ(s.length, 2u);
}

TEST(Serialize, BaseReaderDoesNotSupportStringPointers) {
  struct Minimal : SerializeReadStream {
    uint8_t ReadByte() override { return 0; }
    int32_t ReadInt32() override { return 0; }
    uint32_t ReadUInt32() override { return 0; }
    int64_t ReadInt64() override { return 0; }
    double ReadDouble() override { return 0; }
    std::string ReadString() override { return ""; }
  } minimal;
  // A reader that does not override these two methods reports no support and throws when asked, so
  // callers should check first.
  EXPECT_FALSE(minimal.SupportsStringPtr());
  try {
    minimal.ReadStringPtr();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "ReadStringPtr not supported");
  }
}

TEST(Serialize, ResetKeepsTheBlock) {
  auto w = MemorySerializeWriteStream::Create();
  // Starts at 99 so that the 0 set by GetData can be seen.
  size_t size = 99;
  EXPECT_EQ(w->GetData(size), nullptr);
  EXPECT_EQ(size, 0u);
  w->WriteInt32(5);
  const void* block = w->GetData(size);
  // Later writes reuse the same block, so data obtained before a reset will be overwritten.
  w->Reset();
  EXPECT_EQ(w->GetData(size), block);
  EXPECT_EQ(size, 0u);
}

TEST(GrowableBuffer, DoublesWhileSmallThenGrowsByTheGranularity) {
  GrowableBuffer b(4096, 1);
  EXPECT_EQ(b.Grow(0), nullptr);
  ASSERT_NE(b.Grow(1), nullptr);
  EXPECT_EQ(b.capacity(), 4096u);
  b.Grow(4097);
  EXPECT_EQ(b.capacity(), 8192u);
  // Rounding up to 4096 would give 12288, but doubling 8192 gives more and wins.
  b.Grow(8193);
  EXPECT_EQ(b.capacity(), 16384u);
  b.Grow(100000);  // more than double: exactly the rounded size
  EXPECT_EQ(b.capacity(), 102400u);
  b.Grow(102401);
  EXPECT_EQ(b.capacity(), 204800u);
  b.FreeAndGrow(1048576);
  EXPECT_EQ(b.capacity(), 1048576u);
  // From this capacity on the buffer no longer doubles: 1048576 + 4096 = 1052672.
  b.Grow(1048577);
  EXPECT_EQ(b.capacity(), 1052672u);
  GrowableBuffer plain(4096, 0);
  plain.Grow(4097);
  // With 0 as the second argument there is no doubling, so the same request stops at 12288.
  plain.Grow(8193);
  EXPECT_EQ(plain.capacity(), 12288u);
  bool allocated = true;
  plain.Grow(10, &allocated);
  EXPECT_FALSE(allocated);
  // Rounding this size up would overflow. The request fails and the existing block keeps its
  // capacity.
  EXPECT_EQ(plain.Grow(std::numeric_limits<size_t>::max()), nullptr);
  EXPECT_EQ(plain.capacity(), 12288u);
}

TEST(Serialize, WritesKeepEarlierBytesAcrossGrowth) {
  auto w = MemorySerializeWriteStream::Create();
  std::string big(5000, 'z');
  w->WriteInt32(7);
  w->WriteString(big.data(), static_cast<uint32_t>(big.size()));
  size_t size = 0;
  const void* data = w->GetData(size);
  // 4 bytes for the integer, 4 for the count and 5000 for the text.
  EXPECT_EQ(size, 5008u);
  auto r = SerializeReadStream::Create(data, size);
  EXPECT_EQ(r->ReadInt32(), 7);
  EXPECT_EQ(r->ReadString(), big);
}

}  // namespace
}  // namespace norvik::serialize
