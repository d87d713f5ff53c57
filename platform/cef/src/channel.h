// The channel between the browser process and one render process: a stream socket carrying frames of
//   uint32 length (of what follows, little-endian), uint8 kind, int32 browser id, a process message in
//   its wire form.
// Runtime frames use the same message form with their own kinds, so one reader checks everything.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "cef_process_message.h"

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
  // The render process's main thread came round its loop (at most once every kRendererTurnMs): a script
  // that does not return holds back every later one.
  kFrameTurn = 44,  // []
};

// What a kFrameMouse frame reports; its button is cef_mouse_button_type_t (0 for moves and wheels).
enum MouseAction : int { kMouseDown = 0, kMouseUp = 1, kMouseMove = 2, kMouseWheel = 3 };
constexpr size_t kMouseFields = 8;

// Frames larger than this are refused in both directions.
constexpr uint32_t kMaxFrameBytes = 64u << 20;
// The most the browser process keeps for one render process that does not read what it is sent.
constexpr size_t kMaxQueuedBytes = 64u << 20;
// How often a render process reports the turns of its loop.
constexpr int64_t kRendererTurnMs = 500;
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
// A frame with a message named after its kind, holding |args| (copied).
CefRefPtr<CefProcessMessage> RuntimeMessage(CefRefPtr<CefListValue> args);

// Accumulates received bytes and cuts them into frames. Its buffer is kept from frame to frame (up to
// kKeptBytes once drained), so a stream of large messages does not fault in fresh pages for each.
class FrameReader {
 public:
  static constexpr size_t kKeptBytes = 4u << 20;

  void Append(const uint8_t* data, size_t size);
  // Room for |size| more bytes, to receive into directly; Commit(n) then adds the |n| received.
  uint8_t* Room(size_t size);
  void Commit(size_t size) { end_ += size; }
  // Bytes of a frame not yet complete.
  size_t buffered() const { return end_ - begin_; }
  // 1: |frame| filled; 0: more bytes needed; -1: malformed (the stream can no longer be trusted).
  int Next(Frame& frame);

 private:
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0;  // the first byte not yet cut into a frame
  size_t end_ = 0;    // the end of what was received
};

// Writes all of |bytes| to |fd| (blocking); false when the peer is gone.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes);

}  // namespace cef_impl
