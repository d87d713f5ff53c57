// kst::cef::OpenGlRenderer: an off-screen panel's paint buffers kept in one OpenGL texture and drawn
// into the panel window with fixed-function OpenGL 1.1. Main thread only; every call expects the
// owning view's WGL context to be current.
#pragma once

#include <cstdint>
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
  explicit OpenGlRenderer(bool transparent) : OSRendererBase(transparent) {}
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
  // are cut out of the drawn frame.
  void Render(const norvik::Size<double>& target, bool anchor,
              const std::vector<norvik::Rect<double>>& cloaks, bool cloakDebug);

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
