// The channel's framing: frames come out whole and in order however the bytes arrive, and the reader's
// kept buffer never hands back stale bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "channel.h"

namespace {

using cef_impl::EncodeFrame;
using cef_impl::Frame;
using cef_impl::FrameReader;

CefRefPtr<CefProcessMessage> Message(const std::string& text) {
  auto m = CefProcessMessage::Create("m");
  m->GetArgumentList()->SetString(0, text);
  return m;
}

std::vector<uint8_t> Stream(const std::vector<std::string>& texts) {
  std::vector<uint8_t> bytes;
  for (size_t k = 0; k < texts.size(); ++k) {
    const bool sub = k % 2 == 1;
    EXPECT_TRUE(EncodeFrame(sub ? cef_impl::kFrameSubframeMessage : cef_impl::kFrameProcessMessage,
                            static_cast<int32_t>(k), Message(texts[k]), bytes, static_cast<int32_t>(k + 7)));
  }
  return bytes;
}

// Feeds |bytes| in pieces of |piece| (through Room and Commit, or Append) and reads every frame out.
std::vector<Frame> Read(FrameReader& reader, const std::vector<uint8_t>& bytes, size_t piece, bool direct) {
  std::vector<Frame> frames;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const size_t n = std::min(piece, bytes.size() - at);
    if (direct) {
      std::copy(bytes.begin() + at, bytes.begin() + at + n, reader.Room(n));
      reader.Commit(n);
    } else {
      reader.Append(bytes.data() + at, n);
    }
    Frame f;
    int r;
    while ((r = reader.Next(f)) > 0) frames.push_back(f);
    EXPECT_EQ(r, 0);
  }
  return frames;
}

TEST(Channel, FramesComeOutWholeAndInOrderHoweverTheBytesArrive) {
  const std::vector<std::string> texts = {"a", std::string(70000, 'b'), "", std::string(3000, 'c'),
                                          std::string(5u << 20, 'd'), "e"};
  const std::vector<uint8_t> bytes = Stream(texts);
  for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, size_t{65536}, bytes.size()}) {
    for (bool direct : {true, false}) {
      SCOPED_TRACE(testing::Message() << "pieces of " << piece << (direct ? ", received in place" : ""));
      // Byte by byte, the first frames only: through the 5 MB one it would take long.
      FrameReader reader;
      const std::vector<uint8_t>& fed = piece == 1 ? Stream({texts[0], texts[1], texts[2]}) : bytes;
      const size_t expected = piece == 1 ? 3 : texts.size();
      std::vector<Frame> frames = Read(reader, fed, piece, direct);
      ASSERT_EQ(frames.size(), expected);
      for (size_t k = 0; k < expected; ++k) {
        const bool sub = k % 2 == 1;
        EXPECT_EQ(frames[k].kind, sub ? cef_impl::kFrameSubframeMessage : cef_impl::kFrameProcessMessage);
        EXPECT_EQ(frames[k].browser_id, static_cast<int32_t>(k));
        EXPECT_EQ(frames[k].frame_index, sub ? static_cast<int32_t>(k + 7) : 1);
        EXPECT_EQ(frames[k].message->GetArgumentList()->GetString(0).ToString(), texts[k]);
      }
      EXPECT_EQ(reader.buffered(), 0u);
    }
  }
}

TEST(Channel, AMalformedLengthStopsTheReader) {
  for (uint32_t length : {0u, 4u, cef_impl::kMaxFrameBytes + 1}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> bytes = Stream({"ok"});
    const size_t bad = bytes.size();
    bytes.resize(bad + 16, 0);
    std::memcpy(bytes.data() + bad, &length, 4);
    FrameReader reader;
    reader.Append(bytes.data(), bytes.size());
    Frame f;
    EXPECT_EQ(reader.Next(f), 1);
    EXPECT_EQ(reader.Next(f), -1);
  }
}

TEST(Channel, AnUnwritableMessageLeavesTheOutputAsItWas) {
  std::vector<uint8_t> bytes = {1, 2, 3};
  auto deep = CefProcessMessage::Create("deep");
  CefRefPtr<CefListValue> list = CefListValue::Create();
  for (int k = 0; k < 1100; ++k) {
    CefRefPtr<CefListValue> outer = CefListValue::Create();
    outer->SetList(0, list);
    list = outer;
  }
  deep->GetArgumentList()->SetList(0, list);
  EXPECT_FALSE(EncodeFrame(cef_impl::kFrameProcessMessage, 1, deep, bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(EncodeFrame(cef_impl::kFrameProcessMessage, 1, nullptr, bytes));
  EXPECT_EQ(bytes.size(), 3u);
}

}  // namespace
