// The panel window procedure over the Windows view.
#include "panel_window_glue.h"

#include "panel_message_hook.h"
#include "panel_window_procedure.h"
#include "win/win32_browser_view.h"
#include "win/win_view_support.h"

namespace kst::cef {

namespace {

// Connects the Windows view to the panel window procedure and the message hook.
// ViewWindowProcedure builds this adapter on the stack for each message, so it may keep no state
// of its own: the detaching and capture flags live in the view, where a message that arrives
// nested inside another finds them through a second adapter.
class ViewPanelWindow : public PanelWindow {
 public:
  explicit ViewPanelWindow(Win32BrowserView& view) : view_(view) {}
  BrowserView& GetView() override { return view_; }
  HWND GetPanelWindow() const override { return view_.GetPanelWindow(); }
  bool IsDetaching() const override { return view_.IsDetaching(); }
  bool IsReleasingCapture() const override { return view_.IsReleasingCapture(); }
  void SetReleasingCapture(bool releasing) override { view_.SetReleasingCapture(releasing); }
  // The BeginPaint and EndPaint pair validates the update region; without it Windows would keep
  // sending WM_PAINT. The drawing follows in RenderToWindow.
  void PaintWindow() override {
    PAINTSTRUCT paint;
    BeginPaint(view_.GetPanelWindow(), &paint);
    EndPaint(view_.GetPanelWindow(), &paint);
    view_.RenderToWindow();
  }
  HWND WindowFromPointExcluding(POINT screen) override {
    return kst::cef::WindowFromPointExcluding(view_.GetPanelWindow(), screen);
  }
  bool IsForegroundOnThisThread() const override { return IsForegroundWindowOnThisThread(); }
  LRESULT CallPreviousProcedure(UINT message, WPARAM wParam, LPARAM lParam) override {
    return view_.CallPrevious(message, wParam, lParam);
  }

 private:
  Win32BrowserView& view_;
};

bool ViewWindowProcedure(Win32BrowserView& view, UINT message, WPARAM wParam, LPARAM lParam,
                         LRESULT& result) {
  ViewPanelWindow panel(view);
  return PanelWindowProc(panel, message, wParam, lParam, result);
}

}  // namespace

void InstallPanelInput() {
  Win32BrowserView::SetWindowProcedure(&ViewWindowProcedure);
  SetPanelHookProcedure(&PanelMessageHook);
}

}  // namespace kst::cef
