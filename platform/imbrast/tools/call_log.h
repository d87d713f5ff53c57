// imbrast-sim's record of every call the plug-in made into the host: each suite and slot by name,
// under a heading per step of the run, written to a file and, when asked, to standard output.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "imbrast/ib_sim.h"

namespace imbrast::sim {

// "Action Control Suite" for the action-control suite's identifier; other names as they are.
std::string SuiteName(const std::string& suite);
// What the suite's slot does ("add notifier"), as the suite's table names it.
std::string SlotName(const std::string& suite, int slot);
// One logged call as a line of the log, without its line feed.
std::string CallLine(const Call& call);

// A call with the number of times it came in a row.
struct LoggedCall {
  Call call;
  size_t times = 1;
};

// Appends |calls| to |log|, a call that repeats the last one counted on it.
void AppendCollapsed(std::vector<LoggedCall>& log, std::vector<Call> calls);

class CallLogWriter {
 public:
  // Opens |file| for writing (none when empty); with |echo| every step goes to stdout as well.
  CallLogWriter(const std::filesystem::path& file, bool echo);
  ~CallLogWriter();
  CallLogWriter(const CallLogWriter&) = delete;
  CallLogWriter& operator=(const CallLogWriter&) = delete;

  // Why the file cannot be written; empty when it is open or none was asked for.
  const std::string& error() const { return error_; }
  // Takes the calls the host logged since the last look into the current step's record (the host's
  // log is cleared, so a step longer than the host's log keeps every call).
  void Collect();
  // The current step's calls, in order, repeats counted.
  const std::vector<LoggedCall>& Current() const { return current_; }
  // The current step's calls under |heading|, a repeated line once with its count; nothing at all when
  // there are none. The step's record is cleared.
  void Step(const std::string& heading);

 private:
  void Write(const std::string& line);

  FILE* file_ = nullptr;
  bool echo_ = false;
  std::string error_;
  std::vector<LoggedCall> current_;
  size_t notKept_ = 0;
};

}  // namespace imbrast::sim
