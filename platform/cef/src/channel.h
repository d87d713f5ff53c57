// The channel between the browser process and one render process: a stream socket carrying frames of
//   uint32 length (of what follows, little-endian), uint8 kind, int32 browser id, a process message in
//   its wire form.
// Runtime frames use the same message form with their own kinds, so one reader checks everything.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "cef_process_message.h"
#include "standin/cef_message_wire.h"

namespace cef_impl {

enum FrameKind : uint8_t {
  // Both directions: a message of the application.
  kFrameProcessMessage = 1,
  // Browser to renderer.
  kFrameInit = 10,               // [extra info list, uncaught exception stack size]
  kFrameBrowserCreated = 11,     // [is popup, file: documents share one origin]
  kFrameLoad = 12,               // [load id, url, document text, frame index]
  kFrameExecuteJavaScript = 13,  // [code, script url, start line, frame index]
  kFrameBrowserDestroyed = 14,   // []
  kFrameResourceReply = 15,      // [request id, ok, text, error name when not ok]
  kFrameFocus = 16,              // [focused]
  kFrameMouse = 17,              // [MouseAction, x, y, button, event flags, click count, wheel dx, wheel dy]
  // Tests: what the render process holds, answered by a message of the application (kLiveObjectsMessage).
  kFrameLiveObjects = 18,  // []
  // Renderer to browser.
  kFrameConsole = 30,          // [level, message, source, line, written (monotonic ms)]
  kFrameResourceRequest = 31,  // [request id, url]
  kFrameCommitted = 32,        // [load id, url]
  kFrameLoadDone = 33,         // [load id, paint description list]
  kFrameNavigate = 34,         // [url]
  kFrameOpenPopup = 35,        // [url, target name]
  // Frames inside the page, each named by its index in the browser (the main frame is 1).
  kFrameSubframeAttached = 36,   // [frame index, parent index, name, shows the empty document]
  kFrameSubframeDetached = 37,   // [frame index]
  kFrameSubframeNavigate = 38,   // [frame index, url]
  kFrameSubframeCommitted = 39,  // [frame index, load id]
  kFrameSubframeLoadDone = 40,   // [frame index, load id]
  // A message of the application sent from a frame's context; the frame index precedes the message.
  kFrameSubframeMessage = 41,
  kFrameCursor = 42,        // [CSS cursor name of the element under the pointer]
  kFramePopupElement = 43,  // [shown, x, y, width, height (DIP), CSS colour]
};

// What a kFrameMouse frame reports; its button is cef_mouse_button_type_t (0 for moves and wheels).
enum MouseAction : int { kMouseDown = 0, kMouseUp = 1, kMouseMove = 2, kMouseWheel = 3 };
constexpr size_t kMouseFields = 8;

// Frames larger than this are refused in both directions.
constexpr uint32_t kMaxFrameBytes = 64u << 20;
// The most the browser process keeps for one render process that does not read what it is sent.
constexpr size_t kMaxQueuedBytes = 64u << 20;
// A frame begun must be complete within this time on the runtime's clock, else its sender is cut off.
constexpr uint64_t kMaxFrameStallMs = 10000;

struct Frame {
  uint8_t kind = 0;
  int32_t browser_id = 0;
  int32_t frame_index = 1;  // read from the wire for kFrameSubframeMessage only
  CefRefPtr<CefProcessMessage> message;
};

// The bytes of one frame; false when the message cannot be written. |frame_index| is written for
// kFrameSubframeMessage only.
bool EncodeFrame(uint8_t kind, int32_t browser_id, CefRefPtr<CefProcessMessage> message,
                 std::vector<uint8_t>& out, int32_t frame_index = 1);

// One frame to write where the message's large strings and binaries are not copied but referred to in
// place: valid while the message lives unchanged. Its bytes are kept from frame to frame.
struct OutgoingFrame {
  std::vector<uint8_t> bytes;
  std::vector<cef_standin::WireReference> references;
};
// As EncodeFrame, replacing what |out| held.
bool EncodeFrame(uint8_t kind, int32_t browser_id, CefRefPtr<CefProcessMessage> message, OutgoingFrame& out,
                 int32_t frame_index = 1);
// A frame with a message named after its kind, holding |args| (copied).
CefRefPtr<CefProcessMessage> RuntimeMessage(CefRefPtr<CefListValue> args);

// Accumulates received bytes and cuts them into frames. Its buffer is kept from frame to frame, so a
// stream of large messages does not fault in fresh pages for each: up to kKeptBytes always, and one that
// a larger frame needed until kSmallFramesToRelease frames in a row have fitted in kKeptBytes. Once a
// frame's length is known, room for all of it is made at once.
class FrameReader {
 public:
  static constexpr size_t kKeptBytes = 4u << 20;
  static constexpr int kSmallFramesToRelease = 16;

  void Append(const uint8_t* data, size_t size);
  // Room for |size| more bytes, to receive into directly; Commit(n) then adds the |n| received.
  uint8_t* Room(size_t size);
  void Commit(size_t size) { end_ += size; }
  // Bytes of a frame not yet complete.
  size_t buffered() const { return end_ - begin_; }
  // How many bytes to receive next: what the frame begun still lacks, at least |least|, at most |most|.
  size_t Wanted(size_t least, size_t most) const;
  // 1: |frame| filled; 0: more bytes needed; -1: malformed (the stream can no longer be trusted).
  int Next(Frame& frame);

 private:
  void Reserve(size_t size);

  // Left uninitialised: bytes are received into it before they are read.
  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_ = 0;
  size_t begin_ = 0;  // the first byte not yet cut into a frame
  size_t end_ = 0;    // the end of what was received
  int small_frames_ = 0;
};

// Writes all of |bytes| to |fd| (blocking); false when the peer is gone.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes);
// Writes the frame's bytes with its references in place, in one gathered write where it fits.
bool WriteAll(int fd, const OutgoingFrame& frame);

}  // namespace cef_impl
