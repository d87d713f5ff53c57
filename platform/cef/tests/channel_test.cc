// The channel's framing: frames come out whole and in order however the bytes arrive, and the reader's
// kept buffer never hands back stale bytes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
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

// A frame written with its large strings and binaries referred to in place carries the same bytes as one
// with them copied, also when the socket takes it in many partial writes (a small buffer with a send
// time-out, read slowly).
TEST(Channel, LargeValuesWrittenInPlaceGiveTheSameBytes) {
  const size_t big = cef_standin::kWireReferenceBytes;
  auto m = CefProcessMessage::Create("large");
  CefRefPtr<CefListValue> args = m->GetArgumentList();
  args->SetString(0, std::string(big - 1, 'a'));
  args->SetString(1, std::string(big, 'b'));
  args->SetString(2, std::string(3u << 20, 'c'));
  std::vector<uint8_t> blob(big + 5);
  for (size_t k = 0; k < blob.size(); ++k) blob[k] = static_cast<uint8_t>(k * 7);
  args->SetBinary(3, CefBinaryValue::Create(blob.data(), blob.size()));
  CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
  d->SetString(std::string(big, 'k'), std::string(big * 2, 'v'));
  d->SetInt("n", 5);
  args->SetDictionary(4, d);
  args->SetString(5, "");
  for (uint8_t kind : {cef_impl::kFrameProcessMessage, cef_impl::kFrameSubframeMessage}) {
    SCOPED_TRACE(static_cast<int>(kind));
    std::vector<uint8_t> copied;
    ASSERT_TRUE(EncodeFrame(kind, 3, m, copied, 9));
    cef_impl::OutgoingFrame frame;
    ASSERT_TRUE(EncodeFrame(kind, 3, m, frame, 9));
    EXPECT_EQ(frame.references.size(), 5u);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const int small = 4096;
    const timeval timeout{0, 1000};
    ASSERT_EQ(setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    ASSERT_EQ(setsockopt(fds[0], SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout), 0);
    std::vector<uint8_t> received;
    std::thread reader([&] {
      // Pauses now and then for longer than the send time-out, so that writes stop part way.
      uint8_t chunk[1000];
      ssize_t n;
      while ((n = read(fds[1], chunk, sizeof chunk)) > 0) {
        received.insert(received.end(), chunk, chunk + n);
        if (received.size() % (16u << 10) < sizeof chunk) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      }
    });
    EXPECT_TRUE(cef_impl::WriteAll(fds[0], frame));
    close(fds[0]);
    reader.join();
    close(fds[1]);
    EXPECT_TRUE(received == copied) << received.size() << " bytes received, " << copied.size() << " expected";
  }
}

// Once a frame's length is known, the reader asks for the rest of it in pieces as large as allowed.
TEST(Channel, TheReaderAsksForTheRestOfTheFrameBegun) {
  const std::vector<uint8_t> bytes = Stream({std::string(5u << 20, 'w')});
  FrameReader reader;
  EXPECT_EQ(reader.Wanted(100, 1000), 100u);
  reader.Append(bytes.data(), 10);
  EXPECT_EQ(reader.Wanted(100, 1000), 1000u);
  reader.Append(bytes.data() + 10, bytes.size() - 60);
  EXPECT_EQ(reader.Wanted(10, 1000), 50u);
  reader.Append(bytes.data() + bytes.size() - 50, 50);
  Frame f;
  ASSERT_EQ(reader.Next(f), 1);
  EXPECT_EQ(f.message->GetArgumentList()->GetString(0).ToString(), std::string(5u << 20, 'w'));
  EXPECT_EQ(reader.Wanted(100, 1000), 100u);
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
