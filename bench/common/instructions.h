// Instructions per call, counted by callgrind: a figure the machine's load does not move. A program
// names its cases; CountInstructions runs the program again under valgrind for one case, which runs
// the case's body with collection on and exits, and reads the total from callgrind's output file.
#pragma once

#include <unistd.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace bench {

inline constexpr const char* kCountCaseFlag = "--count-instructions-case=";

// When this process was started for one case (its flag is in argv), the name; else empty.
inline std::string CountedCase(int argc, char** argv) {
  const std::string flag = kCountCaseFlag;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind(flag, 0) == 0) return std::string(argv[i]).substr(flag.size());
  return {};
}

// In the counted child: runs |body| once to warm it, then |calls| times with collection on, and ends
// the process, so that nothing else is counted.
inline void RunCountedCase(int calls, const std::function<void()>& body) {
  body();
  CALLGRIND_TOGGLE_COLLECT;
  for (int i = 0; i < calls; ++i) body();
  CALLGRIND_TOGGLE_COLLECT;
  std::fflush(stdout);
  std::_Exit(0);
}

// Instructions per call of |name|, by running this program under callgrind; none when valgrind is
// missing or the run failed. |calls| must match the child's RunCountedCase.
inline std::optional<double> CountInstructions(const std::string& name, int calls) {
  if (std::system("command -v valgrind >/dev/null 2>&1") != 0) return std::nullopt;
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return std::nullopt;
  exe[n] = '\0';
  const std::string out = "/tmp/bench-callgrind-" + std::to_string(::getpid()) + "-" + name;
  const std::string command = "valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file='" + out +
                              "' '" + exe + "' " + kCountCaseFlag + name + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  std::optional<double> result;
  std::ifstream file(out);
  for (std::string line; status == 0 && std::getline(file, line);)
    if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0)
      result = std::strtod(line.c_str() + line.find(':') + 1, nullptr) / calls;
  std::remove(out.c_str());
  return result;
}

}  // namespace bench
