// The soft-hide list and its timer.
#include "visibility_manager.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "norvik/strings.h"
#include "norvik/timer.h"
#include "plugin_state.h"

namespace kst::cef {
namespace {

// Delays the hiding of windows: HideSoftly saves a window's style, makes it nearly invisible and
// lists it with two deadlines, and one shared timer hides it when either passes. DelayHide moves
// only the quiet deadline, while CancelHide and ShowNow remove the entry and put the look back.
// List, timer and window operations belong to a single instance, and the timer is stopped once the
// list is empty.
constexpr intptr_t kLayeredTransparent = WS_EX_LAYERED | WS_EX_TRANSPARENT;

class Win32SoftHideWindows : public SoftHideWindows {
 public:
  bool Exists(void* window) override { return IsWindow(static_cast<HWND>(window)) != FALSE; }
  intptr_t GetExStyle(void* window) override {
    return GetWindowLongPtrW(static_cast<HWND>(window), GWL_EXSTYLE);
  }
  void SetExStyle(void* window, intptr_t style) override {
    SetWindowLongPtrW(static_cast<HWND>(window), GWL_EXSTYLE, style);
  }
  void SetAlpha(void* window, uint8_t alpha) override {
    SetLayeredWindowAttributes(static_cast<HWND>(window), 0, alpha, LWA_ALPHA);
  }
  void Show(void* window, bool show) override {
    // SW_SHOWNA shows the window without activating it, so the active window stays as it was.
    ShowWindow(static_cast<HWND>(window), show ? SW_SHOWNA : SW_HIDE);
  }
};

}  // namespace

VisibilityManager::VisibilityManager() = default;

VisibilityManager& VisibilityManager::Instance() {
  // One per plug-in life: the shutdown frees it, after its Shutdown, and a later use makes it anew.
  static VisibilityManager* manager = nullptr;
  if (!manager) {
    manager = new VisibilityManager();
    // The pointer is cleared as part of the delete, so a later Instance call builds a new manager
    // and registers its release again.
    AtPluginShutdown([] { delete std::exchange(manager, nullptr); });
  }
  return *manager;
}

void VisibilityManager::SetWindows(std::shared_ptr<SoftHideWindows> windows) {
  windows_ = std::move(windows);
}

SoftHideWindows& VisibilityManager::Windows() {
  if (!windows_) windows_ = std::make_shared<Win32SoftHideWindows>();
  return *windows_;
}

bool VisibilityManager::IsListed(void* window) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const SoftHideEntry& e) { return e.window == window; });
}

bool VisibilityManager::IsTimerRunning() const { return timer_ && timer_->IsRunning(); }

void VisibilityManager::HideSoftly(void* window, const void* owner) {
  if (!window) return;
  // A listed window already has the transparent style, so saving it again would lose the real one.
  // Only the quiet deadline moves.
  if (IsListed(window)) {
    DelayHide(window);
    return;
  }
  double now = norvik::MonotonicSeconds();
  SoftHideWindows& windows = Windows();
  intptr_t saved = windows.GetExStyle(window);
  // A request at 10.0 s gives deadlines 10.2 and 10.9. A delay at 10.15 moves the first to 10.35;
  // with constant delays the window still goes at 10.9.
  entries_.push_back({window, now + kQuietSeconds, now + kFinalSeconds, saved, owner});
  windows.SetExStyle(window, saved | kLayeredTransparent);
  // Alpha takes effect only on a layered window, so the style must be set first.
  windows.SetAlpha(window, 1);
  if (!timer_) {
    timer_ = norvik::thread::Timer::Create();
    timer_->SetHandler(nullptr, [](const std::shared_ptr<norvik::thread::Timer>&) { Instance().OnTimer(); });
  }
  if (!timer_->IsRunning()) timer_->Start(kTimerSeconds);
}

void VisibilityManager::DelayHide(void* window) {
  double now = norvik::MonotonicSeconds();
  for (SoftHideEntry& e : entries_) {
    if (e.window == window) e.quietDeadline = now + kQuietSeconds;
  }
}

void VisibilityManager::Restore(const SoftHideEntry& entry) {
  SoftHideWindows& windows = Windows();
  if (!windows.Exists(entry.window)) return;
  // Alpha goes back while the window is still layered, since the saved style may lack that bit.
  windows.SetAlpha(entry.window, 255);
  windows.SetExStyle(entry.window, entry.savedExStyle);
}

void VisibilityManager::OnTimer() {
  double now = norvik::MonotonicSeconds();
  std::vector<SoftHideEntry> due;
  auto it = std::stable_partition(entries_.begin(), entries_.end(), [&](const SoftHideEntry& e) {
    return now < e.quietDeadline && now < e.finalDeadline;
  });
  // Due entries leave the list before any window is touched, because showing or hiding can run
  // window procedures that call back into this manager.
  due.assign(it, entries_.end());
  entries_.erase(it, entries_.end());
  for (const SoftHideEntry& entry : due) {
    if (!Windows().Exists(entry.window)) continue;
    Restore(entry);
    Windows().Show(entry.window, false);
  }
  StopTimerIfIdle();
}

void VisibilityManager::CancelHide(void* window) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const SoftHideEntry& e) { return e.window == window; });
  if (it == entries_.end()) return;
  // Copied because the erase invalidates the iterator.
  SoftHideEntry entry = *it;
  entries_.erase(it);
  Restore(entry);
  StopTimerIfIdle();
}

void VisibilityManager::ShowNow(void* window) {
  // Taken off the list first, or the timer would later hide the window just shown.
  CancelHide(window);
  if (window && Windows().Exists(window)) Windows().Show(window, true);
}

void VisibilityManager::OnWindowDestroyed(void* window) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const SoftHideEntry& e) { return e.window == window; }),
                 entries_.end());
  StopTimerIfIdle();
}

void VisibilityManager::CancelOwner(const void* owner) {
  if (!owner) return;
  // Collected first because CancelHide erases from the list, which would break a loop over it.
  std::vector<void*> windows;
  for (const SoftHideEntry& e : entries_) {
    if (e.owner == owner) windows.push_back(e.window);
  }
  for (void* window : windows) CancelHide(window);
}

void VisibilityManager::Shutdown() {
  std::vector<SoftHideEntry> left;
  // Emptying the list up front keeps calls made during the hiding from disturbing this loop.
  left.swap(entries_);
  for (const SoftHideEntry& entry : left) {
    if (!Windows().Exists(entry.window)) continue;
    Restore(entry);
    Windows().Show(entry.window, false);
  }
  if (timer_) timer_->Stop();
  timer_.reset();
}

void VisibilityManager::StopTimerIfIdle() {
  if (entries_.empty() && timer_ && timer_->IsRunning()) timer_->Stop();
}

}  // namespace kst::cef
