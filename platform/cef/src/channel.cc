// Framing of the browser-renderer channel over the process-message wire form.
#include "channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "standin/cef_message_wire.h"

namespace cef_impl {

bool EncodeFrame(uint8_t kind, int32_t browser_id, CefRefPtr<CefProcessMessage> message,
                 std::vector<uint8_t>& out, int32_t frame_index) {
  if (!message) return false;
  // The message is written in place after the head, whose length is filled in once it is known.
  const size_t start = out.size();
  uint8_t head[13] = {};
  head[4] = kind;
  std::memcpy(head + 5, &browser_id, 4);
  size_t head_size = 9;
  if (kind == kFrameSubframeMessage) {
    std::memcpy(head + 9, &frame_index, 4);
    head_size = 13;
  }
  out.insert(out.end(), head, head + head_size);
  if (!cef_standin::WriteProcessMessage(message, out) || out.size() - start - 4 > kMaxFrameBytes) {
    out.resize(start);
    return false;
  }
  const uint32_t length = static_cast<uint32_t>(out.size() - start - 4);
  std::memcpy(out.data() + start, &length, 4);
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

uint8_t* FrameReader::Room(size_t size) {
  if (end_ + size > buffer_.size() && begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // The vector grows its capacity geometrically; only the bytes asked for are filled.
  if (end_ + size > buffer_.size()) buffer_.resize(end_ + size);
  return buffer_.data() + end_;
}

int FrameReader::Next(Frame& frame) {
  const uint8_t* data = buffer_.data() + begin_;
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
  if (begin_ == end_) {
    begin_ = end_ = 0;
    if (buffer_.size() > kKeptBytes) std::vector<uint8_t>().swap(buffer_);
  }
  return frame.message ? 1 : -1;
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
