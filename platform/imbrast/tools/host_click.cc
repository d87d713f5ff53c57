// The host's clicks and where they went.
#include "host_click.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imbrast/ib_sim.h"
#include "panel_snapshot.h"

namespace imbrast::sim {

namespace {

// The plug-in marks its panel windows with this property.
constexpr char kPanelProperty[] = "IB.ExternalUI.HWND";

HWND gHostWindow = nullptr;
HHOOK gWatch = nullptr;
// Only grows; ClickAt compares it before and after a click.
int gHostWindowDowns = 0;

// What the watched button-down looked like when removed, after every hook before this one. A hook
// may empty the message (WM_NULL) or readdress it, but leaves its wParam.
struct Seen {
  // Set only while ClickAt waits, so other button-downs are not recorded.
  bool watching = false;
  bool removed = false;
  HWND window = nullptr;
  UINT message = 0;
} gSeen;

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN) ++gHostWindowDowns;
  return DefWindowProcW(window, message, wParam, lParam);
}

// Looks only at messages being removed, since a mere peek would show the same one again. The
// button-up carries a wParam of 0 and so never matches. The first match is kept.
LRESULT CALLBACK WatchClicks(int code, WPARAM removeFlag, LPARAM lParam) {
  auto* msg = reinterpret_cast<MSG*>(lParam);
  const bool ours =
      msg && msg->wParam == MK_LBUTTON && (msg->message == WM_LBUTTONDOWN || msg->message == WM_NULL);
  if (code == HC_ACTION && (removeFlag & PM_REMOVE) && gSeen.watching && !gSeen.removed && ours) {
    gSeen.removed = true;
    gSeen.window = msg->hwnd;
    gSeen.message = msg->message;
  }
  return CallNextHookEx(gWatch, code, removeFlag, lParam);
}

}  // namespace

void* OpenHostWindow() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = HostWindowProc;
  wc.lpszClassName = u"ImbrastDocumentWindow";
  RegisterClassW(&wc);
  gHostWindow = CreateWindowExW(0, u"ImbrastDocumentWindow", u"Imbrast", WS_POPUP | WS_VISIBLE, 0, 0, 1280,
                                800, nullptr, nullptr, nullptr, nullptr);
  // The hook covers the calling thread alone, so this must run on the thread that pumps the host's
  // messages.
  gWatch = SetWindowsHookExW(WH_GETMESSAGE, WatchClicks, nullptr, GetCurrentThreadId());
  return gHostWindow;
}

void CloseHostWindow() {
  if (gWatch) UnhookWindowsHookEx(gWatch);
  if (gHostWindow) DestroyWindow(gHostWindow);
  gWatch = nullptr;
  gHostWindow = nullptr;
}

// "10,-5" gives 10 and -5; "1,2,3" fails because the second part holds a comma. x may already be
// set when y is refused.
bool ParseClickPoint(const std::string& text, int& x, int& y) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  auto number = [](const std::string& part, int& value) {
    size_t i = part.size() > 0 && part[0] == '-' ? 1 : 0;
    // At most five digits, so atoi cannot overflow before the range check.
    if (i >= part.size() || part.size() - i > 5) return false;
    for (size_t k = i; k < part.size(); ++k)
      if (part[k] < '0' || part[k] > '9') return false;
    value = std::atoi(part.c_str());
    // The range of a signed 16-bit word, the size in which a click's coordinates are posted.
    return value >= -32768 && value <= 32767;
  };
  return number(text.substr(0, comma), x) && number(text.substr(comma + 1), y);
}

// The frame is read before the clock, so a panel already drawn answers true even with a wait of 0.
// Any pixel with a non-zero fourth byte, its alpha, counts as content.
bool WaitForPanelContent(const std::function<bool(int)>& hostLoop, int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    int width = 0, height = 0;
    std::vector<uint8_t> bgra;
    if (snapshot::ReadPanelFrame(width, height, bgra))
      for (size_t i = 3; i < bgra.size(); i += 4)
        if (bgra[i] != 0) return true;
    if (std::chrono::steady_clock::now() >= end || !hostLoop(50)) return false;
  }
}

std::string ClickAt(int x, int y, const std::function<bool(int)>& hostLoop) {
  const POINT screen{x, y};
  HWND target = WindowFromPoint(screen);
  if (!target || target == GetDesktopWindow()) return "nowhere (no window under the point)";
  // The button messages carry client coordinates: a client point of (-5, 10) is packed below as
  // 0x000AFFFB, y in the high word.
  POINT client = screen;
  ScreenToClient(target, &client);
  // Client points travel as two signed 16-bit words.
  const LPARAM words = static_cast<LPARAM>(static_cast<uint32_t>(static_cast<uint16_t>(client.x)) |
                                           (static_cast<uint32_t>(static_cast<uint16_t>(client.y)) << 16));
  // Both counts are taken before posting, so a rise can be put down to this click.
  const int handedBefore = UI().handledMessages;
  const int hostDownsBefore = gHostWindowDowns;
  // Armed before the post, so the hook cannot miss the removal.
  gSeen = Seen{true, false, nullptr, 0};
  PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, words);
  PostMessageW(target, WM_LBUTTONUP, 0, words);
  // Until the click has left the queue: a host loop may end on a page's line before it pumped anything,
  // which on a loaded machine is often.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClickMilliseconds);
  // The host loop comes first in the condition, so at least one turn runs; its false ends the wait
  // at once.
  while (hostLoop(50) && !gSeen.removed && std::chrono::steady_clock::now() < end) {
  }
  const Seen seen = gSeen;
  gSeen = Seen{};
  // The order of these tests matters: a click the plug-in handed over counts as the host's even if
  // its queued message was emptied, which would otherwise read as taken away.
  if (UI().handledMessages > handedBefore) return "the host (the plug-in handed it over)";
  if (!seen.removed) return "nowhere (the click was never removed from the queue)";
  if (seen.message != WM_LBUTTONDOWN) return "nowhere (the plug-in took it away)";
  if (seen.window && GetPropA(seen.window, kPanelProperty)) return "the page (its panel window took it)";
  if (gHostWindowDowns > hostDownsBefore) return "the host (its window)";
  return "the host (a window of its own)";
}

}  // namespace imbrast::sim
