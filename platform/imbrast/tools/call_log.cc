// imbrast-sim's call log: suites and slots by name, written step by step.
#include "call_log.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

namespace imbrast::sim {

namespace {

// Every slot of every suite table, generated from the tables' declarations.
const std::map<std::string, std::vector<const char*>>& SlotNames() {
  // Built on first use and kept until exit, so the references and C strings handed out stay valid.
  // A slot's number is its index; the empty names hold places, putting Velt's two at 2 and 5.
  static const std::map<std::string, std::vector<const char*>> names = {
#include "suite_slot_names.inc"
      // Velt is a set of functions; the host numbers the two it logs.
      {"velt", {"", "", "install host-event handler", "", "", "remove host-event handler"}},
      {kHostActs, {"raised host event"}},
  };
  return names;
}

}  // namespace

// CallLine also uses this for a call's detail, so a suite's identifier there reads as a name and
// other text passes unchanged.
std::string SuiteName(const std::string& suite) {
  static const std::map<std::string, std::string> kNames = {
      {kIBActionControlSuiteName, "Action Control Suite"},
      {kIBDescriptorSuiteName, "Action Descriptor Suite"},
      {kIBReferenceSuiteName, "Action Reference Suite"},
      {kIBListSuiteName, "Action List Suite"},
      {"basic", "basic suite"},
      {"velt", "Velt"},
      {kHostActs, "the host itself"},
  };
  auto it = kNames.find(suite);
  return it == kNames.end() ? suite : it->second;
}

// The sign is checked before the cast to size_t. For "velt", slot 2 gives its name, while slot 1
// (an empty name) and slot 9 (past the end) give "slot 1" and "slot 9".
std::string SlotName(const std::string& suite, int slot) {
  auto table = SlotNames().find(suite);
  if (table != SlotNames().end() && slot >= 0 && static_cast<size_t>(slot) < table->second.size() &&
      *table->second[slot])
    return table->second[slot];
  return "slot " + std::to_string(slot);
}

std::string CallLine(const Call& call) {
  char number[16];
  std::snprintf(number, sizeof number, "[%2d] ", call.slot);
  std::string name = SuiteName(call.suite);
  // Pads only: a longer name is kept whole and shifts the columns after it.
  if (name.size() < 28) name.resize(28, ' ');
  std::string line = "  " + name + " " + number + SlotName(call.suite, call.slot);
  if (!call.detail.empty()) line += " " + SuiteName(call.detail);
  return line;
}

// On failure file_ stays null, so Write skips the file while echoing still works.
CallLogWriter::CallLogWriter(const std::filesystem::path& file, bool echo) : echo_(echo) {
  if (file.empty()) return;
  file_ = std::fopen(file.c_str(), "w");
  if (!file_) error_ = "cannot write " + file.string() + ": " + std::strerror(errno);
}

CallLogWriter::~CallLogWriter() {
  if (file_) std::fclose(file_);
}

void CallLogWriter::Write(const std::string& line) {
  if (file_) std::fprintf(file_, "%s\n", line.c_str());
  if (echo_) std::printf("%s\n", line.c_str());
}

// Only neighbours merge: A A B A becomes A twice, B, A. Because |log| carries over, a run split
// between two collections is still counted as one.
void AppendCollapsed(std::vector<LoggedCall>& log, std::vector<Call> calls) {
  for (Call& call : calls) {
    if (!log.empty()) {
      const Call& last = log.back().call;
      if (last.slot == call.slot && last.suite == call.suite && last.detail == call.detail) {
        ++log.back().times;
        continue;
      }
    }
    log.push_back({std::move(call), 1});
  }
}

void CallLogWriter::Collect() {
  size_t notKept = 0;
  AppendCollapsed(current_, TakeCallLog(&notKept));
  // Added up, since a step may collect many times before it is written.
  notKept_ += notKept;
}

void CallLogWriter::Step(const std::string& heading) {
  // Brings in the calls made since the last look, so they land under this heading and not the
  // next.
  Collect();
  if (current_.empty() && notKept_ == 0) return;
  Write(heading);
  if (notKept_ > 0) Write("  (" + std::to_string(notKept_) + " earlier calls not kept)");
  for (const LoggedCall& logged : current_)
    Write(CallLine(logged.call) + (logged.times > 1 ? "  (" + std::to_string(logged.times) + " times)" : ""));
  current_.clear();
  notKept_ = 0;
  // Finished steps reach the file even if the process later ends abruptly.
  if (file_) std::fflush(file_);
}

}  // namespace imbrast::sim
