// The plug-in's diagnostic log.
#include "plugin_log.h"

#include <cstdio>

namespace kst {

namespace {
// Sends each log line to the calling thread's innermost LogCapture, or to stderr without one;
// previous_ chains nested captures, so they must end innermost first.
thread_local LogCapture* gCapture = nullptr;
}  // namespace

void LogLine(const std::string& text) {
  if (gCapture) {
    gCapture->lines_.push_back(text);
    return;
  }
  std::fprintf(stderr, "Halvyn: %s\n", text.c_str());
}

LogCapture::LogCapture() : previous_(gCapture) { gCapture = this; }

LogCapture::~LogCapture() { gCapture = previous_; }

}  // namespace kst
