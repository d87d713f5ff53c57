// A message-only window of the main thread runs the posted deletions.
#include "win/main_thread_release.h"

#include <atomic>
#include <memory>

#include "plugin_log.h"

namespace kst::cef {
namespace {

constexpr UINT kRunDeletion = WM_APP + 0x3D1;
constexpr char16_t kClassName[] = u"HalvynMainThreadRelease";
std::atomic<DWORD> gMainThread{0};
std::atomic<HWND> gWindow{nullptr};

LRESULT CALLBACK ReleaseWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kRunDeletion) return DefWindowProcW(hwnd, message, wParam, lParam);
  // Takes over the pointer that Run released into the message, so the function object is freed
  // even when the deletion throws.
  std::unique_ptr<std::function<void()>> deletion(reinterpret_cast<std::function<void()>*>(lParam));
  try {
    (*deletion)();
  } catch (...) {
  }
  return 0;
}

}  // namespace

void MainThreadRelease::Prepare() {
  if (gWindow.load()) return;
  gMainThread = GetCurrentThreadId();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = ReleaseWindowProc;
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);
  gWindow = CreateWindowExW(0, wc.lpszClassName, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

bool MainThreadRelease::IsMainThread() {
  const DWORD main = gMainThread.load();
  // Until Prepare has stored an id, every thread counts as the main one and Run deletes in place.
  return main == 0 || main == GetCurrentThreadId();
}

void MainThreadRelease::Run(std::function<void()> deletion) {
  if (IsMainThread()) {
    deletion();
    return;
  }
  auto posted = std::make_unique<std::function<void()>>(std::move(deletion));
  // Without the window a post would land in this thread's own queue.
  HWND window = gWindow.load();
  if (window && PostMessageW(window, kRunDeletion, 0, reinterpret_cast<LPARAM>(posted.get()))) {
    // Only a successful post hands ownership to the window procedure; releasing earlier would lose
    // the object if the post failed.
    posted.release();
    return;
  }
  posted.release();  // deliberately kept: deleting here would tear down windows off the main thread
  LogLine("a panel released off the main thread could not be handed to it; it stays in memory");
}

void MainThreadRelease::Shutdown() {
  // Nulled first, so a Run on another thread that loads it from now on takes the drop path.
  // gMainThread stays set, which keeps such threads from deleting in place.
  HWND window = gWindow.exchange(nullptr);
  if (window) {
    MSG msg;
    while (PeekMessageW(&msg, window, kRunDeletion, kRunDeletion, PM_REMOVE)) DispatchMessageW(&msg);
    DestroyWindow(window);
  }
  UnregisterClassW(kClassName, nullptr);
}

}  // namespace kst::cef
