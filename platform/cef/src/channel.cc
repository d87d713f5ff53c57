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
  std::vector<uint8_t> body;
  if (kind == kFrameSubframeMessage) {
    body.resize(4);
    std::memcpy(body.data(), &frame_index, 4);
  }
  if (!message || !cef_standin::WriteProcessMessage(message, body)) return false;
  uint64_t length = body.size() + 5;
  if (length > kMaxFrameBytes) return false;
  uint8_t head[9];
  uint32_t len32 = static_cast<uint32_t>(length);
  std::memcpy(head, &len32, 4);
  head[4] = kind;
  std::memcpy(head + 5, &browser_id, 4);
  out.insert(out.end(), head, head + 9);
  out.insert(out.end(), body.begin(), body.end());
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

int FrameReader::Next(Frame& frame) {
  if (buffer_.size() < 4) return 0;
  uint32_t length;
  std::memcpy(&length, buffer_.data(), 4);
  if (length < 5 || length > kMaxFrameBytes) return -1;
  if (buffer_.size() < 4 + size_t{length}) return 0;
  frame.kind = buffer_[4];
  std::memcpy(&frame.browser_id, buffer_.data() + 5, 4);
  size_t body = 9;
  frame.frame_index = 1;
  if (frame.kind == kFrameSubframeMessage) {
    if (length < 9) return -1;
    std::memcpy(&frame.frame_index, buffer_.data() + 9, 4);
    body += 4;
  }
  frame.message = cef_standin::ReadProcessMessage(buffer_.data() + body, length - (body - 4));
  buffer_.erase(buffer_.begin(), buffer_.begin() + 4 + length);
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
