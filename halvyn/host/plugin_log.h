// The plug-in's diagnostic log: one line per message on the standard error stream.
#pragma once

#include <string>
#include <vector>

namespace kst {

void LogLine(const std::string& text);

// While one lives, the lines the calling thread logs are kept here instead of written; a reader that
// runs more than once per use (the manifest) reports what it found once. The innermost capture keeps them.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  // The lines kept so far; the capture goes on.
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  friend void LogLine(const std::string& text);
  std::vector<std::string> lines_;
  LogCapture* previous_;
};

}  // namespace kst
