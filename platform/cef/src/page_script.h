// The script-visible page of the render process: window, document and its elements, console, timers,
// location and focus, built in every new context before the page's own scripts.
#pragma once

namespace cef_impl {

// A function of (global, natives, elements as JSON, document URL, title, frame name, cross-origin mark) that
// builds the page objects and returns the runtime's entry points {fireTimer(id), dispatchWindow(type),
// finishLoad(), dispatchMouse(action, x, y, button, event flags, click count, wheel dx, wheel dy),
// attachMarkupFrames(), frameLoaded(frame index), elementOfFrame(frame index),
// reportError(message, source, line, column, error), reportRejection(promise, reason)}; the last two answer
// true when the page's handlers handled the error.
extern const char kPageBootstrap[];

}  // namespace cef_impl
