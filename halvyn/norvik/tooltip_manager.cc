// The tooltip state machine on a norvik timer, and the native tracking tooltip it drives.
#include "norvik/tooltip_manager.h"

#include <commctrl.h>
#include <shlwapi.h>

#include <memory>

#include "norvik/strings.h"
#include "norvik/system_interfaces.h"
#include "norvik/timer.h"

namespace norvik {
namespace {

// The record size the loaded common controls understand: the full one from version 6 on.
UINT ToolInfoSize() {
  // Worked out once, at the first call, and kept for the life of the process. GetModuleHandleW
  // loads nothing, so a call made before comctl32 is in would fix the smaller size for good; both
  // callers ask only once a tooltip window exists.
  static const UINT size = [] {
    HMODULE module = GetModuleHandleW(u"comctl32.dll");
    auto getVersion = module ? reinterpret_cast<DLLGETVERSIONPROC>(
                                   reinterpret_cast<void (*)()>(GetProcAddress(module, "DllGetVersion")))
                             : nullptr;
    if (!getVersion) return static_cast<UINT>(TTTOOLINFOW_V2_SIZE);
    DLLVERSIONINFO info{};
    info.cbSize = sizeof info;
    // A 5.82 library gets the version 2 size, a 6.10 one the full TOOLINFOW.
    if (FAILED(getVersion(&info)) || info.dwMajorVersion < 6) return static_cast<UINT>(TTTOOLINFOW_V2_SIZE);
    return static_cast<UINT>(sizeof(TOOLINFOW));
  }();
  return size;
}

// One timer serves all four delays, so state_ alone tells OnTimer what a tick means, and each
// change of state must set, restart or stop the timer to match. The usual round is idle,
// showPending, shown, hidePending, idle; switchPending keeps the old text up until the new one is
// due.
class TooltipManagerImpl : public TooltipManager {
 public:
  TooltipManagerImpl() = default;
  // The timer's handler holds a bare this, so no tick may come after destruction.
  ~TooltipManagerImpl() override { StopDelay(); }

  void ShowTooltip(const std::string& text, const Point<int>& point) override;
  void Hide(bool immediately) override;
  void Enable() override { enabled_ = true; }
  void Disable() override;
  void StopTimer() override { StopDelay(); }
  void ReleaseWindows() override {
    // Hiding comes first, while the window handle is still valid to take its tool out. Clearing
    // window_ afterwards is what lets ShowTooltipWindow create a new one.
    Hide(true);
    timer_.reset();
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
  }
  double GetDelay(int kind) const override {
    return kind >= coldToHot && kind <= autoHide ? delays_[kind] : -1.0;
  }
  void SetDelay(int kind, double seconds) override {
    if (kind >= coldToHot && kind <= autoHide) delays_[kind] = seconds;
  }
  TooltipState GetState() const override { return state_; }
  HWND GetWindow() const override { return window_; }

 private:
  // The delays' timer is made at its first start, so a service that never showed a tooltip owns no
  // window.
  thread::Timer& DelayTimer() {
    if (!timer_) {
      timer_ = thread::Timer::Create();
      timer_->SetHandler(nullptr, [this](const std::shared_ptr<thread::Timer>&) { OnTimer(); });
    }
    return *timer_;
  }
  void StopDelay() {
    if (timer_) timer_->Stop();
  }
  void Restart(int delay) {
    // Stopping first makes the delay count from now: a text that changes 0.7 s into the 0.75 s
    // wait waits the full 0.75 s again.
    StopDelay();
    DelayTimer().Start(delays_[delay]);
  }
  void TakePending(const std::string& text, const Point<int>& point) {
    pendingText_ = text;
    pendingPoint_ = point;
  }
  // Back to the tooltip already shown: the pending change is dropped and the automatic hide starts anew.
  void KeepShown() {
    // Needed even when autoHide is 0 or less and nothing is started below: the old switch or hide
    // delay would otherwise tick in state shown and take the tooltip down.
    StopDelay();
    pendingText_.clear();
    state_ = shown;
    if (delays_[autoHide] > 0) DelayTimer().Start(delays_[autoHide]);
  }
  void OnTimer();
  void ShowTooltipWindow(const Point<int>& point, const std::string& text);
  void HideTooltipWindow();

  std::shared_ptr<thread::Timer> timer_;
  TooltipState state_ = idle;
  bool enabled_ = true;
  // Seconds, indexed by TooltipDelay: 0.75 before a first tooltip, 0.15 to switch, 0.25 to hide,
  // 10 on screen.
  double delays_[4] = {0.75, 0.15, 0.25, 10.0};
  std::string pendingText_;
  Point<int> pendingPoint_;
  std::string shownText_;
  HWND window_ = nullptr;
  // InitCommonControlsEx is tried once; a failure is remembered, and no window is attempted after
  // it.
  bool controlsTried_ = false;
  bool controlsReady_ = false;
};

void TooltipManagerImpl::ShowTooltip(const std::string& text, const Point<int>& point) {
  if (!enabled_) return;
  if (text.empty()) {
    Hide(false);
    return;
  }
  switch (state_) {
    case idle:
      Restart(coldToHot);
      state_ = showPending;
      TakePending(text, point);
      break;
    case showPending:
      // The same text again leaves both the running delay and the first point alone, so repeated
      // calls cannot put the tooltip off.
      if (text != pendingText_) {
        Restart(coldToHot);
        TakePending(text, point);
      }
      break;
    case shown:
    case switchPending:
    case hidePending:
      if (text == shownText_) {
        // The shown text asked for again: a pending switch or hide would leave a stale or stuck tip.
        if (state_ != shown) KeepShown();
      } else {
        Restart(hotToHot);
        TakePending(text, point);
        state_ = switchPending;
      }
      break;
  }
}

void TooltipManagerImpl::Hide(bool immediately) {
  if (immediately) {
    StopDelay();
    pendingText_.clear();
    state_ = idle;
    shownText_.clear();
    HideTooltipWindow();
    return;
  }
  switch (state_) {
    case idle:
    case showPending:
      StopDelay();
      state_ = idle;
      break;
    case shown:
    case switchPending:
      // The tooltip stays up for the hotToCold delay, during which a ShowTooltip can still keep it
      // or switch its text without a new cold start.
      state_ = hidePending;
      Restart(hotToCold);
      pendingText_.clear();
      break;
    case hidePending:
      // A repeated Hide does not restart the delay, or a steady stream of them would keep the
      // tooltip up.
      break;
  }
}

void TooltipManagerImpl::Disable() {
  // The timer is not stopped here: a tick still to come finds idle and merely stops it.
  enabled_ = false;
  pendingText_.clear();
  shownText_.clear();
  state_ = idle;
  HideTooltipWindow();
}

void TooltipManagerImpl::OnTimer() {
  // The timer is periodic, so this makes each delay a single shot. It must come before the
  // autoHide start below, which it would otherwise cancel.
  StopDelay();
  switch (state_) {
    case showPending:
    case switchPending:
      state_ = shown;
      if (pendingText_.empty()) {
        shownText_.clear();
        HideTooltipWindow();
      } else {
        shownText_ = pendingText_;
        ShowTooltipWindow(pendingPoint_, pendingText_);
      }
      if (delays_[autoHide] > 0) DelayTimer().Start(delays_[autoHide]);
      break;
    case shown:
      // state_ stays shown after the automatic hide. With shownText_ empty, the next text, even
      // the same one, counts as a switch and appears after 0.15 s rather than 0.75 s.
      shownText_.clear();
      HideTooltipWindow();
      break;
    case hidePending:
      shownText_.clear();
      HideTooltipWindow();
      state_ = idle;
      break;
    case idle:
      break;
  }
}

void TooltipManagerImpl::ShowTooltipWindow(const Point<int>& point, const std::string& text) {
  if (!window_) {
    if (!controlsTried_) {
      controlsTried_ = true;
      INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
      controlsReady_ = InitCommonControlsEx(&init) != FALSE;
    }
    if (controlsReady_) {
      window_ = CreateWindowInActivationContext(
          WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
          WS_POPUP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
          nullptr, nullptr, nullptr);
    }
    // The state machine goes on as if the tooltip were up; the next one to show comes back through
    // here.
    if (!window_) return;
  }
  Utf16Buffer wide = Utf8ToUtf16(text);
  TOOLINFOW info{};
  info.cbSize = ToolInfoSize();
  info.uFlags = TTF_TRACK | TTF_ABSOLUTE | TTF_TRANSPARENT;
  info.lpszText = wide.data();
  // The window holds one tool at a time, so the previous one is removed before the new text is
  // added.
  if (SendMessageW(window_, TTM_GETTOOLCOUNT, 0, 0) > 0) HideTooltipWindow();
  SendMessageW(window_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  // Placed before it is activated, so that it does not appear at the old point first.
  SendMessageW(window_, TTM_TRACKPOSITION, 0, MAKELPARAM(point.x, point.y));
  SendMessageW(window_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&info));
}

void TooltipManagerImpl::HideTooltipWindow() {
  if (!window_) return;
  SendMessageW(window_, TTM_TRACKACTIVATE, FALSE, 0);
  // A zero hwnd and uId name the tool, the same pair ShowTooltipWindow added it with.
  TOOLINFOW info{};
  info.cbSize = ToolInfoSize();
  info.uFlags = TTF_TRACK | TTF_ABSOLUTE;
  SendMessageW(window_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

}  // namespace

TooltipManager::~TooltipManager() = default;

TooltipManager& TooltipManager::Get() {
  static TooltipManagerImpl instance;
  return instance;
}

}  // namespace norvik
