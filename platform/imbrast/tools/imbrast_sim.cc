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
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "call_log.h"
#include "host_click.h"
#include "hung_page.h"
#include "imbrast/ib_sim.h"
#include "page_watch.h"
#include "sample_run.h"
#include "standin/cef_runtime_testing.h"
#include "thread_check.h"
#include "user_folders.h"
#include "velt/velt.h"
#include "vxgl_testing.h"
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

// What the host loop watches while it runs: the pages (their lines, and the failure that ends the run)
// and the host's record of the plug-in's calls, taken in as it grows.
struct RunWatch {
  sim::PageWatch* pages = nullptr;
  sim::CallLogWriter* calls = nullptr;
};
RunWatch gRun;

// Takes in what came since the last look; false once the run has failed.
bool LookAtTheRun() {
  if (gRun.calls) gRun.calls->Collect();
  return !gRun.pages || gRun.pages->Look().empty();
}

// Said before the host's loop runs for a while, so that no stretch of the run goes unexplained.
void AnnounceHostLoop(const sim::Progress& progress, int milliseconds, const std::string& what) {
  progress.Line("host", "host loop for " + std::to_string(milliseconds) + " ms: " + what);
}

// How many page lines so far hold IMBRAST_SIM_UNTIL_CONSOLE's text; none when the harness waits for none.
std::optional<size_t> MarkedLines() {
  const char* until = std::getenv("IMBRAST_SIM_UNTIL_CONSOLE");
  if (!until || !*until || !gRun.pages) return std::nullopt;
  return gRun.pages->LinesWith(until);
}

// The host's main loop for a while: window messages (the plug-in's timers and posted work) and idle
// turns, as the editor runs them between user actions. False, at once, when the run has failed (a page
// threw or did not load, the helper ended or never answered). With IMBRAST_SIM_UNTIL_CONSOLE set, the
// loop also ends once the pages have written a new console line holding that text (a harness waits for
// a page instead of guessing how long it takes to load); given |untilLines|, once that many such lines
// have been written in all. The time is checked between messages too, so a queue that never runs empty
// (a page logging in a loop) neither holds the loop past it nor keeps the run from being looked at.
bool RunHostLoopUntil(int milliseconds, std::optional<size_t> untilLines) {
  sim::WatchdogStep watch("the host loop of " + std::to_string(milliseconds) + " ms", milliseconds);
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  if (!LookAtTheRun()) return false;
  const std::optional<size_t> seen = MarkedLines();
  const size_t enough = seen ? untilLines.value_or(*seen + 1) : 0;
  auto nextLook = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
  while (std::chrono::steady_clock::now() < end) {
    if (std::chrono::steady_clock::now() >= nextLook) {
      if (!LookAtTheRun()) return false;
      if (seen && *MarkedLines() >= enough) return true;
      nextLook = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    }
    MSG msg;
    const auto turnEnd = std::min(end, nextLook);
    while (std::chrono::steady_clock::now() < turnEnd && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    sim::RunIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return LookAtTheRun();
}

bool RunHostLoop(int milliseconds) { return RunHostLoopUntil(milliseconds, std::nullopt); }

// Whether a browser of |before| has not yet ended (or failed) the load it was asked for then, or a later
// one: the plug-in may replace a load with another as its panel opens.
bool StillLoading(const std::vector<cef_standin::PendingLoad>& before) {
  for (const cef_standin::PendingLoad& now : cef_standin::GetPendingLoadsForTesting())
    for (const cef_standin::PendingLoad& then : before)
      if (now.browser_id == then.browser_id && now.settled < then.load) return true;
  return false;
}

// A panel's host loop: its |milliseconds| start once the pages that were loading have loaded or failed
// to (at most |loadMilliseconds| later), so that a slow machine gives a page the same time as a fast one.
// A console line that ends a host loop ends the wait too.
bool RunPanelHostLoop(const sim::Progress& progress, int milliseconds, int loadMilliseconds) {
  const std::vector<cef_standin::PendingLoad> loading = cef_standin::GetPendingLoadsForTesting();
  if (!loading.empty()) {
    sim::WatchdogStep watch("the wait for the panels' pages to load", loadMilliseconds);
    if (!LookAtTheRun()) return false;
    const std::optional<size_t> seen = MarkedLines();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(loadMilliseconds);
    while (StillLoading(loading)) {
      if (std::chrono::steady_clock::now() >= end) {
        progress.Line("host", "a page is still loading after " + std::to_string(loadMilliseconds) +
                                  " ms (--timeout-ms); the host loop runs on");
        break;
      }
      if (!RunHostLoop(20)) return false;
      if (seen && *MarkedLines() > *seen) return true;
    }
  }
  return RunHostLoop(milliseconds);
}

constexpr const char* kUsageLine =
    "usage: imbrast-sim [--log | --quiet] [--idle N] [--run-ms MS] [--timeout-ms MS] [--start-timeout-ms MS]\n"
    "                   [--sample] [--click X,Y]... [--settings DIR] PLUGIN_FOLDER\n";
constexpr const char* kUsage =
    "%s"
    "  Loads the plug-in from PLUGIN_FOLDER and runs it as the editor does: start-up, a document view,\n"
    "  idle turns, the runtime's start page in the application frame's panel, a provider panel and the\n"
    "  host's own panel on the default page, shutdown. Exits 0 when the plug-in did all of it and left\n"
    "  nothing behind.\n"
    "\n"
    "  PLUGIN_FOLDER holds (checked before the run, one line for each thing that is wrong):\n"
    "    %-36s the plug-in library\n"
    "    %-36s the helper executable, started for every page\n"
    "    icudtl.dat                           the browser engine's ICU data: at least 10 bytes, the\n"
    "                                         first of them not zero\n"
    "    settings.json                        the plug-in's settings (without it, its defaults)\n"
    "    www/index.html                       the start page, or the page that www/manifest.json\n"
    "                                         names with \"start_url\" (and the files it uses)\n"
    "    www-shared/default-page/index.html   the page of a panel opened without one of its own;\n"
    "                                         without it the provider and host panel steps are skipped\n"
    "  The run writes PLUGIN_FOLDER/host-logs: calls.log (every call the plug-in made into the host,\n"
    "  under a heading per step, a call repeated in a row once with its count), console.log (the\n"
    "  pages' console), debug.log (the browser runtime's log) and the panels' pictures frame-panel.png\n"
    "  and provider-panel.png. A page's line is shown with the time the page wrote it and the panel\n"
    "  that wrote it (frame panel, provider panel, host panel), cut at 4096 characters and ended with\n"
    "  \"...\" (debug.log holds the whole line); each host loop is said before it runs. A page's relative\n"
    "  filePath is taken from the folder imbrast-sim was started in, the editor's working folder.\n"
    "\n"
    "  The host's folders, by the code the plug-in asks for (getStandardFolderPath asks for 3 and 4):\n"
    "    0 the host's cache                    none\n"
    "    1 the host's settings                 --settings DIR (none without it)\n"
    "    3 the user's application support      $XDG_DATA_HOME, else $HOME/.local/share\n"
    "    4 the user's home                     $HOME\n"
    "    5 the host's logs                     PLUGIN_FOLDER/host-logs\n"
    "  The host fails a code it has no folder for.\n"
    "\n"
    "  A bad run ends at once with one line on stderr naming the cause, then FAILED (exit 1): a folder\n"
    "  it cannot use (before the plug-in starts, one line for each problem), a page that throws an\n"
    "  uncaught error (with its file and line), a page that does not load, a helper that ends at every\n"
    "  start or says nothing within the start time-out, a panel whose page paints nothing, a renderer\n"
    "  the browser runtime cuts off because its page does not read what it is sent. A page whose\n"
    "  script has not returned for %d s (of processor time: a loaded machine takes longer) ends it too,\n"
    "  naming the page; a loop that does not end is the common cause. The time is that of one task (a\n"
    "  script, a timer callback, a listener, a message to the page): tasks that each return never add up\n"
    "  to it. A task still running after %d s of it when its panel closes or the editor shuts down fails\n"
    "  the run too, with the time it ran. A call into the plug-in or a host\n"
    "  loop that does not come back within its time and %d s more (the time the main thread waits for\n"
    "  a processor on a loaded machine not counted) ends the run with FAILED and exit status %d. A\n"
    "  command line it cannot use (an unknown option, a bad value, no folder or two) is no\n"
    "  run: one line and the usage on stderr, exit status %d, no FAILED.\n"
    "\n"
    "  --log            print the call log too\n"
    "  --quiet          the steps with their times and results only (the default)\n"
    "  --idle N         idle turns after the document view (0 to %d, default 3)\n"
    "  --run-ms MS      how long the host loop runs for each panel, from when its page has loaded or\n"
    "                   failed to (0 to %d, default 1500)\n"
    "  --timeout-ms MS  the longest wait for a panel's page to load, for its picture and for the sample's\n"
    "                   steps, and the longest any call into the plug-in may take (0 to %d, default 20000)\n"
    "  --start-timeout-ms MS  how long the helper may take to answer the first page it is sent before\n"
    "                   the run ends (1 to %d, default %d)\n"
    "  --sample         the start page is the sample panel (halvyn/samples/panel): the host follows its\n"
    "                   steps until it is done (at most --timeout-ms) and raises the host event it waits\n"
    "                   for; the run is ok only when the host's record of the calls it received shows\n"
    "                   every step\n"
    "  --click X,Y      the host clicks at the screen point X,Y once the provider's panel is shown, and\n"
    "                   says whether the page or the host got it (up to %d). The editor's window is 0,0 to\n"
    "                   1280,800; the application frame's panel fills its dock, 0,40 to 1200,800, so its\n"
    "                   page's point is X,Y-40; the provider's panel, 10,10 to 340,260 while it is open,\n"
    "                   covers the frame's top left, and its page's point is X-10,Y-10; a point a page\n"
    "                   paints nothing at (a transparent background) goes to the host\n"
    "  --settings DIR   the host's settings folder (none by default): the plug-in looks for\n"
    "                   Halvyn/settings.json and Halvyn/www/manifest.json there first\n"
    "  --help           this text\n";
constexpr int kMaxIdleTurns = 1000000;
constexpr int kMaxRunMilliseconds = 600000;
constexpr int kDefaultStartTimeoutMs = 10000;
constexpr size_t kMaxClicks = 8;
constexpr const char* kHelperFile = "Vantrel Halvyn Helper";
constexpr int kCommandLineExitStatus = 2;

int Usage() {
  std::printf(kUsage, kUsageLine, kPluginFile, kHelperFile, sim::HungPageSeconds(), sim::BusyAtCloseSeconds(),
              sim::kWatchdogLeewayMs / 1000, sim::kWatchdogExitStatus, kCommandLineExitStatus, kMaxIdleTurns,
              kMaxRunMilliseconds, kMaxRunMilliseconds, kMaxRunMilliseconds, kDefaultStartTimeoutMs,
              static_cast<int>(kMaxClicks));
  return 0;
}

struct Options {
  bool log = false;
  bool help = false;
  int idleTurns = 3;
  int runMilliseconds = 1500;
  bool sample = false;
  int timeoutMilliseconds = 20000;
  int startTimeoutMilliseconds = kDefaultStartTimeoutMs;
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
    } else if (a == "--run-ms" || a == "--idle" || a == "--timeout-ms" || a == "--start-timeout-ms") {
      bool idle = a == "--idle", start = a == "--start-timeout-ms";
      int max = idle ? kMaxIdleTurns : kMaxRunMilliseconds, min = start ? 1 : 0;
      int& value = idle              ? options.idleTurns
                   : a == "--run-ms" ? options.runMilliseconds
                   : start           ? options.startTimeoutMilliseconds
                                     : options.timeoutMilliseconds;
      if (i + 1 >= argc || !ParseCount(argv[i + 1], max, value) || value < min) {
        std::fprintf(stderr, "imbrast-sim: %s takes a whole number from %d to %d, not '%s'\n", a.c_str(), min,
                     max, i + 1 < argc ? argv[i + 1] : "");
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
  return {};
}

// What the folder holds, one line for each thing that is wrong; |fatal| says that the run cannot go on,
// |providerPage| whether the default page of a panel is there (|clicks| are made on it). The plug-in is
// loaded here, beside the other checks, so that one run names every problem of the folder.
struct FolderNote {
  bool fatal;
  std::string text;
};
std::vector<FolderNote> CheckPluginFiles(const fs::path& folder, const std::string& settingsFolder,
                                         sim::LoadedPlugin& plugin, size_t clicks, bool& providerPage) {
  std::vector<FolderNote> notes;
  std::error_code ec;
  const fs::path library = folder / kPluginFile;
  if (!fs::exists(fs::symlink_status(library, ec)))
    notes.push_back({true, folder.string() + " holds no " + kPluginFile + ", the plug-in library"});
  else if (!plugin.Load(library.string()))
    notes.push_back({true, plugin.error()});
  if (std::string helper = sim::MissingHelper(folder); !helper.empty()) notes.push_back({true, helper});

  // The plug-in refuses to start without the engine's ICU data, and its log line does not say why.
  const fs::path icu = folder / "icudtl.dat";
  const std::string icuNeeds =
      ": the plug-in starts only when it holds at least 10 bytes, the first of them not zero (the browser "
      "engine's ICU data)";
  if (!fs::is_regular_file(icu, ec)) {
    notes.push_back({true, folder.string() + " has no file icudtl.dat" + icuNeeds});
  } else {
    std::ifstream in(icu, std::ios::binary);
    char bytes[10] = {};
    in.read(bytes, sizeof bytes);
    if (in.gcount() < 10)
      notes.push_back({true, icu.string() + " holds " + std::to_string(in.gcount()) + " bytes" + icuNeeds});
    else if (bytes[0] == 0)
      notes.push_back({true, icu.string() + " starts with a zero byte" + icuNeeds});
  }

  const fs::path hostSettings = settingsFolder.empty() ? fs::path() : fs::path(settingsFolder) / "Halvyn";
  if (!fs::exists(folder / "settings.json", ec) &&
      (hostSettings.empty() || !fs::exists(hostSettings / "settings.json", ec)))
    notes.push_back({false, folder.string() + " has no settings.json: the plug-in runs with its default settings"});

  // A manifest in the host's settings folder names the start page instead.
  if (hostSettings.empty() || !fs::exists(hostSettings / "www" / "manifest.json", ec)) {
    const fs::path www = folder / "www";
    if (!fs::is_directory(www, ec))
      notes.push_back({true, folder.string() + " has no folder www, the web application: its index.html is the "
                                               "start page (or the page www/manifest.json names)"});
    else if (!fs::exists(www / "index.html", ec) && !fs::exists(www / "manifest.json", ec))
      notes.push_back({true, www.string() + " holds neither index.html, the start page, nor a manifest.json "
                                            "whose \"start_url\" names one"});
  }
  providerPage = fs::is_regular_file(folder / "www-shared" / "default-page" / "index.html", ec);
  if (!providerPage)
    notes.push_back(
        {false,
         folder.string() +
             " has no www-shared/default-page/index.html, the page of a panel opened without "
             "one of its own: the provider and host panel steps are skipped" +
             (clicks ? ", and so are the --click points, clicked once the provider's panel is shown" : "")});
  return notes;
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

// The sample panel's page from its start to its last step; the failure, or empty.
std::string RunSample(const Options& options, sim::PageWatch& watch, sim::CallLogWriter& calls,
                      const sim::Progress& progress) {
  progress.Line("host", "runtime started at workspace layout; the panel's page loads in the helper");
  std::string failure = sim::RunSamplePage(options.timeoutMilliseconds, progress, watch, RunHostLoop, calls);
  if (!failure.empty()) {
    progress.Line("host", "the page's run failed: no other panel is opened, and the plug-in is shut down");
    return failure;
  }
  progress.Line("host", "the page did every step");
  return {};
}

// The picture of a panel's window, saved for a person to look at, with a line saying what it shows.
// The failure when the panel presented a frame with nothing painted in it; empty otherwise.
std::string SavePicture(void* window, const std::string& what, const fs::path& png, int timeoutMs,
                 const sim::Progress& progress) {
  sim::PanelPicture picture = sim::SavePanelPicture(window, png, RunHostLoop, timeoutMs);
  if (picture.outcome == sim::PanelPicture::kSaved) {
    progress.Line("host", "picture of " + what + " saved: " + png.string());
  } else if (picture.outcome != sim::PanelPicture::kStopped) {
    progress.Line("host", "no picture of " + what + ": " + picture.why);
  }
  if (picture.outcome != sim::PanelPicture::kNothingPainted) return {};
  return "the page in " + what + " paints nothing: " + picture.why + "; " + sim::kWhatPagesDraw;
}

// The provider's panel |id| shows the page the provider suite names.
std::string SaveProviderPicture(void* const* provider, int32_t id, const fs::path& png, int timeoutMs,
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
std::string SaveFramePicture(const fs::path& png, int timeoutMs, const sim::Progress& progress) {
  return SavePicture(sim::UI().panelWindow, "the application frame's panel (the plug-in's start page)", png,
                     timeoutMs, progress);
}

// The pages' lines not yet in the story: those written at the last step (a panel's close, which a page
// may hear) and while the plug-in shut down come before the verdict.
void DrainPages(sim::PageWatch& pages) { pages.Look(); }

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
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() {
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
  // A command line it cannot use is no run: its line, the usage and exit status 2, without FAILED.
  if (!Parse(argc, argv, options)) {
    std::fprintf(stderr, "%s  (imbrast-sim --help for more)\n", kUsageLine);
    return kCommandLineExitStatus;
  }
  if (options.help) return Usage();
  // From here every bad run ends with FAILED.
  auto unusable = [] {
    std::fflush(stderr);
    std::printf("FAILED\n");
    return 1;
  };
  std::error_code ec;
  fs::path folder = fs::absolute(options.folder, ec);
  if (std::string problem = CheckFolder(folder); !problem.empty()) {
    std::fprintf(stderr, "imbrast-sim: %s\n", problem.c_str());
    return unusable();
  }
  std::string settingsFolder;
  if (!options.settingsFolder.empty()) settingsFolder = fs::absolute(options.settingsFolder, ec).string();
  sim::LoadedPlugin plugin;
  bool providerPage = false, folderUnusable = false;
  for (const FolderNote& note :
       CheckPluginFiles(folder, settingsFolder, plugin, options.clicks.size(), providerPage)) {
    std::fprintf(stderr, "imbrast-sim: %s\n", note.text.c_str());
    folderUnusable = folderUnusable || note.fatal;
  }
  if (folderUnusable) return unusable();
  cef_standin::SetFirstAnswerTimeoutForTesting(options.startTimeoutMilliseconds);
  sim::WatchForHungPages();
  // IMBRAST_SIM_IDLE_WHEN_WANTED=1: a host that calls the plug-in's idle notifiers only while it asks
  // for idle time (External UI 46), not on every turn of its loop.
  const char* idleWhenWanted = std::getenv("IMBRAST_SIM_IDLE_WHEN_WANTED");
  sim::UI().idleOnlyWhenWanted = idleWhenWanted && std::string(idleWhenWanted) == "1";

  sim::Progress progress;
  // The browser runtime and the plug-in say on stderr why a page cannot run.
  auto errors = std::make_unique<sim::StderrWatch>();
  // The run's failure, said once at its end, just before FAILED.
  std::string failure;
  auto finish = [&](bool ok) {
    errors.reset();  // its copy of stderr is through before the last lines
    // The process ends with its main thread alone: the run's watchdog and the GL driver's threads end here.
    sim::StopWatchdog();
    vxgl::TerminateDisplay();
    const std::string threadsLeft = sim::CheckThreadsAtEnd();
    if (!failure.empty()) std::fprintf(stderr, "imbrast-sim: %s\n", failure.c_str());
    if (!threadsLeft.empty()) std::fprintf(stderr, "imbrast-sim: %s\n", threadsLeft.c_str());
    std::fflush(stderr);
    ok = ok && failure.empty() && threadsLeft.empty();
    std::printf("%s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
  };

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
  // The logs of an earlier run are not this run's pages.
  fs::remove(logs / "console.log", ec);
  fs::remove(logs / "debug.log", ec);
  sim::UI().folders[5] = logs.string();
  // The host's settings folder (kind 1), where a manifest may name the start page.
  if (!settingsFolder.empty()) sim::UI().folders[1] = settingsFolder;
  sim::AnswerUserFolders();
  sim::CallLogWriter calls(logsProblem.empty() ? logs / "calls.log" : fs::path(), options.log);
  if (!calls.error().empty()) {
    std::fprintf(stderr, "imbrast-sim: warning: no call log: %s\n", calls.error().c_str());
  } else if (logsProblem.empty()) {
    progress.Line("host",
                  "every call the plug-in makes into the host goes to " + (logs / "calls.log").string());
  }
  sim::PageWatch pages({logs / "console.log", logs / "debug.log", !logsProblem.empty(),
                        options.startTimeoutMilliseconds},
                       *errors, progress);
  // A page line says which panel wrote it: the start page's is the application frame's panel, the
  // default page's the provider's panel until the host opens a panel of its own on it.
  pages.NamePanel(folder / "www", "frame panel");
  pages.NamePanel(folder / "www-shared" / "default-page", "provider panel");
  gRun = {&pages, &calls};
  auto step = [&](const char* heading) { calls.Step(heading); };
  // A failure of the pages found so far becomes the run's.
  auto failed = [&] {
    if (failure.empty()) failure = pages.failure();
    return !failure.empty();
  };

  // Every call into the plug-in comes back within the run's time limit, or the watchdog ends the run.
  const int limit = options.timeoutMilliseconds;
  auto watch = [limit](const char* what) { return std::make_unique<sim::WatchdogStep>(what, limit); };
  auto startup = watch("the plug-in's start-up");
  int32_t started = plugin.Call("Startup");
  startup.reset();
  progress.Line("host", "Startup -> " + Result(started));
  step("start-up asked of the host:");
  if (started != 0) {
    failure = "the plug-in did not start: Startup answered " + Result(started);
    gRun = {};
    return finish(false);
  }

  bool ok = true;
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

  // A failed run skips every later panel: the plug-in is shut down at once.
  if (options.sample) {
    // The runtime started at workspace layout (host state 3), so its page's commands run at once.
    auto sample = watch("the sample page's run");
    failure = RunSample(options, pages, calls, progress);
    sample.reset();
    auto framePicture = watch("the wait for the frame's picture");
    if (!failed()) failure = SaveFramePicture(logs / "frame-panel.png", options.timeoutMilliseconds, progress);
    framePicture.reset();
    step("runtime start and the sample page's run:");
  } else if (table.entries[0]) {
    auto stateChanged = reinterpret_cast<IBHostStateProc>(table.entries[0]);
    auto state = watch("the host state change to 2");
    const int32_t changed = stateChanged(2);
    state.reset();
    progress.Line("host", "host state 2 -> " + std::to_string(changed));
    // The editor is running once the runtime has started: a start page's commands are answered from
    // here on, whether or not another panel opens.
    auto running = watch("the host state change to 3");
    const int32_t runningChanged = stateChanged(3);
    running.reset();
    progress.Line("host", "host state 3 -> " + std::to_string(runningChanged));
    step("runtime start:");
    AnnounceHostLoop(progress, options.runMilliseconds, "the application frame's panel");
    RunPanelHostLoop(progress, options.runMilliseconds, options.timeoutMilliseconds);
    auto framePicture = watch("the wait for the frame's picture");
    if (!failed()) failure = SaveFramePicture(logs / "frame-panel.png", options.timeoutMilliseconds, progress);
    framePicture.reset();
    step("the application frame's panel:");
  }

  if (provider && providerPage && !failed()) {
    auto create = reinterpret_cast<CreatePanelProc>(provider[0]);
    auto close = reinterpret_cast<ClosePanelProc>(provider[1]);
    int32_t id = 0;
    auto creating = watch("the provider's panel creation");
    int32_t created =
        create("", nullptr, 10, 10, 330, 250, 1.0, 0, nullptr, nullptr, nullptr, 1, 0, 1, "{}", &id);
    creating.reset();
    progress.Line("host", "provider create panel -> " + Result(created) + ", panel id " + std::to_string(id));
    AnnounceHostLoop(progress, options.runMilliseconds, "the provider's panel");
    RunPanelHostLoop(progress, options.runMilliseconds, options.timeoutMilliseconds);
    // The provider's panel is drawn off screen: its presented frame is saved for a person to look at.
    auto picture = watch("the wait for the provider's picture");
    if (created == 0 && !failed())
      failure = SaveProviderPicture(provider, id, logs / "provider-panel.png", options.timeoutMilliseconds,
                                    progress);
    picture.reset();
    // The user clicks; the plug-in's input routing decides whether the page or the host gets it.
    if (!options.clicks.empty() && !failed() && !sim::WaitForPanelContent(RunHostLoop, 10000) && !failed())
      progress.Line("host", "the provider's panel shows nothing: clicks find only the host");
    int pageClicks = 0;
    const size_t linesBeforeClicks = MarkedLines().value_or(0);
    for (auto [x, y] : options.clicks) {
      if (failed()) break;
      std::string where = sim::ClickAt(x, y, RunHostLoop);
      pageClicks += where.rfind("the page", 0) == 0;
      progress.Line("host", "host click at (" + std::to_string(x) + ", " + std::to_string(y) + "): " + where);
    }
    // A page answers a click from its render process: the host loop runs on, a turn for each click a
    // page took, before their lines are read. A harness waiting for lines waits for one a click, however
    // they fell between the clicks.
    const int answerLoops = std::max(pageClicks, options.clicks.empty() ? 0 : 1);
    if (answerLoops > 0 && !failed()) {
      AnnounceHostLoop(progress, answerLoops * options.runMilliseconds,
                       "the pages answer the clicks (" + std::to_string(options.runMilliseconds) +
                           " ms for each click a page took)");
      RunHostLoopUntil(answerLoops * options.runMilliseconds, linesBeforeClicks + answerLoops);
    }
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
  if (table.entries[10] && table.entries[12] && providerPage && !failed()) {
    using HostCreatePanelProc = int32_t (*)(const char*, void*, double, double, double, double, double, void*,
                                            void*, int32_t*, uint8_t, void*, uint8_t);
    auto create = reinterpret_cast<HostCreatePanelProc>(table.entries[10]);
    auto close = reinterpret_cast<ClosePanelProc>(table.entries[12]);
    int32_t first = 0, second = 0;
    pages.NamePanel(folder / "www-shared" / "default-page", "host panel");
    auto panels = watch("the host's own panels");
    int32_t created = create("", nullptr, 0, 0, 200, 100, 1.0, nullptr, nullptr, &first, 1, nullptr, 0);
    int32_t closed = close(first);
    int32_t reopened = create("", nullptr, 0, 0, 200, 100, 1.0, nullptr, nullptr, &second, 1, nullptr, 0);
    panels.reset();
    AnnounceHostLoop(progress, options.runMilliseconds, "the host's own panel");
    RunPanelHostLoop(progress, options.runMilliseconds, options.timeoutMilliseconds);
    progress.Line("host",
                  "host panel " + std::to_string(first) + " -> " + Result(created) + ", closed -> " +
                      Result(closed) + ", next panel " + std::to_string(second) + " -> " + Result(reopened) +
                      ": " +
                      (created == 0 && reopened == 0 && first == second ? "the parked panel was reused"
                                                                        : "a new panel"));
    close(second);
    step("host panel:");
  }
  DrainPages(pages);
  failed();
  gRun = {};

  auto shutdown = watch("the plug-in's shutdown");
  int32_t stopped = plugin.Call("Shutdown");
  shutdown.reset();
  progress.Line("host", "Shutdown -> " + Result(stopped));
  step("shutdown asked of the host:");
  DrainPages(pages);
  failed();

  int leftEntries = 0;
  for (void* entry : sim::UI().callbacks.entries) leftEntries += entry != nullptr;
  bool suiteLeft = sim::FindAddedSuite(kProviderSuite, 2) != nullptr;
  size_t handlersLeft = velt::sim::HandlerCount(velt::sim::Workspace());
  sim::UI().idleOnlyWhenWanted = false;  // whatever is still registered is called, and counted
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
  return finish(ok);
}
