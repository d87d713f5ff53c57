// Window subclassing: one property per window names its chain of targets and the procedure that was
// in place before; the shared procedure hands each message to the latest target.
#include "win/win_message_target.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "norvik/exception.h"

namespace kst {

namespace {
const char kTargetPropertyName[] = "com.vantrel.kestrane.kst";
}  // namespace

// The targets of one window, oldest first, and the procedure to restore.
struct TargetChain {
  HWND window = nullptr;
  WNDPROC previous = nullptr;
  std::vector<WinMessageTarget*> targets;
  // The stand-in target left when foreign code subclassed the window after us; the chain owns it.
  std::unique_ptr<WinMessageTarget> proxy;

  static TargetChain* Of(HWND window) {
    return window ? static_cast<TargetChain*>(GetPropA(window, kTargetPropertyName)) : nullptr;
  }
  WinMessageTarget* Below(const WinMessageTarget* target) const {
    auto it = std::find(targets.begin(), targets.end(), target);
    return (it == targets.end() || it == targets.begin()) ? nullptr : *(it - 1);
  }
  // The property and the chain go; targets still on it forget the window.
  void End() {
    RemovePropA(window, kTargetPropertyName);
    for (WinMessageTarget* t : targets) t->window_ = nullptr;
    delete this;
  }
};

namespace {

// Put on a window whose procedure foreign code replaced after ours: it passes messages on and, once
// the foreign procedure has gone again by the window's WM_DESTROY, restores the original procedure.
class ProxyTarget : public WinMessageTarget {
 public:
  ProxyTarget(HWND window, WNDPROC previous) : WinMessageTarget(window), previous_(previous) {
    norvik::require(previous != nullptr);
  }
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    HWND window = GetWindow();
    if (message != WM_DESTROY ||
        reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)) != SharedWindowProc) {
      result = CallPrevious(message, wParam, lParam);
      return true;
    }
    const WNDPROC previous = previous_;
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    if (TargetChain* chain = TargetChain::Of(window)) chain->End();  // deletes this proxy
    result = CallWindowProcW(previous, window, WM_DESTROY, wParam, lParam);
    return true;
  }

 private:
  WNDPROC previous_;
};

}  // namespace

WinMessageTarget::WinMessageTarget(HWND window) : window_(window) {
  norvik::require(window != nullptr);
  TargetChain* chain = TargetChain::Of(window);
  if (!chain) {
    auto created = std::make_unique<TargetChain>();
    created->window = window;
    created->previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SharedWindowProc)));
    SetPropA(window, kTargetPropertyName, created.get());
    chain = created.release();
  }
  chain->targets.push_back(this);
}

WinMessageTarget::~WinMessageTarget() { Detach(); }

WNDPROC WinMessageTarget::GetPreviousProcedure() {
  TargetChain* chain = TargetChain::Of(window_);
  return chain ? chain->previous : nullptr;
}

WinMessageTarget* WinMessageTarget::FromWindow(HWND window) {
  TargetChain* chain = TargetChain::Of(window);
  return chain && !chain->targets.empty() ? chain->targets.back() : nullptr;
}

LRESULT WinMessageTarget::CallPrevious(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCDESTROY) return 0;
  TargetChain* chain = TargetChain::Of(window_);
  if (!chain) return DefWindowProcW(window_, message, wParam, lParam);
  if (WinMessageTarget* below = chain->Below(this)) {
    LRESULT result = 0;
    below->HandleMessage(message, wParam, lParam, result);
    return result;
  }
  return chain->previous ? CallWindowProcW(chain->previous, window_, message, wParam, lParam)
                         : DefWindowProcW(window_, message, wParam, lParam);
}

void WinMessageTarget::Detach() {
  HWND window = window_;
  if (!window) return;
  TargetChain* chain = TargetChain::Of(window);
  if (!chain) {
    window_ = nullptr;
    return;
  }
  const bool last = chain->targets.size() == 1 && chain->targets.front() == this;
  const bool ours = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)) == SharedWindowProc;
  if (last && !ours && chain->previous && !chain->proxy) {
    // Foreign code sits on top and calls us: the chain must go on until the window goes.
    chain->proxy = std::make_unique<ProxyTarget>(window, chain->previous);
  }
  window_ = nullptr;
  chain->targets.erase(std::remove(chain->targets.begin(), chain->targets.end(), this), chain->targets.end());
  if (!chain->targets.empty()) return;
  const WNDPROC previous = chain->previous;
  chain->End();
  if (ours && previous) SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
}

void WinMessageTarget::DestroyWindow() {
  HWND window = window_;
  if (!window) return;
  Detach();
  ::DestroyWindow(window);
}

LRESULT CALLBACK SharedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  WNDPROC previous = nullptr;
  try {
    TargetChain* chain = TargetChain::Of(window);
    previous = chain ? chain->previous : nullptr;
    if (WinMessageTarget* target = WinMessageTarget::FromWindow(window)) {
      target->HandleMessage(message, wParam, lParam, result);
    } else {
      result = DefWindowProcW(window, message, wParam, lParam);
    }
  } catch (...) {
  }
  if (message != WM_NCDESTROY) return result;
  // The window is going: the procedure before ours sees WM_NCDESTROY once, and the chain ends.
  try {
    if (TargetChain* chain = TargetChain::Of(window)) {
      previous = chain->previous;
      chain->End();
    }
    if (previous) result = CallWindowProcW(previous, window, WM_NCDESTROY, wParam, lParam);
  } catch (...) {
  }
  return result;
}

}  // namespace kst
