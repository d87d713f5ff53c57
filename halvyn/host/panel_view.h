// The platform's browser view as the client handler makes it until the Windows view takes its place:
// a windowless browser sized by the panel's bounds, whose paints are counted. Also the panel owners
// behind the owner factory that give panels such views. Main thread only.
#pragma once

#include <memory>

#include "browser_view.h"
#include "client_handler.h"
#include "host_session.h"

namespace kst::cef {

class PanelView : public BrowserView {
 public:
  // The view with its browser; empty when no browser could be made.
  static CefRefPtr<PanelView> Create(CefRefPtr<ClientHandler> handler, const BrowserViewRequest& request);

  // A windowless view has no panel window; the host's window it was given is never one.
  void* GetWindowHandle() const override { return nullptr; }
  norvik::Rect<int> GetWindowBounds() const override;
  bool GetViewRect(CefRect& rect) override;
  bool GetScreenInfo(CefScreenInfo& info) override;
  void OnPaint(int elementType, const std::vector<CefRect>& dirtyRects, const void* buffer, int width,
               int height) override;
  void OnLoadingStateChange(bool loading, bool canGoBack, bool canGoForward) override;
  void OnLoadStart(CefRefPtr<CefFrame> frame) override;
  void OnLoadEnd(CefRefPtr<CefFrame> frame, int status) override;
  void OnVisibilityChanged(bool visible) override;

  void SetBounds(const norvik::Rect<double>& bounds);
  int PaintCount() const { return paints_; }
  // "loading", "start", "end", "loaded" as the engine reported them (main frame), for diagnostics.
  const std::vector<std::string>& LoadEvents() const { return loadEvents_; }

 private:
  PanelView(const BrowserViewRequest& request);

  norvik::Rect<double> bounds_;
  int paints_ = 0;
  std::vector<std::string> loadEvents_;
  IMPLEMENT_REFCOUNTING(PanelView);
};

// Owners whose views come from the engine's client handler. Panel creation fails (the host hears
// 'fbar') when the engine could not be started.
class EnginePanelOwnerFactory : public PanelOwnerFactory {
 public:
  std::shared_ptr<ApplicationFrameOwner> CreateApplicationFrame(void* hostView,
                                                                const std::string& url) override;
  std::shared_ptr<BrowserViewOwner> CreatePanel(const PanelOwnerRequest& request) override;
};

}  // namespace kst::cef
