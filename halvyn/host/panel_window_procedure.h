// The panel window procedure: Windows input becomes browser input, hit tests follow the panel's
// pointer propagation mode, off-screen panels paint, and the page hears of operating-system and
// touch events. Host main thread only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "cef_browser.h"

namespace kst::cef {

class BrowserView;

// What the procedure needs of the Windows form of a view.
class PanelWindow {
 public:
  virtual ~PanelWindow() = default;
  virtual BrowserView& GetView() = 0;
  virtual HWND GetPanelWindow() const = 0;
  virtual bool IsDetaching() const = 0;
  virtual bool IsReleasingCapture() const = 0;
  virtual void SetReleasingCapture(bool releasing) = 0;
  // WM_PAINT: validates the window and draws the last frame of an off-screen panel into it.
  virtual void PaintWindow() = 0;
  // The window under the screen point as if the panel window were not there.
  virtual HWND WindowFromPointExcluding(POINT screen) = 0;
  // The foreground window belongs to the calling thread (false without one).
  virtual bool IsForegroundOnThisThread() const = 0;
  // The procedure installed before the panel's subclassing.
  virtual LRESULT CallPreviousProcedure(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

// One message; true when it is consumed (result as set), false when it goes on to the previous
// procedure. The result comes in as 0.
bool PanelWindowProc(PanelWindow& panel, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

// "com.vantrel.kst.DoWork" and "com.vantrel.kst.synthesize.mousedown", registered on first use.
UINT DoWorkMessage();
UINT SynthesizeMouseDownMessage();

void MakeCefKeyEvent(UINT message, WPARAM wParam, LPARAM lParam, CefKeyEvent& event);
uint32_t KeyEventModifiers(WPARAM virtualKey, LPARAM lParam);
uint32_t MouseEventModifiers(WPARAM wParam);
// lParam holds the point in screen coordinates.
LRESULT HitTestWindow(PanelWindow& panel, LPARAM lParam);

// The window under the screen point with `window` made transparent to pointer input for the look;
// its extended style is back afterwards when it still exists.
HWND WindowFromPointExcluding(HWND window, POINT screen);
// The foreground window belongs to the calling thread (false without one).
bool IsForegroundWindowOnThisThread();

}  // namespace kst::cef
