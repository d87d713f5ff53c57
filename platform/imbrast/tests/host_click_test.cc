// The host's click, delivered by host loops that may end before they pump anything.
#include "host_click.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

// Pumps what is queued, as the host's loop does between its other work.
bool Pump(int) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

TEST(HostClick, AClickIsDeliveredWhenTheFirstHostLoopEndsBeforeItPumps) {
  imbrast::sim::OpenHostWindow();
  // A loaded machine: the loop ended on a page's line before it removed a message.
  int loops = 0;
  auto endsEarlyFirst = [&loops](int milliseconds) { return ++loops == 1 ? true : Pump(milliseconds); };
  EXPECT_EQ(imbrast::sim::ClickAt(640, 400, endsEarlyFirst), "the host (its window)");
  EXPECT_GE(loops, 2);
  // The click after it is its own, not the one before left in the queue.
  EXPECT_EQ(imbrast::sim::ClickAt(700, 300, Pump), "the host (its window)");
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  imbrast::sim::CloseHostWindow();
}

}  // namespace
