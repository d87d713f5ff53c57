// Soft hiding of panel windows: a window to be hidden first turns almost transparent and click-through,
// and is hidden for real once its page stopped painting (0.2 s after the last frame) or at the latest
// 0.9 s after the request. Main thread only; the timer fires on that thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "browser_view.h"

namespace norvik::thread {
class Timer;
}

namespace kst::cef {

// The window operations soft hiding needs; the platform installs its own.
class SoftHideWindows {
 public:
  virtual ~SoftHideWindows() = default;
  virtual bool Exists(void* window) = 0;
  virtual intptr_t GetExStyle(void* window) = 0;
  virtual void SetExStyle(void* window, intptr_t style) = 0;
  virtual void SetAlpha(void* window, uint8_t alpha) = 0;
  virtual void Show(void* window, bool show) = 0;
};

class BrowserView::VisibilityManager {
 public:
  static constexpr double kQuietSeconds = 0.2;
  static constexpr double kFinalSeconds = 0.9;
  static constexpr double kTimerSeconds = 0.02;

  static VisibilityManager& Instance();
  // null puts back the built-in operations.
  void SetWindows(std::shared_ptr<SoftHideWindows> windows);

  // owner: what the entry belongs to (a view), so that it can be cancelled when the owner goes.
  void HideSoftly(void* window, const void* owner = nullptr);
  void ShowNow(void* window);
  void CancelHide(void* window);
  void DelayHide(void* window);
  // The window is gone: its entry is dropped without touching the handle, which the system may
  // already have given to another window.
  void OnWindowDestroyed(void* window);
  // Cancels every entry of an owner that goes away.
  void CancelOwner(const void* owner);
  void OnTimer();
  // Plug-in shutdown: the windows still listed are hidden now, and the timer and its window go, so
  // nothing of the plug-in's code is left to the host's message loop. A later hide makes them again.
  void Shutdown();

  bool IsListed(void* window) const;
  size_t EntryCount() const { return entries_.size(); }
  bool IsTimerRunning() const;

 private:
  struct SoftHideEntry {
    void* window;
    double quietDeadline;
    double finalDeadline;
    intptr_t savedExStyle;
    const void* owner;
  };
  VisibilityManager();
  void Restore(const SoftHideEntry& entry);
  void StopTimerIfIdle();
  SoftHideWindows& Windows();

  std::vector<SoftHideEntry> entries_;
  std::shared_ptr<norvik::thread::Timer> timer_;
  std::shared_ptr<SoftHideWindows> windows_;
};

using VisibilityManager = BrowserView::VisibilityManager;

}  // namespace kst::cef
