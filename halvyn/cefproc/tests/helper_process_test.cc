// The helper executable as the runtime starts it.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

int RunHelper(std::vector<std::string> args) {
  const char* path = std::getenv("HALVYN_HELPER");
  if (!path) return -1000;
  args.insert(args.begin(), path);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, path, nullptr, nullptr, argv.data(), environ) != 0) return -1001;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1002;
  return WEXITSTATUS(status);
}

TEST(HelperProcess, WithoutAProcessTypeItReturnsMinusOne) {
  // The runtime's answer for a process that is no child process, passed through unchanged.
  EXPECT_EQ(RunHelper({}), 255);
  EXPECT_EQ(RunHelper({"--no-sandbox", "--lang=en-US"}), 255);
}

}  // namespace
