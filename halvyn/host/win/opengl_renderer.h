// kst::cef::OpenGlRenderer: an off-screen panel's paint buffers kept in one OpenGL texture and drawn
// into the panel window with fixed-function OpenGL 1.1. Main thread only; every call expects the
// owning view's WGL context to be current.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "internal/cef_types_wrappers.h"
#include "norvik/geometry.h"

namespace kst::cef {

class OSRendererBase {
 public:
  explicit OSRendererBase(bool transparent) : transparent_(transparent) {}
  virtual ~OSRendererBase() = default;
  OSRendererBase(const OSRendererBase&) = delete;
  OSRendererBase& operator=(const OSRendererBase&) = delete;

  // Whether the presented frame is content (not fully transparent) at a point in view pixels.
  virtual bool HitTest(const norvik::Point<double>& point) = 0;
  // A paint buffer of the engine (BGRA rows, `size` pixels, tightly packed) with its dirty rectangles.
  virtual void OnPaint(int elementType, const std::vector<CefRect>& dirtyRects, const void* pixels,
                       const norvik::Size<double>& size, double scale) = 0;
  virtual CefRect GetPopupRect() const = 0;
  virtual CefRect GetRequestedPopupRect() const = 0;
  virtual void ClearPopup() = 0;
  virtual void OnPopupShow(bool show) = 0;
  virtual void ClearContent() {}

  bool IsTransparent() const { return transparent_; }

 private:
  const bool transparent_;
};

class OpenGlRenderer : public OSRendererBase {
 public:
  explicit OpenGlRenderer(bool transparent);
  ~OpenGlRenderer() override;

  // Sets the context's state and makes the texture; a texture name of 0 is a require failure.
  void Initialize();
  // Deletes the texture; the renderer can be initialised again.
  void Cleanup();

  bool HitTest(const norvik::Point<double>& point) override;
  void OnPaint(int elementType, const std::vector<CefRect>& dirtyRects, const void* pixels,
               const norvik::Size<double>& size, double scale) override;
  // Draws the texture into a target of `target` pixels. With `anchor` the texture keeps its pixel size
  // against the target's top-right corner; otherwise it fills the target. The cloaking rectangles (DIP)
  // are cut out of the drawn frame. When the back buffer is known to hold this renderer's last frame,
  // only what changed since then is drawn; the presented picture is the same either way.
  void Render(const norvik::Size<double>& target, bool anchor,
              const std::vector<norvik::Rect<double>>& cloaks, bool cloakDebug);

  // Whether SwapBuffers leaves the presented frame in the back buffer (a PFD_SWAP_COPY format). Off
  // by default: after a swap the back buffer's content is undefined unless the format says otherwise,
  // and every Render draws the whole frame.
  void SetFramePreserved(bool preserved);
  bool IsFramePreserved() const { return framePreserved_; }
  // The window's buffers no longer hold the last frame (resized, or repainted by the system): the next
  // Render draws all of it.
  void InvalidateFrame() { frameKnown_ = false; }

  // The popup's place in view pixels; it is fitted into the view.
  void SetPopupRect(const CefRect& rect);
  CefRect GetPopupRect() const override { return popupRect_; }
  CefRect GetRequestedPopupRect() const override { return requestedPopupRect_; }
  void ClearPopup() override;
  void OnPopupShow(bool show) override;
  void ClearContent() override;

  bool IsInitialized() const { return initialized_; }
  bool HasContent() const { return hasContent_; }
  const norvik::Rect<double>& GetViewRect() const { return viewRect_; }
  uint32_t GetPaintCount() const { return paintCount_; }

 private:
  // Where a view pixel lands in the last presented frame, in window pixels from the bottom-left
  // (OpenGL's rows); false when it was not drawn.
  bool PresentedPixel(const norvik::Point<double>& point, int* x, int* y) const;
  // Whether the back buffer holds the last frame drawn with these parameters, so that drawing the
  // damaged rectangles alone gives the whole frame.
  bool CanDrawDamageOnly(const norvik::Size<double>& target, bool anchor,
                         const std::vector<norvik::Rect<double>>& cloaks, bool cloakDebug) const;
  // The frame, or with `clip` (window pixels from the bottom-left) only the part inside it.
  void DrawFrame(const norvik::Size<double>& target, bool anchor,
                 const std::vector<norvik::Rect<double>>& cloaks, bool cloakDebug, const CefRect* clip);
  // The cloaking rectangles cleared, within `clip` when given.
  void ClearCloaks(const norvik::Size<double>& target, bool anchor,
                   const std::vector<norvik::Rect<double>>& cloaks, bool cloakDebug, const CefRect* clip);
  // A framebuffer object that reads the texture, made on first use; false without one.
  bool EnsureReadFramebuffer();
  // Texture pixels written since the last Render.
  void AddDamage(const CefRect& texturePixels);

  bool initialized_ = false;
  unsigned texture_ = 0;
  double scale_ = 1.0;
  norvik::Rect<double> viewRect_;
  CefRect popupRect_;
  CefRect requestedPopupRect_;
  uint32_t paintCount_ = 0;
  bool hasContent_ = false;

  // Where the last frame was drawn: its target size and placement.
  norvik::Size<double> presentedTarget_;
  bool presentedAnchor_ = true;
  uint32_t frameCount_ = 0;

  // What the back buffer holds: the last frame is known only when the format keeps it across swaps
  // and nothing but this renderer has touched it since it was drawn.
  bool framePreserved_ = false;
  bool frameKnown_ = false;
  norvik::Size<double> frameView_;
  double frameScale_ = 0;
  std::vector<norvik::Rect<double>> frameCloaks_;
  bool frameCloakDebug_ = false;
  // Texture rectangles changed since that frame; everything when damageAll_.
  std::vector<CefRect> damage_;
  bool damageAll_ = true;
  // Damaged rectangles go from the texture to the window as a copy when the driver has framebuffer
  // objects: the same pixels as the blended quad over a cleared frame, without shading them.
  struct FramebufferCalls;
  std::unique_ptr<FramebufferCalls> framebufferCalls_;
  bool framebufferCallsLoaded_ = false;
  unsigned readFramebuffer_ = 0;

  // The last hit test of this renderer, reused while neither the point nor the frame changed.
  struct HitCache {
    double x = -1, y = -1;
    uint32_t paintCount = 0;
    uint32_t frameCount = 0;
    bool valid = false;
    bool answer = false;
  } hitCache_;
};

}  // namespace kst::cef
