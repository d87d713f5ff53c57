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
  static const std::map<std::string, std::vector<const char*>> names = {
#include "suite_slot_names.inc"
      // Velt is a set of functions; the host numbers the two it logs.
      {"velt", {"", "", "install host-event handler", "", "", "remove host-event handler"}},
  };
  return names;
}

}  // namespace

std::string SuiteName(const std::string& suite) {
  static const std::map<std::string, std::string> kNames = {
      {kIBActionControlSuiteName, "Action Control Suite"},
      {kIBDescriptorSuiteName, "Action Descriptor Suite"},
      {kIBReferenceSuiteName, "Action Reference Suite"},
      {kIBListSuiteName, "Action List Suite"},
      {"basic", "basic suite"},
      {"velt", "Velt"},
  };
  auto it = kNames.find(suite);
  return it == kNames.end() ? suite : it->second;
}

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
  if (name.size() < 28) name.resize(28, ' ');
  std::string line = "  " + name + " " + number + SlotName(call.suite, call.slot);
  if (!call.detail.empty()) line += " " + SuiteName(call.detail);
  return line;
}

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

void CallLogWriter::Step(const std::string& heading) {
  std::vector<Call> log = CallLog();
  size_t total = CallsLogged();
  if (total == 0) return;
  Write(heading);
  // The host keeps the latest calls only; what is written is cleared, so each step copies its own.
  if (total > log.size()) Write("  (" + std::to_string(total - log.size()) + " earlier calls not kept)");
  for (const Call& call : log) Write(CallLine(call));
  ClearCallLog();
  if (file_) std::fflush(file_);
}

}  // namespace imbrast::sim
