// The off-screen renderer: texture uploads clipped to the paint buffers, the anchored quad, cloaking
// cut-outs and hit tests read from the presented frame.
#include "win/opengl_renderer.h"

#include <GL/gl.h>
#include <windows.h>
#include <wingdi.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "norvik/exception.h"

#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif
#ifndef GL_READ_FRAMEBUFFER
#define GL_READ_FRAMEBUFFER 0x8CA8
#define GL_COLOR_ATTACHMENT0 0x8CE0
#define GL_FRAMEBUFFER_COMPLETE 0x8CD5
#endif
#ifndef GL_UNSIGNED_INT_8_8_8_8_REV
#define GL_UNSIGNED_INT_8_8_8_8_REV 0x8367
#endif

namespace kst::cef {
namespace {

constexpr double kTolerance = 1e-4;
constexpr size_t kMaxDamageRects = 8;

int Truncate(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::clamp(value, -2147483648.0, 2147483647.0));
}

// A rectangle cut to {0, 0, width, height}; empty when nothing of it lies inside.
CefRect Clip(const CefRect& r, int width, int height) {
  // The edges are summed in 64 bits because x + width can exceed an int. A rectangle at x -5 with
  // width 20 in a 100 wide buffer keeps 0 to 15, so its width becomes 15.
  int64_t left = std::max<int64_t>(r.x, 0), top = std::max<int64_t>(r.y, 0);
  int64_t right = std::min<int64_t>(int64_t{r.x} + r.width, width);
  int64_t bottom = std::min<int64_t>(int64_t{r.y} + r.height, height);
  if (right <= left || bottom <= top) return CefRect();
  return CefRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                 static_cast<int>(bottom - top));
}

// `box` cut to `clip`; false when nothing of it is left.
bool Intersect(const CefRect& clip, CefRect* box) {
  // Here y counts upward from the window's bottom, so the top edge is the larger one. The box is
  // written only on success; on false it keeps its old value.
  const int64_t left = std::max<int64_t>(box->x, clip.x), bottom = std::max<int64_t>(box->y, clip.y);
  const int64_t right = std::min<int64_t>(int64_t{box->x} + box->width, int64_t{clip.x} + clip.width);
  const int64_t top = std::min<int64_t>(int64_t{box->y} + box->height, int64_t{clip.y} + clip.height);
  if (right <= left || top <= bottom) return false;
  *box = CefRect(static_cast<int>(left), static_cast<int>(bottom), static_cast<int>(right - left),
                 static_cast<int>(top - bottom));
  return true;
}

// Lets an upload read a sub-rectangle straight from a larger buffer. For a rectangle at (10, 20)
// in rows of 800 pixels, reading starts at pixel 20 * 800 + 10 = 16010 and steps 800 pixels per
// row.
void SetUnpack(int rowLength, int skipPixels, int skipRows) {
  glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, skipPixels);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, skipRows);
}

void DisableSwapWait() {
  const auto* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  // glGetString answers null when no context is current, and a string stream must not be built
  // from that.
  if (!all) return;
  std::istringstream words(all);
  for (std::string word; words >> word;) {
    if (word != "WGL_EXT_swap_control") continue;
    using SwapInterval = BOOL(WINAPI*)(int);
    auto setInterval =
        reinterpret_cast<SwapInterval>(reinterpret_cast<void (*)()>(wglGetProcAddress("wglSwapIntervalEXT")));
    wglGetProcAddress("wglGetSwapIntervalEXT");
    if (setInterval) setInterval(0);
    return;
  }
}

bool HasExtension(const char* name) {
  const auto* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (!all) return false;
  std::istringstream words(all);
  for (std::string word; words >> word;) {
    // Whole words are compared, because a plain substring search would also match a longer
    // extension name that starts with this one.
    if (word == name) return true;
  }
  return false;
}

template <class F>
F Proc(const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(wglGetProcAddress(name)));
}

}  // namespace

struct OpenGlRenderer::FramebufferCalls {
  void(APIENTRY* generate)(GLsizei, GLuint*);
  void(APIENTRY* destroy)(GLsizei, const GLuint*);
  void(APIENTRY* bind)(GLenum, GLuint);
  void(APIENTRY* attachTexture)(GLenum, GLenum, GLenum, GLuint, GLint);
  GLenum(APIENTRY* status)(GLenum);
  void(APIENTRY* blit)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum);

  // The calls of the current context, or null when its driver has no framebuffer objects.
  static std::unique_ptr<FramebufferCalls> Load() {
    if (!HasExtension("GL_ARB_framebuffer_object")) return nullptr;
    auto f = std::make_unique<FramebufferCalls>();
    f->generate = Proc<decltype(f->generate)>("glGenFramebuffers");
    f->destroy = Proc<decltype(f->destroy)>("glDeleteFramebuffers");
    f->bind = Proc<decltype(f->bind)>("glBindFramebuffer");
    f->attachTexture = Proc<decltype(f->attachTexture)>("glFramebufferTexture2D");
    f->status = Proc<decltype(f->status)>("glCheckFramebufferStatus");
    f->blit = Proc<decltype(f->blit)>("glBlitFramebuffer");
    // A table with a gap is refused as a whole, so the users of the table test one pointer and not
    // six.
    if (!f->generate || !f->destroy || !f->bind || !f->attachTexture || !f->status || !f->blit)
      return nullptr;
    return f;
  }
};

OpenGlRenderer::OpenGlRenderer(bool transparent) : OSRendererBase(transparent) {}

OpenGlRenderer::~OpenGlRenderer() { Cleanup(); }

void OpenGlRenderer::Initialize() {
  if (initialized_) return;
  glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
  glClearColor(0.0f, 0.0f, 0.0f, IsTransparent() ? 0.0f : 1.0f);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  GLuint name = 0;
  glGenTextures(1, &name);
  norvik::require(name != 0);
  texture_ = name;
  glBindTexture(GL_TEXTURE_2D, texture_);
  // The default minifying filter expects mipmaps. Only level 0 is ever uploaded, so with the
  // default the texture would be incomplete and would not be drawn.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  DisableSwapWait();
  initialized_ = true;
  // Nothing is known about the back buffer at this point, so the next Render draws the whole
  // frame.
  frameKnown_ = false;
}

void OpenGlRenderer::Cleanup() {
  // The framebuffer object goes before the texture attached to it, and before the function table
  // that is needed to delete it.
  if (readFramebuffer_ != 0 && framebufferCalls_) {
    GLuint name = readFramebuffer_;
    framebufferCalls_->destroy(1, &name);
  }
  readFramebuffer_ = 0;
  framebufferCalls_.reset();
  // Entry points belong to the context they were asked from, so after another Initialize they are
  // looked up again.
  framebufferCallsLoaded_ = false;
  if (texture_ != 0) {
    GLuint name = texture_;
    glDeleteTextures(1, &name);
  }
  initialized_ = false;
  texture_ = 0;
  frameKnown_ = false;
  // An empty view differs in size from any buffer that OnPaint accepts, so the next view paint
  // uploads in full and gives the new texture its storage.
  viewRect_ = norvik::Rect<double>();
  popupRect_ = CefRect();
  requestedPopupRect_ = CefRect();
}

void OpenGlRenderer::OnPaint(int elementType, const std::vector<CefRect>& dirtyRects, const void* pixels,
                             const norvik::Size<double>& size, double scale) {
  // Counted even when the buffer is then rejected; HitTest compares this number to know that its
  // cached answer may be stale.
  ++paintCount_;
  Initialize();
  if (!pixels) return;
  const int w = Truncate(size.width), h = Truncate(size.height);
  if (w <= 0 || h <= 0) return;
  if (IsTransparent()) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture_);
  if (elementType == PET_VIEW) {
    // glTexSubImage2D can only write into storage that exists with the right size, so the first
    // paint and each resize go through glTexImage2D, whatever the dirty rectangles say.
    const bool full = !hasContent_ || !viewRect_.size.IsEqual(norvik::Size<double>(w, h), kTolerance);
    viewRect_ = norvik::Rect<double>(0, 0, w, h);
    scale_ = scale;
    hasContent_ = true;
    if (full) {
      SetUnpack(w, 0, 0);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
      damageAll_ = true;
    } else {
      for (const CefRect& dirty : dirtyRects) {
        // Clipping keeps both the read inside the paint buffer and the write inside the texture;
        // one texel outside would make OpenGL reject the whole upload.
        const CefRect r = Clip(dirty, w, h);
        if (r.IsEmpty()) continue;
        SetUnpack(w, r.x, r.y);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.x, r.y, r.width, r.height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                        pixels);
        AddDamage(r);
      }
    }
  } else if (elementType == PET_POPUP && !popupRect_.IsEmpty() && hasContent_) {
    // The popup buffer has its own row length; only what lies inside the view's texture is written.
    const int viewW = Truncate(viewRect_.size.width), viewH = Truncate(viewRect_.size.height);
    // The part hanging off the left or top is skipped in the popup's buffer. A popup at x -10, 100
    // wide with a 100 wide buffer over a 500 wide view, skips 10 pixels and writes min(90, 90,
    // 500) = 90 columns from x 0.
    const int skipX = popupRect_.x < 0 ? -popupRect_.x : 0, skipY = popupRect_.y < 0 ? -popupRect_.y : 0;
    const int x = std::max(popupRect_.x, 0), y = std::max(popupRect_.y, 0);
    const int width = std::min({w - skipX, popupRect_.width - skipX, viewW - x});
    const int height = std::min({h - skipY, popupRect_.height - skipY, viewH - y});
    if (width > 0 && height > 0) {
      SetUnpack(w, skipX, skipY);
      glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
      AddDamage(CefRect(x, y, width, height));
    }
  }
  // Unpack settings belong to the context and outlive this call, so they return to their defaults;
  // otherwise the next upload would inherit this one's stride and offsets.
  SetUnpack(0, 0, 0);
  glDisable(GL_TEXTURE_2D);
  if (IsTransparent()) glDisable(GL_BLEND);
}

void OpenGlRenderer::SetFramePreserved(bool preserved) {
  framePreserved_ = preserved;
  // Whatever was known was judged under the previous setting, so one full frame must be drawn
  // before damage alone can be enough.
  frameKnown_ = false;
}

void OpenGlRenderer::AddDamage(const CefRect& r) {
  // A full redraw is already due, so single rectangles add nothing; Render resets both the flag
  // and the list.
  if (damageAll_) return;
  // Past a handful of rectangles one more scissored pass costs more than drawing a little extra.
  if (damage_.size() >= kMaxDamageRects) {
    // From the ninth rectangle on, the last entry grows to the bounding box of itself and the new
    // one. (0, 0, 10, 10) joined with (30, 5, 10, 10) becomes (0, 0, 40, 15), so no damage is
    // lost.
    CefRect& last = damage_.back();
    const int left = std::min(last.x, r.x), top = std::min(last.y, r.y);
    const int right = std::max(last.x + last.width, r.x + r.width);
    const int bottom = std::max(last.y + last.height, r.y + r.height);
    last = CefRect(left, top, right - left, bottom - top);
    return;
  }
  damage_.push_back(r);
}

bool OpenGlRenderer::CanDrawDamageOnly(const norvik::Size<double>& target, bool anchor,
                                       const std::vector<norvik::Rect<double>>& cloaks,
                                       bool cloakDebug) const {
  // Only the anchored frame maps texture pixels one to one onto window pixels.
  return framePreserved_ && frameKnown_ && !damageAll_ && hasContent_ && anchor && presentedAnchor_ &&
         target == presentedTarget_ && viewRect_.size == frameView_ && scale_ == frameScale_ &&
         cloakDebug == frameCloakDebug_ && cloaks == frameCloaks_;
}

void OpenGlRenderer::Render(const norvik::Size<double>& target, bool anchor,
                            const std::vector<norvik::Rect<double>>& cloaks, bool cloakDebug) {
  // Must be decided before the presented values below are overwritten, since it compares the new
  // target and placement with those of the previous frame.
  const bool damageOnly = CanDrawDamageOnly(target, anchor, cloaks, cloakDebug);
  ++frameCount_;
  presentedTarget_ = target;
  presentedAnchor_ = anchor;
  if (!damageOnly) {
    DrawFrame(target, anchor, cloaks, cloakDebug, nullptr);
  } else {
    // Texture pixel (x, y) lands on window pixel (target width - view width + x, target height - 1 - y)
    // counted from the bottom-left.
    const int targetW = Truncate(target.width), targetH = Truncate(target.height);
    // The view sits against the right edge: 800 pixels in a 1000 wide target start at 200. Damage
    // at y 10 with height 20 in a 600 high target has its lower edge at 600 - 30 = 570.
    const int offsetX = targetW - Truncate(viewRect_.size.width);
    const bool copy = EnsureReadFramebuffer();
    for (const CefRect& r : damage_) {
      if (copy) {
        const CefRect box =
            Clip(CefRect(offsetX + r.x, targetH - (r.y + r.height), r.width, r.height), targetW, targetH);
        if (box.IsEmpty()) continue;
        framebufferCalls_->bind(GL_READ_FRAMEBUFFER, readFramebuffer_);
        // Rows run top-down in the texture and bottom-up in the window.
        framebufferCalls_->blit(r.x, r.y, r.x + r.width, r.y + r.height, offsetX + r.x, targetH - r.y,
                                offsetX + r.x + r.width, targetH - r.y - r.height, GL_COLOR_BUFFER_BIT,
                                GL_NEAREST);
        // Back to the window's own buffers, because HitTest later reads GL_FRONT, which a
        // framebuffer object does not have.
        framebufferCalls_->bind(GL_READ_FRAMEBUFFER, 0);
        if (!cloaks.empty()) {
          // The copy has just painted over any cut-out it touches, so those are cleared again
          // inside the box. The scissor test is on for this step alone, since it would also clip
          // the next rectangle's copy.
          glEnable(GL_SCISSOR_TEST);
          ClearCloaks(target, anchor, cloaks, cloakDebug, &box);
          glDisable(GL_SCISSOR_TEST);
        }
      } else {
        // One pixel more on each side keeps the edges of a placement that rounding moved.
        const CefRect box =
            Clip(CefRect(offsetX + r.x - 1, targetH - (r.y + r.height) - 1, r.width + 2, r.height + 2),
                 targetW, targetH);
        if (!box.IsEmpty()) DrawFrame(target, anchor, cloaks, cloakDebug, &box);
      }
    }
  }
  // The frame now matches the texture, so damage starts afresh and the parameters are kept for the
  // next comparison. Without a preserved back buffer frameKnown_ stays false and every Render
  // takes the full path.
  damage_.clear();
  damageAll_ = false;
  frameKnown_ = framePreserved_;
  frameView_ = viewRect_.size;
  frameScale_ = scale_;
  frameCloaks_ = cloaks;
  frameCloakDebug_ = cloakDebug;
}

// Loading is tried once. Every failure after it leaves the function table null with the loaded
// flag set, so later calls return false at once and Render falls back to the clipped quad until
// Cleanup resets the flag.
bool OpenGlRenderer::EnsureReadFramebuffer() {
  if (readFramebuffer_ != 0) return true;
  if (!framebufferCallsLoaded_) {
    framebufferCalls_ = FramebufferCalls::Load();
    framebufferCallsLoaded_ = true;
  }
  if (!framebufferCalls_ || texture_ == 0) return false;
  FramebufferCalls& f = *framebufferCalls_;
  GLuint name = 0;
  f.generate(1, &name);
  if (name == 0) {
    framebufferCalls_.reset();
    return false;
  }
  f.bind(GL_READ_FRAMEBUFFER, name);
  f.attachTexture(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
  // A driver may offer framebuffer objects and still refuse this texture as an attachment, and
  // reading from an incomplete one is an error.
  const bool complete = f.status(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  f.bind(GL_READ_FRAMEBUFFER, 0);
  if (!complete) {
    f.destroy(1, &name);
    framebufferCalls_.reset();  // the quad draws the damage from now on
    return false;
  }
  readFramebuffer_ = name;
  return true;
}

void OpenGlRenderer::DrawFrame(const norvik::Size<double>& target, bool anchor,
                               const std::vector<norvik::Rect<double>>& cloaks, bool cloakDebug,
                               const CefRect* clip) {
  if (clip) {
    // The scissor box limits glClear as well as the quad, so pixels outside the damaged part keep
    // the previous frame.
    glEnable(GL_SCISSOR_TEST);
    glScissor(clip->x, clip->y, clip->width, clip->height);
  }
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // With no content or an empty size the target is left in the clear colour; this also keeps the
  // anchor arithmetic below from dividing by zero.
  if (!hasContent_ || viewRect_.size.width <= kTolerance || viewRect_.size.height <= kTolerance ||
      target.width <= kTolerance || target.height <= kTolerance) {
    if (clip) glDisable(GL_SCISSOR_TEST);
    return;
  }
  glMatrixMode(GL_MODELVIEW);
  // With both matrices at identity the quad's corners are given directly in the -1 to 1 range that
  // spans the viewport.
  glLoadIdentity();
  glViewport(0, 0, Truncate(target.width), Truncate(target.height));
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();

  float left = -1.0f, bottom = -1.0f;
  if (anchor) {
    // An 800 wide view in a 1000 wide target gives 1 - 2 * 0.8 = -0.6, which is window pixel 200,
    // the same offset that Render uses for damage. A view larger than the target goes below -1 and
    // is cut at the left and bottom.
    left = static_cast<float>(1.0 - 2.0 * (viewRect_.size.width / target.width));
    bottom = static_cast<float>(1.0 - 2.0 * (viewRect_.size.height / target.height));
  }
  // Texture coordinates, then position: the texture's first row at the top.
  const GLfloat quad[] = {0, 1, left, bottom, 0, 1, 1, 1.0f, bottom, 0,
                          1, 0, 1.0f, 1.0f,   0, 0, 0, left, 1.0f,   0};
  if (IsTransparent()) {
    glEnable(GL_BLEND);
    // These factors suit colours already multiplied by their alpha: the source is added as it is
    // and only the background is weakened.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture_);
  // Each vertex is five floats, two for the texture and three for the position. The call also
  // switches both client arrays on, which is why they are switched off after the draw.
  glInterleavedArrays(GL_T2F_V3F, 0, quad);
  glDrawArrays(GL_QUADS, 0, 4);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  if (!cloaks.empty()) {
    glEnable(GL_SCISSOR_TEST);
    ClearCloaks(target, anchor, cloaks, cloakDebug, clip);
  }
  if (clip || !cloaks.empty()) glDisable(GL_SCISSOR_TEST);
  glDisable(GL_TEXTURE_2D);
  if (IsTransparent()) glDisable(GL_BLEND);
}

// The scissor test must already be on, or every glClear here would wipe the whole target instead
// of one cut-out.
void OpenGlRenderer::ClearCloaks(const norvik::Size<double>& target, bool anchor,
                                 const std::vector<norvik::Rect<double>>& cloaks, bool cloakDebug,
                                 const CefRect* clip) {
  GLfloat saved[4] = {0, 0, 0, 0};
  // glClear paints with the context's clear colour, which debug mode turns red. The old value is
  // put back at the end because DrawFrame clears with it and only Initialize sets it.
  glGetFloatv(GL_COLOR_CLEAR_VALUE, saved);
  if (cloakDebug) glClearColor(1, 0, 0, 1);
  // The cut-outs follow the frame where it was drawn: against the target's top-right corner.
  const int viewH = Truncate(viewRect_.size.height);
  const int offsetX = anchor ? Truncate(target.width) - Truncate(viewRect_.size.width) : 0;
  const int offsetY = anchor ? Truncate(target.height) - viewH : 0;
  for (const auto& cloak : cloaks) {
    const int x = Truncate(cloak.origin.x * scale_), y = Truncate(cloak.origin.y * scale_);
    const int width = Truncate(cloak.size.width * scale_), height = Truncate(cloak.size.height * scale_);
    if (width <= 0 || height <= 0) continue;
    // Cloaks count from the view's top and the scissor from the window's bottom. At scale 2 a
    // cloak at y 20 with height 40 covers rows 40 to 120; in a 600 high view anchored in a 700
    // high target its lower edge is 100 + 600 - 40 - 80 = 580.
    CefRect box(offsetX + x, offsetY + viewH - y - height, width, height);
    // OpenGL holds one scissor box at a time, so the clip has to be folded into the cut-out's own
    // box.
    if (clip && !Intersect(*clip, &box)) continue;
    glScissor(box.x, box.y, box.width, box.height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  if (cloakDebug) glClearColor(saved[0], saved[1], saved[2], saved[3]);
}

bool OpenGlRenderer::PresentedPixel(const norvik::Point<double>& point, int* x, int* y) const {
  const int viewW = Truncate(viewRect_.size.width), viewH = Truncate(viewRect_.size.height);
  int targetW = Truncate(presentedTarget_.width), targetH = Truncate(presentedTarget_.height);
  // Before the first Render there is no presented size, so the view itself stands in and pixels
  // map one to one.
  if (frameCount_ == 0) targetW = viewW, targetH = viewH;
  if (targetW <= 0 || targetH <= 0) return false;
  int column = Truncate(point.x), row = Truncate(point.y);  // from the top
  if (presentedAnchor_ || frameCount_ == 0) {
    // The anchored view is shifted right by the spare width: column 10 of an 800 wide view in a
    // 1000 wide target is window column 210. Rows need no shift, as both tops coincide.
    column += targetW - viewW;
  } else {
    // A stretched frame scales the point instead: 10 * 1000 / 800 = 12.5, which is column 12.
    column = Truncate(point.x * targetW / viewW);
    row = Truncate(point.y * targetH / viewH);
  }
  // An anchored view wider than its target loses its left part: with 800 in 600, column 100
  // becomes -100 and was never on screen.
  if (column < 0 || column >= targetW || row < 0 || row >= targetH) return false;
  *x = column;
  *y = targetH - 1 - row;
  return true;
}

bool OpenGlRenderer::HitTest(const norvik::Point<double>& point) {
  // Without content there is no pixel to judge by, so the whole panel counts as hit.
  if (!hasContent_) return true;
  if (!initialized_) return false;
  if (!viewRect_.Contains(point)) return false;
  HitCache& c = hitCache_;
  // A read from the framebuffer stalls until the drawing is done, so a repeated question is
  // answered from the cache. Both counters must match, as a new paint or a new frame can change
  // the pixel under a still pointer.
  if (c.valid && std::fabs(c.x - point.x) <= kTolerance && std::fabs(c.y - point.y) <= kTolerance &&
      c.paintCount == paintCount_ && c.frameCount == frameCount_) {
    return c.answer;
  }
  bool answer = false;
  int x = 0, y = 0;
  if (PresentedPixel(point, &x, &y)) {
    GLint previousRead = 0;
    glGetIntegerv(GL_READ_BUFFER, &previousRead);
    GLint previousPack = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &previousPack);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The front buffer holds what the user sees, while the back buffer may be undefined after a
    // swap. The read buffer and pack alignment are restored because they are state of the shared
    // context.
    glReadBuffer(GL_FRONT);
    unsigned char pixel[4] = {0, 0, 0, 0};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glReadBuffer(static_cast<GLenum>(previousRead));
    glPixelStorei(GL_PACK_ALIGNMENT, previousPack);
    answer = pixel[3] != 0;
  }
  c = HitCache{point.x, point.y, paintCount_, frameCount_, true, answer};
  return answer;
}

void OpenGlRenderer::SetPopupRect(const CefRect& r) {
  // An empty rectangle is ignored and the previous place stays; ClearPopup is the way to drop it.
  if (r.width <= 0 || r.height <= 0) return;
  requestedPopupRect_ = r;
  norvik::Rect<double> fitted(r.x, r.y, r.width, r.height);
  norvik::Rect<double> inside = fitted;
  // In an 800 x 600 view a popup of 200 x 100 at (700, 550) overlaps by 100 x 50, so it moves to x
  // 700 + 100 - 200 = 600 and y 550 + 50 - 100 = 500.
  inside.Intersect(viewRect_);
  if (!inside.IsEqual(fitted, kTolerance)) {
    // Moved up and left by its overflow, then kept inside the view.
    fitted.origin.x += inside.size.width - fitted.size.width;
    fitted.origin.y += inside.size.height - fitted.size.height;
    fitted.origin = viewRect_.Clamp(fitted.origin);
  }
  popupRect_ = CefRect(Truncate(fitted.origin.x), Truncate(fitted.origin.y), Truncate(fitted.size.width),
                       Truncate(fitted.size.height));
}

void OpenGlRenderer::ClearPopup() {
  // With an empty rectangle OnPaint skips popup buffers, so one that arrives late cannot be
  // written over the view.
  popupRect_ = CefRect();
  requestedPopupRect_ = CefRect();
}

void OpenGlRenderer::OnPopupShow(bool show) {
  // Showing needs no action here, as the popup is drawn once SetPopupRect has given it a place.
  if (!show) ClearPopup();
}

// The texture and its storage stay. The flag alone makes Render show just the clear colour and the
// next view paint upload in full.
void OpenGlRenderer::ClearContent() { hasContent_ = false; }

}  // namespace kst::cef
