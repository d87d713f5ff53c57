// imbrast-sim: the simulated editor as a program. It loads a plug-in from its folder, starts it,
// activates a document view, runs the idle loop, opens and closes a panel through the plug-in's
// provider suite, and shuts the plug-in down, reporting what the plug-in asked of the host.
#include <dlfcn.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "call_log.h"
#include "host_click.h"
#include "imbrast/ib_sim.h"
#include "sample_run.h"
#include "velt/velt.h"
#include "watchdog.h"
#include "win32_standin.h"

namespace {

namespace fs = std::filesystem;
namespace sim = imbrast::sim;

constexpr const char* kPluginFile = "Halvyn.so";
constexpr const char* kProviderSuite = "Imbrast HTML UI Provider Suite";

std::string FourCC(int32_t value) {
  if (value == 0) return "0";
  char text[5];
  for (int i = 0; i < 4; ++i)
    text[i] = static_cast<char>((static_cast<uint32_t>(value) >> (24 - 8 * i)) & 0xFF);
  text[4] = 0;
  for (int i = 0; i < 4; ++i)
    if (text[i] < 32 || text[i] > 126) return std::to_string(value);
  return std::string("'") + text + "'";
}

// A result with its meaning beside it, for the codes hosts and plug-ins answer.
std::string Result(int32_t value) {
  static const std::map<int32_t, const char*> kMeanings = {
      {0x54496E69, "the plug-in could not start"},  // 'TIni'
      {0x5061726D, "bad parameter"},                // 'Parm'
      {0x66626172, "the plug-in failed inside"},    // 'fbar'
      {kIBErrGeneral, "general failure"},
      {kIBErrFileNotFound, "file not found"},
      {kIBErrParam, "bad parameter"},
      {kIBErrNoMemory, "out of memory"},
      {kIBErrBadHandle, "bad handle"},
      {kIBErrUserCanceled, "cancelled"},
      {kIBErrWrongType, "wrong type"},
      {kIBErrBufferTooSmall, "buffer too small"},
      {kIBErrNotHandled, "not handled"},
      {kIBErrNoSuchKey, "no such key"},
      {kIBErrBadStream, "bad stream"},
      {kIBErrSuiteNotFound, "suite not found"},
      {kIBErrUnknownEvent, "unknown event"},
  };
  auto it = kMeanings.find(value);
  return it == kMeanings.end() ? FourCC(value) : FourCC(value) + " (" + it->second + ")";
}

// Lines of the pages' console log (in the host's log folder) that hold |text|.
size_t ConsoleLinesWith(const std::string& text) {
  std::ifstream in(fs::path(sim::UI().folders[5]) / "console.log");
  size_t n = 0;
  for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
  return n;
}

// The host's main loop for a while: window messages (the plug-in's timers and posted work) and idle
// turns, as the editor runs them between user actions. With IMBRAST_SIM_UNTIL_CONSOLE set, the loop
// also ends once the pages have written a new console line holding that text (a harness waits for a
// page instead of guessing how long it takes to load). The time is checked between messages too, so a
// queue that never runs empty does not hold the loop past it.
void RunHostLoop(int milliseconds) {
  sim::WatchdogStep watch("the host loop of " + std::to_string(milliseconds) + " ms", milliseconds);
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  const char* until = std::getenv("IMBRAST_SIM_UNTIL_CONSOLE");
  size_t seen = until && *until ? ConsoleLinesWith(until) : 0;
  auto nextLook = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < end) {
    if (until && *until && std::chrono::steady_clock::now() >= nextLook) {
      if (ConsoleLinesWith(until) > seen) return;
      nextLook = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    }
    MSG msg;
    while (std::chrono::steady_clock::now() < end && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    sim::RunIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Lines the plug-in's pages wrote to the console log since the last call.
void PrintConsole(const fs::path& file, size_t& printed, const sim::Progress& progress) {
  std::ifstream in(file);
  std::string line;
  for (size_t n = 0; std::getline(in, line); ++n)
    if (n >= printed) {
      progress.Line("page", line);
      ++printed;
    }
}

constexpr const char* kUsageLine =
    "usage: imbrast-sim [--log | --quiet] [--idle N] [--run-ms MS] [--sample] [--timeout-ms MS] "
    "[--click X,Y]... PLUGIN_FOLDER\n";
constexpr const char* kUsage =
    "%s"
    "  Loads the plug-in from PLUGIN_FOLDER (which holds %s, icudtl.dat, settings.json and www/)\n"
    "  and runs it as the editor does: start-up, a document view, idle turns, the host loop, a panel,\n"
    "  shutdown. Exits 0 when the plug-in did all of it and left nothing behind. Every call the plug-in\n"
    "  made to the host is written, step by step, to calls.log in the host's log folder\n"
    "  (PLUGIN_FOLDER/host-logs, beside the pages' console.log and the pictures of the panels).\n"
    "  --log       print the call log too\n"
    "  --quiet     the steps with their times and results only (the default)\n"
    "  --idle N    idle turns after the document view (0 to %d, default 3)\n"
    "  --run-ms MS how long the host loop runs for each panel (0 to %d, default 1500)\n"
    "  --sample    the panel's page is the sample panel: the host follows its steps until it is done\n"
    "              (at most --timeout-ms, 0 to %d, default 20000) and raises the host event it waits for\n"
    "  --timeout-ms MS  also the longest any call into the plug-in may take; a call or a host loop that\n"
    "              does not come back within its time and %d s more ends the run (exit status %d)\n"
    "  --click X,Y the host clicks at the screen point X,Y once the provider's panel is shown, and says\n"
    "              whether the page or the host got it (up to %d)\n"
    "  --settings DIR  the host's settings folder (none by default): the plug-in looks for\n"
    "              Halvyn/settings.json and Halvyn/www/manifest.json there first\n"
    "  The application frame's panel (frame-panel.png) and the provider's (provider-panel.png) are\n"
    "  pictured in the log folder once they have painted something (at most --timeout-ms each); a panel\n"
    "  whose page paints nothing fails the run.\n"
    "  --help      this text\n";
constexpr int kMaxIdleTurns = 1000000;
constexpr int kMaxRunMilliseconds = 600000;
constexpr size_t kMaxClicks = 8;

int Usage() {
  std::printf(kUsage, kUsageLine, kPluginFile, kMaxIdleTurns, kMaxRunMilliseconds, kMaxRunMilliseconds,
              sim::kWatchdogLeewayMs / 1000, sim::kWatchdogExitStatus, static_cast<int>(kMaxClicks));
  return 0;
}

struct Options {
  bool log = false;
  bool help = false;
  int idleTurns = 3;
  int runMilliseconds = 1500;
  bool sample = false;
  int timeoutMilliseconds = 20000;
  std::vector<std::pair<int, int>> clicks;
  std::string folder;
  std::string settingsFolder;
};

// A whole number from 0 to |max|, digits only: "-1", "3x", "" and "1e3" are refused.
bool ParseCount(const char* text, int max, int& value) {
  if (!*text || std::strlen(text) > 9) return false;
  long n = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    n = n * 10 + (*p - '0');
  }
  if (n > max) return false;
  value = static_cast<int>(n);
  return true;
}

// Reads the command line; false with one line on stderr saying what is wrong.
bool Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      options.help = true;
    } else if (a == "--log") {
      options.log = true;
    } else if (a == "--quiet") {
      options.log = false;
    } else if (a == "--sample") {
      options.sample = true;
    } else if (a == "--settings") {
      if (i + 1 >= argc || !*argv[i + 1]) {
        std::fprintf(stderr, "imbrast-sim: --settings takes the host's settings folder\n");
        return false;
      }
      options.settingsFolder = argv[++i];
    } else if (a == "--click") {
      int x = 0, y = 0;
      if (i + 1 >= argc || !imbrast::sim::ParseClickPoint(argv[i + 1], x, y)) {
        std::fprintf(stderr, "imbrast-sim: --click takes a screen point X,Y of whole numbers, not '%s'\n",
                     i + 1 < argc ? argv[i + 1] : "");
        return false;
      }
      if (options.clicks.size() == kMaxClicks) {
        std::fprintf(stderr, "imbrast-sim: at most %zu --click points\n", kMaxClicks);
        return false;
      }
      options.clicks.emplace_back(x, y);
      ++i;
    } else if (a == "--run-ms" || a == "--idle" || a == "--timeout-ms") {
      bool idle = a == "--idle";
      int max = idle ? kMaxIdleTurns : kMaxRunMilliseconds;
      int& value = idle              ? options.idleTurns
                   : a == "--run-ms" ? options.runMilliseconds
                                     : options.timeoutMilliseconds;
      if (i + 1 >= argc || !ParseCount(argv[i + 1], max, value)) {
        std::fprintf(stderr, "imbrast-sim: %s takes a whole number from 0 to %d, not '%s'\n", a.c_str(), max,
                     i + 1 < argc ? argv[i + 1] : "");
        return false;
      }
      ++i;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "imbrast-sim: unknown option '%s'\n", a.c_str());
      return false;
    } else if (!options.folder.empty()) {
      std::fprintf(stderr, "imbrast-sim: one plug-in folder only, not '%s' and '%s'\n",
                   options.folder.c_str(), a.c_str());
      return false;
    } else if (a.empty()) {
      std::fprintf(stderr, "imbrast-sim: the plug-in folder is an empty name\n");
      return false;
    } else {
      options.folder = a;
    }
  }
  if (options.folder.empty() && !options.help) {
    std::fprintf(stderr, "imbrast-sim: no plug-in folder given\n");
    return false;
  }
  return true;
}

// Why |folder| cannot be a plug-in folder, or empty; never throws.
std::string CheckFolder(const fs::path& folder) {
  std::error_code ec;
  std::string unreadable = "cannot read the plug-in folder " + folder.string() + ": ";
  fs::file_status status = fs::status(folder, ec);
  if (status.type() == fs::file_type::not_found)
    return "the plug-in folder " + folder.string() + " does not exist";
  if (ec) return unreadable + ec.message();
  if (!fs::is_directory(status)) return folder.string() + " is a file, not a plug-in folder";
  fs::directory_iterator list(folder, ec);
  if (ec) return unreadable + ec.message();
  bool found = fs::exists(folder / kPluginFile, ec);
  if (ec) return unreadable + ec.message();
  if (!found) return folder.string() + " holds no " + kPluginFile + ", the plug-in library";
  return {};
}

// Why files cannot be written in |folder| (made when missing), or empty when they can.
std::string UnwritableFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  fs::path probe = folder / ".write-check";
  FILE* file = std::fopen(probe.c_str(), "w");
  if (!file) return std::strerror(errno);
  std::fclose(file);
  fs::remove(probe, ec);
  return {};
}

// The provider suite's entries the host's own components call: create, close, the panel's window and
// its URL (a block the host frees with the C runtime).
using CreatePanelProc = int32_t (*)(const char*, void*, double, double, double, double, double, int32_t,
                                    void*, void*, void*, uint8_t, uint8_t, uint8_t, const char*, int32_t*);
using ClosePanelProc = int32_t (*)(int32_t);
using GetPanelWindowProc = int32_t (*)(int32_t, void**);
using GetPanelUrlProc = int32_t (*)(int32_t, char**);

// The sample panel's page from its start to its last step.
bool RunSample(const Options& options, const fs::path& console, bool consoleOnStderr, size_t& consoleLines,
               const sim::Progress& progress, const sim::StderrWatch& errors) {
  progress.Line("host", "runtime started at workspace layout; the panel's page loads in the helper");
  sim::PageRunSettings settings{console, options.timeoutMilliseconds, consoleOnStderr};
  std::string failure = sim::RunSamplePage(settings, progress, errors, RunHostLoop, consoleLines);
  if (!failure.empty()) {
    progress.Line("host", "the page's run failed: no other panel is opened, and the plug-in is shut down");
    std::fprintf(stderr, "imbrast-sim: %s\n", failure.c_str());
    return false;
  }
  progress.Line("host", "the page did every step");
  return true;
}

// The picture of a panel's window, saved for a person to look at, with a line saying what it shows.
// False when the panel presented a frame with nothing painted in it.
bool SavePicture(void* window, const std::string& what, const fs::path& png, int timeoutMs,
                 const sim::Progress& progress) {
  sim::PanelPicture picture = sim::SavePanelPicture(window, png, RunHostLoop, timeoutMs);
  if (picture.outcome == sim::PanelPicture::kSaved) {
    progress.Line("host", "picture of " + what + " saved: " + png.string());
  } else {
    progress.Line("host", "no picture of " + what + ": " + picture.why);
  }
  return picture.outcome != sim::PanelPicture::kNothingPainted;
}

// The provider's panel |id| shows the page the provider suite names.
bool SaveProviderPicture(void* const* provider, int32_t id, const fs::path& png, int timeoutMs,
                         const sim::Progress& progress) {
  void* window = nullptr;
  char* url = nullptr;
  reinterpret_cast<GetPanelWindowProc>(provider[2])(id, &window);
  reinterpret_cast<GetPanelUrlProc>(provider[4])(id, &url);
  std::string page = url && *url ? url : "no page";
  std::free(url);
  return SavePicture(window, "the provider's panel (its page " + page + ")", png, timeoutMs, progress);
}

// The application frame's panel shows the runtime's start page, drawn into the window the plug-in
// gave the host as its panel window.
bool SaveFramePicture(const fs::path& png, int timeoutMs, const sim::Progress& progress) {
  return SavePicture(sim::UI().panelWindow, "the application frame's panel (the plug-in's start page)", png,
                     timeoutMs, progress);
}

// The windows of the process, by handle, before the plug-in starts.
std::set<HWND> WindowsNow() {
  std::set<HWND> windows;
  for (const win32_standin::WindowRecord& w : win32_standin::LiveWindows()) windows.insert(w.hwnd);
  return windows;
}

std::string Narrow(const std::u16string& text) {
  std::string narrow;
  for (char16_t c : text) narrow += c < 128 ? static_cast<char>(c) : '?';
  return narrow;
}

// What the shut-down plug-in left in the window system, one line each: windows made since it started,
// and windows or classes whose procedure is the plug-in's code (a message to one would run code that is
// about to be unloaded).
std::vector<std::string> PluginLeftovers(const fs::path& library, const std::set<HWND>& before) {
  void* handle = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  Dl_info plugin{};
  if (!handle || !::dladdr(::dlsym(handle, "PluginMain"), &plugin)) plugin.dli_fbase = nullptr;
  if (handle) ::dlclose(handle);
  auto plugins = [&](WNDPROC proc) {
    Dl_info where{};
    return plugin.dli_fbase && proc && ::dladdr(reinterpret_cast<void*>(proc), &where) &&
           where.dli_fbase == plugin.dli_fbase;
  };
  std::vector<std::string> left;
  char handleText[32];
  for (const win32_standin::WindowRecord& w : win32_standin::LiveWindows()) {
    bool made = !before.count(w.hwnd), code = plugins(w.proc);
    if (!made && !code) continue;
    std::snprintf(handleText, sizeof handleText, "%p", static_cast<void*>(w.hwnd));
    left.push_back(std::string("window ") + handleText + " of class \"" + Narrow(w.className) +
                   "\" (thread " + std::to_string(w.thread) + ")" +
                   (code ? ", its procedure in the plug-in" : ""));
  }
  for (const win32_standin::ClassRecord& c : win32_standin::RegisteredClasses())
    if (plugins(c.proc))
      left.push_back("window class \"" + Narrow(c.name) + "\", its procedure in the plug-in");
  return left;
}

// After shutdown the host's documents are printed, and no helper may be left behind.
bool CheckAfterShutdown(const sim::Progress& progress) {
  progress.Line("host", "the host's document model:");
  for (const std::string& line : sim::DocumentModelLines()) std::printf("  %s\n", line.c_str());
  // The runtime's shutdown waits for its helpers; a moment more covers a process still being reaped.
  std::vector<std::string> children = sim::ChildProcesses();
  for (int i = 0; i < 50 && !children.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    children = sim::ChildProcesses();
  }
  progress.Line("host", "helper processes left running: " + std::to_string(children.size()));
  for (const std::string& child : children) std::printf("  %s\n", child.c_str());
  return children.empty();
}

}  // namespace

#ifdef IMBRAST_SIM_LSAN_SUPPRESSIONS
// The sanitizer build reads the project's leak suppressions for this program by itself.
extern "C" const char* __lsan_default_options() {
  return "suppressions=" IMBRAST_SIM_LSAN_SUPPRESSIONS ":print_suppressions=0";
}
#endif

int main(int argc, char** argv) {
  // Line by line, so the plug-in's own lines on stderr interleave where they happened.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
#ifdef IMBRAST_SIM_LSAN_SUPPRESSIONS
  // The helpers the plug-in's browser starts read them from the environment they inherit.
  if (!std::getenv("LSAN_OPTIONS"))
    ::setenv("LSAN_OPTIONS", "suppressions=" IMBRAST_SIM_LSAN_SUPPRESSIONS ":print_suppressions=0", 1);
#endif
  Options options;
  if (!Parse(argc, argv, options)) {
    std::fprintf(stderr, "%s  (imbrast-sim --help for more)\n", kUsageLine);
    return 2;
  }
  if (options.help) return Usage();
  std::error_code ec;
  fs::path folder = fs::absolute(options.folder, ec);
  if (std::string problem = CheckFolder(folder); !problem.empty()) {
    std::fprintf(stderr, "imbrast-sim: %s\n", problem.c_str());
    return 1;
  }
  for (const char* item : {"icudtl.dat", "settings.json", "www"})
    if (!fs::exists(folder / item, ec))
      std::fprintf(stderr, "imbrast-sim: warning: %s has no %s\n", folder.c_str(), item);

  // Without the helper the runtime starts no page; the run goes on to show what the plug-in does.
  std::string helperMissing = sim::MissingHelper(folder);
  if (!helperMissing.empty()) std::fprintf(stderr, "imbrast-sim: %s\n", helperMissing.c_str());
  sim::Progress progress;
  std::unique_ptr<sim::StderrWatch> errors;
  if (options.sample) errors = std::make_unique<sim::StderrWatch>();

  sim::LoadedPlugin plugin;
  if (!plugin.Load((folder / kPluginFile).string())) {
    std::fprintf(stderr, "imbrast-sim: %s\n", plugin.error().c_str());
    return 1;
  }
  progress.Line("host", "loaded " + (folder / kPluginFile).string());
  // The editor's window is there before the plug-in starts; the panels open above it.
  void* hostWindow = sim::OpenHostWindow();
  const std::set<HWND> windowsBefore = WindowsNow();

  // The host's log folder, where the plug-in keeps its pages' console log and the host its own. The
  // host names it to the plug-in even when it cannot be written (a read-only plug-in folder): the
  // browser runtime then logs the pages' console on stderr, and the run goes on from there.
  fs::path logs = folder / "host-logs";
  std::string logsProblem = UnwritableFolder(logs);
  if (!logsProblem.empty())
    std::fprintf(
        stderr,
        "imbrast-sim: cannot write the host's log folder %s: %s; the pages' console goes to standard "
        "error, and no call log or picture is kept\n",
        logs.c_str(), logsProblem.c_str());
  sim::UI().folders[5] = logs.string();
  // The host's settings folder (kind 1), where a manifest may name the start page.
  if (!options.settingsFolder.empty())
    sim::UI().folders[1] = fs::absolute(options.settingsFolder, ec).string();
  fs::path console = logs / "console.log";
  size_t consoleLines = 0;
  sim::CallLogWriter calls(logsProblem.empty() ? logs / "calls.log" : fs::path(), options.log);
  if (!calls.error().empty()) {
    std::fprintf(stderr, "imbrast-sim: warning: no call log: %s\n", calls.error().c_str());
  } else if (logsProblem.empty()) {
    progress.Line("host",
                  "every call the plug-in makes into the host goes to " + (logs / "calls.log").string());
  }
  auto step = [&](const char* heading) { calls.Step(heading); };

  // Every call into the plug-in comes back within the run's time limit, or the watchdog ends the run.
  const int limit = options.timeoutMilliseconds;
  auto watch = [limit](const char* what) { return std::make_unique<sim::WatchdogStep>(what, limit); };
  auto startup = watch("the plug-in's start-up");
  int32_t started = plugin.Call("Startup");
  startup.reset();
  progress.Line("host", "Startup -> " + Result(started));
  step("start-up asked of the host:");
  if (started != 0) return 1;

  bool ok = helperMissing.empty();
  const IBHostCallbackTable& table = sim::UI().callbacks;
  int entries = 0;
  for (void* entry : table.entries) entries += entry != nullptr;
  progress.Line("host", "callback table: version " + std::to_string(table.version) + ", " +
                            std::to_string(entries) + " of 17 entries set");
  auto provider = static_cast<void* const*>(sim::FindAddedSuite(kProviderSuite, 2));
  progress.Line("host", std::string("provider suite \"") + kProviderSuite +
                            "\" version 2: " + (provider ? "added" : "missing"));
  auto handlers = velt::sim::HandlerCodes(velt::sim::Workspace());
  std::string codes;
  if (!handlers.empty())
    for (size_t i = 0; i < handlers[0].size(); ++i)
      codes += (i ? " " : " (") + FourCC(static_cast<int32_t>(handlers[0][i])) +
               (i + 1 == handlers[0].size() ? ")" : "");
  progress.Line("host", "workspace handlers: " + std::to_string(handlers.size()) + codes);

  // The user activates a document view, the editor's window as a widget; the host then lays out its
  // workspace.
  auto layout = watch("the workspace events and idle turns");
  VELTWidget documentView = velt::sim::AdoptWidget(hostWindow);
  // The editor starts the panel runtime at workspace layout when a start is pending; only a runtime
  // started that way runs the page's commands before any other panel is open.
  if (options.sample) sim::UI().startPending = 1;
  velt::sim::SendEvent(velt::sim::Workspace(), IB_FOURCC('a', 'c', 'f', '+'), documentView);
  velt::sim::SendEvent(velt::sim::Workspace(), IB_FOURCC('w', 'l', 'c', 'p'));
  progress.Line("host", "the user activates a document view ('acf+') and the workspace is laid out ('wlcp')");
  step("workspace events 'acf+' and 'wlcp':");

  int notifierCalls = 0;
  for (int i = 0; i < options.idleTurns; ++i) notifierCalls += sim::RunIdle();
  progress.Line("host", std::to_string(options.idleTurns) + " idle turns, " + std::to_string(notifierCalls) +
                            " notifier calls");
  step("idle:");
  layout.reset();

  // A page run that failed ends the run on its one line: no other panel is opened.
  bool pageFailed = false;
  if (options.sample && !helperMissing.empty()) {
    progress.Line("host", "no page run without the helper");
  } else if (options.sample) {
    // The runtime started at workspace layout (host state 3), so its page's commands run at once.
    auto sample = watch("the sample page's run");
    pageFailed = !RunSample(options, console, !logsProblem.empty(), consoleLines, progress, *errors);
    sample.reset();
    auto framePicture = watch("the wait for the frame's picture");
    if (!pageFailed)
      ok = SaveFramePicture(logs / "frame-panel.png", options.timeoutMilliseconds, progress) && ok;
    framePicture.reset();
    ok = !pageFailed && ok;
    step("runtime start and the sample page's run:");
  } else if (table.entries[0]) {
    auto stateChanged = reinterpret_cast<IBHostStateProc>(table.entries[0]);
    auto state = watch("the host state change to 2");
    const int32_t changed = stateChanged(2);
    state.reset();
    progress.Line("host", "host state 2 -> " + std::to_string(changed));
    step("runtime start:");
    RunHostLoop(options.runMilliseconds);
    PrintConsole(console, consoleLines, progress);
    progress.Line("host", "host loop for " + std::to_string(options.runMilliseconds) +
                              " ms: the application frame's panel");
    auto framePicture = watch("the wait for the frame's picture");
    ok = SaveFramePicture(logs / "frame-panel.png", options.timeoutMilliseconds, progress) && ok;
    framePicture.reset();
    step("the application frame's panel:");
  }

  if (provider && !pageFailed) {
    auto create = reinterpret_cast<CreatePanelProc>(provider[0]);
    auto close = reinterpret_cast<ClosePanelProc>(provider[1]);
    int32_t id = 0;
    auto creating = watch("the provider's panel creation");
    int32_t created =
        create("", nullptr, 10, 10, 330, 250, 1.0, 0, nullptr, nullptr, nullptr, 1, 0, 1, "{}", &id);
    creating.reset();
    progress.Line("host", "provider create panel -> " + Result(created) + ", panel id " + std::to_string(id));
    RunHostLoop(options.runMilliseconds);
    PrintConsole(console, consoleLines, progress);
    progress.Line("host",
                  "host loop for " + std::to_string(options.runMilliseconds) + " ms: the provider's panel");
    // The provider's panel is drawn off screen: its presented frame is saved for a person to look at.
    auto picture = watch("the wait for the provider's picture");
    if (created == 0)
      ok = SaveProviderPicture(provider, id, logs / "provider-panel.png", options.timeoutMilliseconds,
                               progress) &&
           ok;
    picture.reset();
    // The user clicks; the plug-in's input routing decides whether the page or the host gets it.
    if (!options.clicks.empty() && !sim::WaitForPanelContent(RunHostLoop, 10000))
      progress.Line("host", "the provider's panel shows nothing: clicks find only the host");
    int pageClicks = 0;
    for (auto [x, y] : options.clicks) {
      std::string where = sim::ClickAt(x, y, RunHostLoop);
      pageClicks += where.rfind("the page", 0) == 0;
      progress.Line("host", "host click at (" + std::to_string(x) + ", " + std::to_string(y) + "): " + where);
    }
    // A page answers a click from its render process: the host loop runs on, a turn for each click a
    // page took, before their lines are read.
    for (int i = 0; i < std::max(pageClicks, options.clicks.empty() ? 0 : 1); ++i)
      RunHostLoop(options.runMilliseconds);
    if (!options.clicks.empty()) PrintConsole(console, consoleLines, progress);
    auto closing = watch("the provider's panel closing");
    int32_t closed = close(id);
    closing.reset();
    progress.Line("host", "provider close panel " + std::to_string(id) + " -> " + Result(closed));
    int32_t again = close(id);
    progress.Line("host", "provider close panel " + std::to_string(id) + " again -> " + Result(again) +
                              (again != 0 ? ", refused as expected: the panel is gone"
                                          : ", but a closed panel should be refused"));
    ok = ok && created == 0 && again != 0;
    step("the provider's panel:");
  }

  // The host's own panel through its callback table: closing parks it, and the next panel reuses it.
  if (table.entries[10] && table.entries[12] && !pageFailed) {
    using HostCreatePanelProc = int32_t (*)(const char*, void*, double, double, double, double, double, void*,
                                            void*, int32_t*, uint8_t, void*, uint8_t);
    auto create = reinterpret_cast<HostCreatePanelProc>(table.entries[10]);
    auto close = reinterpret_cast<ClosePanelProc>(table.entries[12]);
    int32_t first = 0, second = 0;
    auto panels = watch("the host's own panels");
    int32_t created = create("", nullptr, 0, 0, 200, 100, 1.0, nullptr, nullptr, &first, 1, nullptr, 0);
    int32_t closed = close(first);
    int32_t reopened = create("", nullptr, 0, 0, 200, 100, 1.0, nullptr, nullptr, &second, 1, nullptr, 0);
    panels.reset();
    RunHostLoop(options.runMilliseconds);
    progress.Line("host",
                  "host panel " + std::to_string(first) + " -> " + Result(created) + ", closed -> " +
                      Result(closed) + ", next panel " + std::to_string(second) + " -> " + Result(reopened) +
                      ": " +
                      (created == 0 && reopened == 0 && first == second ? "the parked panel was reused"
                                                                        : "a new panel"));
    close(second);
    step("host panel:");
  }

  auto shutdown = watch("the plug-in's shutdown");
  int32_t stopped = plugin.Call("Shutdown");
  shutdown.reset();
  progress.Line("host", "Shutdown -> " + Result(stopped));
  step("shutdown asked of the host:");

  int leftEntries = 0;
  for (void* entry : sim::UI().callbacks.entries) leftEntries += entry != nullptr;
  bool suiteLeft = sim::FindAddedSuite(kProviderSuite, 2) != nullptr;
  size_t handlersLeft = velt::sim::HandlerCount(velt::sim::Workspace());
  int idleLeft = sim::RunIdle();
  std::vector<std::string> windowsLeft = PluginLeftovers(folder / kPluginFile, windowsBefore);
  progress.Line("host", "left in the host: " + std::to_string(leftEntries) +
                            " callback entries, provider suite " + (suiteLeft ? "added" : "removed") + ", " +
                            std::to_string(handlersLeft) + " workspace handlers, " +
                            std::to_string(idleLeft) + " idle notifiers, " +
                            std::to_string(windowsLeft.size()) + " windows or window classes of the plug-in");
  for (const std::string& line : windowsLeft) std::printf("  %s\n", line.c_str());
  ok = ok && stopped == 0 && leftEntries == 0 && !suiteLeft && handlersLeft == 0 && idleLeft == 0 &&
       windowsLeft.empty();
  plugin.Unload();
  sim::CloseHostWindow();
  ok = CheckAfterShutdown(progress) && ok;
  std::printf("%s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
