// The host's own clicks, as a user makes them over the editor's window and the panels above it: the
// editor's main window, a click posted to whatever window is under a screen point, and where the
// click ended up once the host's message loop removed it (the plug-in's input hook may route it).
#pragma once

#include <functional>
#include <string>

namespace imbrast::sim {

// The editor's main window over the primary monitor, and the host's own message hook that watches
// where removed clicks go. Before the plug-in starts, so the plug-in's hook runs before it. Answers
// the window (a void pointer, as the editor's widgets are).
void* OpenHostWindow();
void CloseHostWindow();

// Parses "X,Y" (screen pixels, signed whole numbers); false when it is not that.
bool ParseClickPoint(const std::string& text, int& x, int& y);

// Runs |hostLoop| in short turns until a panel presents a frame with something drawn in it, at most
// |milliseconds|; false when none did (a click then only finds what is there) or the loop answered false
// (the run failed).
bool WaitForPanelContent(const std::function<bool(int)>& hostLoop, int milliseconds);

// Clicks the left button at the screen point, runs |hostLoop| (milliseconds) in short turns until the
// click has left the queue (at most kClickMilliseconds) and answers where it went: "the page (...)" or
// "the host (...)", or "nowhere (...)".
constexpr int kClickMilliseconds = 10000;
std::string ClickAt(int x, int y, const std::function<bool(int)>& hostLoop);

}  // namespace imbrast::sim
