// CefCommandLine: parsing, switch order and lookup, rebuilding the argument vector.
#include <gtest/gtest.h>

#include "cef_command_line.h"

namespace {

// Checks how command lines are parsed, looked up and written back. One test runs a table of
// argument vectors through the parser, another builds a line by appending and compares it as a
// vector, as a string and after reparsing, and the last tries to change the global line. The
// helper turns the argument vector into standard strings so that whole vectors can be compared at
// once.
std::vector<std::string> Argv(CefRefPtr<CefCommandLine> cmd) {
  std::vector<CefString> v;
  cmd->GetArgv(v);
  std::vector<std::string> out;
  for (auto& s : v) out.push_back(s.ToString());
  return out;
}

}  // namespace

TEST(CefCommandLine, ParsesSwitchesValuesAndArguments) {
  struct Case {
    std::vector<const char*> argv;
    std::map<std::string, std::string> switches;
    std::vector<std::string> arguments;
  };
  // A single dash also starts a switch, the value begins after the first "=" ("--x=a=b" gives x
  // the value "a=b"), and "--" makes the rest plain arguments. Names differing only in case are
  // one switch: "--A=1" then "--a=2" keeps the first spelling and the last value.
  const Case cases[] = {
      {{"prog"}, {}, {}},
      {{"prog", "--type=renderer", "--no-sandbox"}, {{"type", "renderer"}, {"no-sandbox", ""}}, {}},
      {{"prog", "-lang=de", "file.html", "--x=a=b"}, {{"lang", "de"}, {"x", "a=b"}}, {"file.html"}},
      {{"prog", "--a", "--", "--b"}, {{"a", ""}}, {"--b"}},
      {{"prog", "--A=1", "--a=2"}, {{"A", "2"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.size());
    auto cmd = CefCommandLine::CreateCommandLine();
    cmd->InitFromArgv(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(cmd->GetProgram().ToString(), "prog");
    CefCommandLine::SwitchMap switches;
    cmd->GetSwitches(switches);
    std::map<std::string, std::string> got;
    for (auto& s : switches) got[s.first.ToString()] = s.second.ToString();
    EXPECT_EQ(got, c.switches);
    CefCommandLine::ArgumentList args;
    cmd->GetArguments(args);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.end()), c.arguments);
    for (auto& s : c.switches) EXPECT_EQ(cmd->GetSwitchValue(s.first).ToString(), s.second);
  }
}

TEST(CefCommandLine, AppendKeepsOrderAndNamesAsGiven) {
  auto cmd = CefCommandLine::CreateCommandLine();
  cmd->SetProgram("helper");
  cmd->AppendSwitch("no-sandbox");
  cmd->AppendSwitchWithValue("device-scale-factor", "1.5");
  // An appended name is not split at "=", so a lookup needs the whole text.
  cmd->AppendSwitch("js-flags=--expose-gc");
  cmd->AppendArgument("a b");
  EXPECT_TRUE(cmd->HasSwitch("NO-SANDBOX"));
  EXPECT_TRUE(cmd->HasSwitch("js-flags=--expose-gc"));
  EXPECT_FALSE(cmd->HasSwitch("js-flags"));
  EXPECT_EQ(Argv(cmd), (std::vector<std::string>{"helper", "--no-sandbox", "--device-scale-factor=1.5",
                                                 "--js-flags=--expose-gc", "a b"}));
  EXPECT_EQ(cmd->GetCommandLineString().ToString(),
            "helper --no-sandbox --device-scale-factor=1.5 --js-flags=--expose-gc \"a b\"");

  auto copy = cmd->Copy();
  copy->AppendSwitch("extra");
  EXPECT_FALSE(cmd->HasSwitch("extra"));
  EXPECT_TRUE(copy->HasSwitch("no-sandbox"));

  // The quotes around "a b" have to keep it one argument when the string is parsed again.
  auto reparsed = CefCommandLine::CreateCommandLine();
  reparsed->InitFromString(cmd->GetCommandLineString());
  EXPECT_EQ(Argv(reparsed), Argv(cmd));
}

TEST(CefCommandLine, GlobalCommandLineIsReadOnly) {
  auto global = CefCommandLine::GetGlobalCommandLine();
  ASSERT_TRUE(global);
  EXPECT_TRUE(global->IsReadOnly());
  // Appending to a read-only line is ignored, without an error to the caller.
  global->AppendSwitch("never");
  EXPECT_FALSE(global->HasSwitch("never"));
  EXPECT_FALSE(global->GetProgram().empty());
}
