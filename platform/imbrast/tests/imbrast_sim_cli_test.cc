// imbrast-sim as a new user meets it, run as a process: its command line, a folder or library it
// cannot use, and how its log reads.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the simulator program through a shell and judges it by its exit status, standard output and
// standard error. SetUp builds a complete plug-in folder under a temporary root; a test then
// spoils the folder or picks options, calls Run and compares the text. The statuses expected are 0
// for a good run, 1 for a failed one, 2 for refused arguments and 3 for a run ended by the
// watchdog. The watchdog and thread tests steer the sample plug-in through environment variables,
// which the child process inherits, so they are set before Run and unset right after it.
struct ProgramRun {
  int status = -1;
  std::string out, err;
};

class ImbrastSimCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* program = std::getenv("IMBRAST_SIM");
    const char* sample = std::getenv("IMBRAST_SAMPLE_PLUGIN");
    const char* notPlugin = std::getenv("IMBRAST_NOT_A_PLUGIN");
    // The three paths come from the environment. If one is missing, SetUp ends here, before it
    // creates anything, and GoogleTest skips the test body.
    ASSERT_TRUE(program && sample && notPlugin);
    program_ = program;
    sample_ = sample;
    notPlugin_ = notPlugin;
    // The process id keeps test processes running at the same time out of each other's folders.
    // The path is the same for each SetUp in one process, so what is left there is removed first.
    root_ = fs::temp_directory_path() / ("imbrast-sim-cli-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    folder_ = root_ / "plugin";
    fs::create_directories(folder_ / "www");
    fs::create_directories(folder_ / "www-shared" / "default-page");
    std::ofstream(folder_ / "www" / "index.html") << "<html></html>";
    std::ofstream(folder_ / "www-shared" / "default-page" / "index.html") << "<html></html>";
    std::ofstream(folder_ / "icudtl.dat") << "icu data for the runtime";
    std::ofstream(folder_ / "settings.json") << "{}";
    // A copy rather than a link, because tests overwrite, cut and delete the library in the folder
    // while the sample itself has to stay whole for the next SetUp.
    fs::copy_file(sample_, folder_ / "Halvyn.so");
    // The sample plug-in starts no page, but the host wants a helper beside every plug-in.
    fs::create_symlink("/bin/true", folder_ / "Vantrel Halvyn Helper");
  }
  void TearDown() override {
    // One case takes all permissions off folder_, and its contents could not be removed without
    // the owner's rights. The error code matters too: the tests that loop over cases call TearDown
    // themselves and GoogleTest calls it once more, when the folder is already gone and the call
    // without ec would throw.
    std::error_code ec;
    fs::permissions(folder_, fs::perms::owner_all, ec);
    fs::remove_all(root_);
  }

  // popen offers one stream, so standard output comes through the pipe and standard error through
  // a file. The pipe is read to its end before pclose, or a program with much output could block
  // on a full pipe; the file is read after pclose, when the program has finished writing. The
  // arguments reach the shell as they are, so a path has to go through Quoted first.
  ProgramRun Run(const std::string& arguments) {
    ProgramRun run;
    // The file lies beside the plug-in folder, not in it, so the shell can still create it when a
    // case has made folder_ unreadable, and the folder under test gains no extra file.
    std::string errFile = (root_ / "stderr").string();
    FILE* pipe = popen(("'" + program_ + "' " + arguments + " 2>'" + errFile + "'").c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
    int status = pclose(pipe);
    // A process that did not exit normally, such as one ended by a signal, has no exit code and
    // gets -1, the value a failed popen leaves as well. No test expects it.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errFile);
    run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
  }
  // The quotes keep the shell from splitting a path at its blanks; the path must hold no single
  // quote itself.
  std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }
  // The library cut to |bytes| bytes.
  void Truncate(size_t bytes) {
    // Reads the sample, not the copy in the folder, which is overwritten below. bytes must not
    // exceed the sample's size, or the rest of the file would be zeros.
    std::ifstream in(sample_, std::ios::binary);
    std::string data(bytes, '\0');
    in.read(data.data(), static_cast<std::streamsize>(bytes));
    std::ofstream(folder_ / "Halvyn.so", std::ios::binary | std::ios::trunc) << data;
  }

  std::string program_, sample_, notPlugin_;
  fs::path root_, folder_;
};

TEST_F(ImbrastSimCommandLine, HelpGoesToStandardOutput) {
  ProgramRun run = Run("--help");
  EXPECT_EQ(run.status, 0);
  // rfind with position 0 can match only at the very start, which makes it a prefix test; the
  // tests below use it the same way.
  EXPECT_EQ(run.out.rfind("usage: imbrast-sim", 0), 0u) << run.out;
  EXPECT_TRUE(run.err.empty()) << run.err;
  // The usage line and the text name every option and the plug-in folder's whole layout.
  const std::string usage = run.out.substr(0, run.out.find(" PLUGIN_FOLDER\n"));
  for (const char* option : {"--log", "--quiet", "--idle", "--run-ms", "--timeout-ms", "--start-timeout-ms",
                             "--sample", "--click", "--settings"}) {
    SCOPED_TRACE(option);
    // In the usage line an option either opens a bracket or follows a bar as an alternative. It
    // must also begin an indented line of the text below, where it is explained.
    EXPECT_TRUE(usage.find(std::string("[") + option) != std::string::npos ||
                usage.find(std::string("| ") + option) != std::string::npos)
        << usage;
    EXPECT_NE(run.out.find(std::string("\n  ") + option + " "), std::string::npos) << run.out;
  }
  for (const char* item :
       {"Halvyn.so", "Vantrel Halvyn Helper", "icudtl.dat", "at least 10 bytes", "settings.json",
        "www/index.html", "www/manifest.json", "www-shared/default-page/index.html", "host-logs", "calls.log",
        "console.log", "debug.log", "default 10000", "3 the user's application support",
        "$XDG_DATA_HOME, else $HOME/.local/share", "4 the user's home", "has not returned for"})
    EXPECT_NE(run.out.find(item), std::string::npos) << item << "\n" << run.out;
}

TEST_F(ImbrastSimCommandLine, ArgumentsItCannotUseAreRefused) {
  std::string folder = Quoted(folder_);
  struct Case {
    std::string arguments, message;
  };
  // The --idle rows walk the edges of a number: -1 lies below the range, 1000001 is one past its
  // end, and the long row of nines does not fit a signed 64-bit integer. 3x and 1e3 begin with
  // digits, so a parser that stopped at the first other character would wrongly take them as 3 and
  // 1.
  for (const Case& c : std::initializer_list<Case>{
           {"", "no plug-in folder given"},
           {"--idle x " + folder, "--idle takes a whole number from 0 to 1000000, not 'x'"},
           {"--idle -1 " + folder, "not '-1'"},
           {"--idle 3x " + folder, "not '3x'"},
           {"--idle 1e3 " + folder, "not '1e3'"},
           {"--idle 1000001 " + folder, "not '1000001'"},
           {"--idle 99999999999999999999 " + folder, "not '99999999999999999999'"},
           {"--run-ms '' " + folder, "--run-ms takes a whole number from 0 to 600000, not ''"},
           {"--start-timeout-ms 0 " + folder, "--start-timeout-ms takes a whole number from 1 to 600000, not '0'"},
           {folder + " --idle", "--idle takes a whole number"},
           {"--verbose " + folder, "unknown option '--verbose'"},
           {folder + " " + folder, "one plug-in folder only"},
       }) {
    SCOPED_TRACE(c.arguments);
    ProgramRun run = Run(c.arguments);
    EXPECT_EQ(run.status, 2);
    // The message is looked for in the first line alone, because the usage text that follows names
    // the options too and could satisfy the search by itself.
    std::string first = run.err.substr(0, run.err.find('\n'));
    EXPECT_EQ(first.rfind("imbrast-sim: ", 0), 0u) << run.err;
    EXPECT_NE(first.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\nusage: imbrast-sim"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

TEST_F(ImbrastSimCommandLine, AFolderOrLibraryItCannotUseIsOneLineNamingIt) {
  std::string folder = folder_.string(), library = (folder_ / "Halvyn.so").string();
  struct Case {
    std::string what;
    std::function<void()> make;
    fs::path argument;
    std::string message;
  };
  // The messages are built before the loop calls SetUp again, which works because SetUp arrives at
  // the same paths each time. Of the cut libraries, 40 bytes end inside the ELF header, which
  // takes 64 bytes in a 64-bit library; half the file keeps that header, but what the headers
  // describe lies past the end. Messages that end in a colon or in mid-sentence are prefixes, the
  // rest being left open.
  std::vector<Case> cases = {
      {"missing folder", [] {}, root_ / "none",
       "the plug-in folder " + (root_ / "none").string() + " does not exist"},
      {"a file", [] {}, folder_ / "icudtl.dat",
       (folder_ / "icudtl.dat").string() + " is a file, not a plug-in folder"},
      {"a folder that loops", [&] { fs::create_directory_symlink(root_ / "loop", root_ / "loop"); },
       root_ / "loop", "cannot read the plug-in folder " + (root_ / "loop").string() + ": "},
      {"no library", [&] { fs::remove(folder_ / "Halvyn.so"); }, folder_, folder + " holds no Halvyn.so"},
      {"no PluginMain", [&] { fs::copy_file(notPlugin_, library, fs::copy_options::overwrite_existing); },
       folder_, library + " exports no PluginMain"},
      {"not a library", [&] { std::ofstream(library) << "#!/bin/sh\n"; }, folder_,
       library + " is not a shared library (no ELF header)"},
      {"cut inside the ELF header", [&] { Truncate(40); }, folder_,
       library + " is truncated: 40 bytes, less than its ELF header"},
      {"cut after the headers", [&] { Truncate(fs::file_size(sample_) / 2); }, folder_,
       library + " is truncated: " + std::to_string(fs::file_size(sample_) / 2) +
           " bytes, its headers reach byte"},
      {"cut by one byte", [&] { Truncate(fs::file_size(sample_) - 1); }, folder_, library + " is truncated"},
      {"a folder named as the library",
       [&] {
         // The library has to go first, since a directory cannot be created where a file of that
         // name exists.
         fs::remove(library);
         fs::create_directory(library);
       },
       folder_, library + " is not a file"},
  };
  if (::geteuid() != 0)  // permissions do not stop root
    cases.push_back({"an unreadable folder", [&] { fs::permissions(folder_, fs::perms::none); }, folder_,
                     "cannot read the plug-in folder " + folder + ": Permission denied"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Called by hand so that each case spoils a fresh folder; the remove_all in it also clears the
    // folder that GoogleTest's own SetUp made before the test began.
    SetUp();
    c.make();
    ProgramRun run = Run(Quoted(c.argument));
    EXPECT_EQ(run.status, 1);
    // Checks the text from the last message on: it must begin as expected and hold a single
    // newline. Lines printed before it are allowed.
    size_t at = run.err.rfind("imbrast-sim: ");
    std::string last = at == std::string::npos ? run.err : run.err.substr(at);
    EXPECT_EQ(last.rfind("imbrast-sim: " + c.message, 0), 0u) << run.err;
    EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), 1) << run.err;
    // The C++ runtime prints this word when an exception is not caught, so its absence shows that
    // the program reported the problem itself.
    EXPECT_EQ(run.err.find("terminate"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "FAILED\n");
    TearDown();
  }
}

// A folder with several things wrong names each, one line apiece, library first, before the plug-in
// starts.
TEST_F(ImbrastSimCommandLine, AFolderWithSeveralProblemsNamesEachOnALine) {
  const std::string folder = folder_.string();
  const std::string icu = "icudtl.dat: the plug-in starts only when";
  struct Case {
    std::string what;
    std::function<void()> make;
    std::vector<std::string> lines;
  };
  // The order of lines is part of what is tested. The first case removes four things and expects
  // four messages, the library's first; in the second a library without PluginMain still leads,
  // and the missing settings and www are named after it.
  const std::vector<Case> cases = {
      {"no library, no helper, no ICU data, no start page",
       [&] {
         fs::remove(folder_ / "Halvyn.so");
         fs::remove(folder_ / "Vantrel Halvyn Helper");
         fs::remove(folder_ / "icudtl.dat");
         fs::remove(folder_ / "www" / "index.html");
       },
       {folder + " holds no Halvyn.so, the plug-in library", "no helper beside the plug-in: ",
        folder + " has no file " + icu, folder + "/www holds neither index.html"}},
      {"a library that is no plug-in, no settings, no www",
       [&] {
         fs::copy_file(notPlugin_, folder_ / "Halvyn.so", fs::copy_options::overwrite_existing);
         fs::remove(folder_ / "settings.json");
         fs::remove_all(folder_ / "www");
       },
       {folder + "/Halvyn.so exports no PluginMain", folder + " has no settings.json",
        folder + " has no folder www"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.make();
    ProgramRun run = Run(Quoted(folder_));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "FAILED\n");
    std::vector<std::string> lines;
    // Collects lines that end in a newline; a last line without one would be left out and make the
    // count below differ.
    for (size_t at = 0, end; (end = run.err.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(run.err.substr(at, end - at));
    // This has to be an ASSERT, because the loop below indexes c.lines by the number of lines
    // printed and would read past its end if more were printed than expected.
    ASSERT_EQ(lines.size(), c.lines.size()) << run.err;
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].rfind("imbrast-sim: " + c.lines[i], 0), 0u) << run.err;
    TearDown();
  }
}

// A plug-in that holds the host's main thread does not hold the run: the watchdog ends it once the
// step's time and its leeway are up, says which step, and the run fails.
TEST_F(ImbrastSimCommandLine, APluginHoldingTheMainThreadIsEndedByTheWatchdog) {
  ::setenv("IMBRAST_SAMPLE_HOLDS_IDLE", "1", 1);
  ProgramRun run = Run("--timeout-ms 100 " + Quoted(folder_));
  ::unsetenv("IMBRAST_SAMPLE_HOLDS_IDLE");
  // Status 3 tells the watchdog's ending from an ordinary failure. By the message the step gets
  // 100 ms and 10000 ms more, so this test takes about ten seconds when it passes.
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("imbrast-sim: the workspace events and idle turns did not come back within its "
                         "100 ms and 10000 ms more: the plug-in holds the host's main thread, so the run "
                         "ends here\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("FAILED\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("ok\n"), std::string::npos) << run.out;
}

// A step that is slow only because the host's main thread waits for a processor (a loaded machine) is no
// plug-in holding it: the watchdog does not count that wait, and the run ends as it would.
TEST_F(ImbrastSimCommandLine, AStepSlowedByALoadedMachineIsNotEndedByTheWatchdog) {
  ::setenv("IMBRAST_SAMPLE_STARVED_IDLE", "1", 1);
  // The time-out is the same 100 ms as in the test before, so the two differ only in why the idle
  // step is slow.
  ProgramRun run = Run("--timeout-ms 100 " + Quoted(folder_));
  ::unsetenv("IMBRAST_SAMPLE_STARVED_IDLE");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("did not come back"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("ok\n"), std::string::npos) << run.out;
}

// A run that leaves a thread running fails, naming it: the sanitizer build's leak checker stops every
// thread at exit. The run's own threads, the stand-ins' and the GL driver's are ended before.
TEST_F(ImbrastSimCommandLine, AThreadLeftRunningFailsTheRunNamingIt) {
#if !defined(__SANITIZE_ADDRESS__)
  // GTEST_SKIP returns from the test, so without the sanitizer macro the rest of the body is
  // compiled but not run.
  GTEST_SKIP() << "the threads left at the end are checked in the sanitizer build";
#endif
  ::setenv("IMBRAST_SAMPLE_LEAVES_THREAD", "1", 1);
  ProgramRun run = Run("--run-ms 0 --timeout-ms 0 " + Quoted(folder_));
  ::unsetenv("IMBRAST_SAMPLE_LEAVES_THREAD");
  EXPECT_EQ(run.status, 1);
  // One line naming the thread by its name and id, the last on stderr; FAILED ends the output.
  const std::regex line(
      "(^|\n)imbrast-sim: 1 thread still running at the end of the run, neither joined nor a system "
      "library's own: \"sample-worker\" \\(thread [0-9]+\\)\n$");
  // The thread id changes from run to run, so the pattern takes any digits there, while the count
  // and the thread's name must match exactly.
  EXPECT_TRUE(std::regex_search(run.err, line)) << run.err;
  // The newline in front makes sure that FAILED stands on a line of its own and is not the tail of
  // a longer one.
  EXPECT_TRUE(run.out.ends_with("\nFAILED\n")) << run.out;
}

TEST_F(ImbrastSimCommandLine, TheLogNamesSuitesAndQuietShowsNoEmptyHeadings) {
  // The sample plug-in's panel window never presents a frame: a short time-out ends the wait for its
  // picture rather than the default 20 s.
  ProgramRun logged = Run("--run-ms 0 --timeout-ms 1000 --log " + Quoted(folder_));
  EXPECT_EQ(logged.status, 0) << logged.out << logged.err;
  for (const char* line : {"start-up asked of the host:\n", "acquire suite Action Control Suite\n",
                           "Action Control Suite         [ 8] add notifier\n", "Startup -> 0\n", "ok\n"})
    EXPECT_NE(logged.out.find(line), std::string::npos) << line << "\n" << logged.out;
  EXPECT_EQ(logged.out.find("3eb0d966"), std::string::npos) << logged.out;
  // This text would appear if the idle heading came straight after the events heading, that is, if
  // the events heading had been printed with no calls under it.
  EXPECT_EQ(logged.out.find("workspace events 'acf+' and 'wlcp':\nidle"), std::string::npos) << logged.out;

  // The last option wins, so a script's --log can be taken back.
  for (const char* options : {"--run-ms 0 --timeout-ms 1000", "--log --run-ms 0 --timeout-ms 1000 --quiet"}) {
    // The first set names neither --log nor --quiet and the second ends with --quiet after --log;
    // both must print the same kind of output, so quiet is also what a run without either option
    // gives.
    SCOPED_TRACE(options);
    ProgramRun quiet = Run(std::string(options) + " " + Quoted(folder_));
    EXPECT_EQ(quiet.status, 0) << quiet.out << quiet.err;
    for (const char* heading : {"start-up asked of the host:\n", "idle:\n", "shutdown asked of the host:\n"})
      EXPECT_EQ(quiet.out.find(heading), std::string::npos)
          << quiet.out;  // no heading without lines under it
    EXPECT_EQ(quiet.out.find("acquire suite"), std::string::npos) << quiet.out;
    // Quiet drops the calls and the empty headings but keeps the results of the plug-in's entry
    // calls.
    EXPECT_NE(quiet.out.find("Shutdown -> 0\n"), std::string::npos) << quiet.out;
  }
}

}  // namespace
