// Framing of the browser-renderer channel over the process-message wire form.
#include "channel.h"

#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "standin/cef_message_wire.h"

namespace cef_impl {

namespace {

// Writes the frame's head at the end of |out|; returns its size.
size_t PutHead(uint8_t kind, int32_t browser_id, int32_t frame_index, std::vector<uint8_t>& out) {
  uint8_t head[13] = {};
  head[4] = kind;
  std::memcpy(head + 5, &browser_id, 4);
  size_t head_size = 9;
  if (kind == kFrameSubframeMessage) {
    std::memcpy(head + 9, &frame_index, 4);
    head_size = 13;
  }
  out.insert(out.end(), head, head + head_size);
  return head_size;
}

// Fills in the length of the frame that starts at |start| and takes |length| bytes after it.
bool PutLength(std::vector<uint8_t>& out, size_t start, size_t length) {
  if (length > kMaxFrameBytes) return false;
  const uint32_t length32 = static_cast<uint32_t>(length);
  std::memcpy(out.data() + start, &length32, 4);
  return true;
}

}  // namespace

bool EncodeFrame(uint8_t kind, int32_t browser_id, CefRefPtr<CefProcessMessage> message,
                 std::vector<uint8_t>& out, int32_t frame_index) {
  if (!message) return false;
  // The message is written in place after the head, whose length is filled in once it is known.
  const size_t start = out.size();
  PutHead(kind, browser_id, frame_index, out);
  if (!cef_standin::WriteProcessMessage(message, out) || !PutLength(out, start, out.size() - start - 4)) {
    out.resize(start);
    return false;
  }
  return true;
}

bool EncodeFrame(uint8_t kind, int32_t browser_id, CefRefPtr<CefProcessMessage> message, OutgoingFrame& out,
                 int32_t frame_index) {
  out.bytes.clear();
  out.references.clear();
  if (!message) return false;
  PutHead(kind, browser_id, frame_index, out.bytes);
  size_t referred = 0;
  bool written = cef_standin::WriteProcessMessageReferring(message, out.bytes, out.references);
  for (const auto& r : out.references) referred += r.size;
  if (!written || !PutLength(out.bytes, 0, out.bytes.size() - 4 + referred)) {
    out.bytes.clear();
    out.references.clear();
    return false;
  }
  return true;
}

CefRefPtr<CefProcessMessage> RuntimeMessage(CefRefPtr<CefListValue> args) {
  auto m = CefProcessMessage::Create("cef");
  auto list = m->GetArgumentList();
  if (args) {
    for (size_t i = 0; i < args->GetSize(); ++i) list->SetValue(i, args->GetValue(i)->Copy());
  }
  return m;
}

void FrameReader::Append(const uint8_t* data, size_t size) {
  std::memcpy(Room(size), data, size);
  Commit(size);
}

void FrameReader::Reserve(size_t size) {
  if (end_ + size <= capacity_) return;
  const size_t live = end_ - begin_;
  if (begin_ > 0 && live + size <= capacity_) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, live);
  } else {
    // Grown geometrically, or at once to the size of the frame begun.
    size_t capacity = std::max(live + size, capacity_ * 2);
    if (live >= 4) {
      uint32_t length;
      std::memcpy(&length, buffer_.get() + begin_, 4);
      if (length <= kMaxFrameBytes) capacity = std::max(capacity, size_t{length} + 4);
    }
    std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
    if (live > 0) std::memcpy(grown.get(), buffer_.get() + begin_, live);
    buffer_ = std::move(grown);
    capacity_ = capacity;
  }
  end_ = live;
  begin_ = 0;
}

uint8_t* FrameReader::Room(size_t size) {
  Reserve(size);
  return buffer_.get() + end_;
}

size_t FrameReader::Wanted(size_t least, size_t most) const {
  const size_t have = end_ - begin_;
  if (have < 4) return least;
  uint32_t length;
  std::memcpy(&length, buffer_.get() + begin_, 4);
  const size_t missing = size_t{length} + 4 > have ? size_t{length} + 4 - have : 0;
  return std::min(most, std::max(least, missing));
}

int FrameReader::Next(Frame& frame) {
  const uint8_t* data = buffer_.get() + begin_;
  const size_t have = end_ - begin_;
  if (have < 4) return 0;
  uint32_t length;
  std::memcpy(&length, data, 4);
  if (length < 5 || length > kMaxFrameBytes) return -1;
  if (have < 4 + size_t{length}) return 0;
  frame.kind = data[4];
  std::memcpy(&frame.browser_id, data + 5, 4);
  size_t body = 9;
  frame.frame_index = 1;
  if (frame.kind == kFrameSubframeMessage) {
    if (length < 9) return -1;
    std::memcpy(&frame.frame_index, data + 9, 4);
    body += 4;
  }
  frame.message = cef_standin::ReadProcessMessage(data + body, length - (body - 4));
  begin_ += 4 + size_t{length};
  small_frames_ = 4 + size_t{length} > kKeptBytes ? 0 : small_frames_ + 1;
  if (begin_ == end_) {
    begin_ = end_ = 0;
    if (capacity_ > kKeptBytes && small_frames_ >= kSmallFramesToRelease) {
      buffer_.reset();
      capacity_ = 0;
    }
  }
  return frame.message ? 1 : -1;
}

bool WriteAll(int fd, const OutgoingFrame& frame) {
  // The pieces in order: bytes up to each reference, the referred run, and the bytes after the last.
  std::vector<iovec> pieces;
  pieces.reserve(2 * frame.references.size() + 1);
  size_t at = 0;
  auto add = [&pieces](const void* data, size_t size) {
    if (size > 0) pieces.push_back({const_cast<void*>(data), size});
  };
  for (const auto& r : frame.references) {
    add(frame.bytes.data() + at, r.offset - at);
    add(r.data, r.size);
    at = r.offset;
  }
  add(frame.bytes.data() + at, frame.bytes.size() - at);
  size_t next = 0;
  while (next < pieces.size()) {
    msghdr m{};
    m.msg_iov = pieces.data() + next;
    m.msg_iovlen = std::min<size_t>(pieces.size() - next, IOV_MAX);
    ssize_t n = sendmsg(fd, &m, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A socket with a send time-out hands back what it took so far, or nothing: wait until it takes more.
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    if (n <= 0) return false;
    // Past the pieces written whole, into the one written in part.
    auto done = static_cast<size_t>(n);
    while (next < pieces.size() && done >= pieces[next].iov_len) done -= pieces[next++].iov_len;
    if (next < pieces.size()) {
      pieces[next].iov_base = static_cast<uint8_t*>(pieces[next].iov_base) + done;
      pieces[next].iov_len -= done;
    }
  }
  return true;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace cef_impl
