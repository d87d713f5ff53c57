// imbrast-sim's record of every call the plug-in made into the host: each suite and slot by name,
// under a heading per step of the run, written to a file and, when asked, to standard output.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "imbrast/ib_sim.h"

namespace imbrast::sim {

// "Action Control Suite" for the action-control suite's identifier; other names as they are.
std::string SuiteName(const std::string& suite);
// What the suite's slot does ("add notifier"), as the suite's table names it.
std::string SlotName(const std::string& suite, int slot);
// One logged call as a line of the log, without its line feed.
std::string CallLine(const Call& call);

class CallLogWriter {
 public:
  // Opens |file| for writing (none when empty); with |echo| every step goes to stdout as well.
  CallLogWriter(const std::filesystem::path& file, bool echo);
  ~CallLogWriter();
  CallLogWriter(const CallLogWriter&) = delete;
  CallLogWriter& operator=(const CallLogWriter&) = delete;

  // Why the file cannot be written; empty when it is open or none was asked for.
  const std::string& error() const { return error_; }
  // The calls logged since the last step under |heading|; nothing at all when there are none.
  // The host's call log is cleared after each step.
  void Step(const std::string& heading);

 private:
  void Write(const std::string& line);

  FILE* file_ = nullptr;
  bool echo_ = false;
  std::string error_;
};

}  // namespace imbrast::sim
