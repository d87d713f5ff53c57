// imbrast-sim's page watch: the runtime's console entries, the plug-in's console log matched to them,
// and the runtime's and plug-in's lines on stderr that say a page cannot run.
#include "page_watch.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "hung_page.h"

namespace imbrast::sim {

namespace fs = std::filesystem;

namespace {

constexpr const char* kHelperName = "Vantrel Halvyn Helper";

// Bytes of |file| from |offset| on; |offset| moves past them.
std::string ReadFrom(const fs::path& file, size_t& offset) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < static_cast<std::streamoff>(offset)) offset = 0;  // a new file in its place
  if (size <= static_cast<std::streamoff>(offset)) return {};
  in.seekg(static_cast<std::streamoff>(offset));
  std::string text(static_cast<size_t>(size) - offset, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  offset += text.size();
  return text;
}

// A URL's %XX escapes decoded, so that it compares with a path.
std::string Unescaped(const std::string& url) {
  std::string text;
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size() && std::isxdigit(static_cast<unsigned char>(url[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(url[i + 2]))) {
      text += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      text += url[i];
    }
  }
  return text;
}

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The plug-in writes a message as one line: line breaks become spaces, and a long one is cut and ends
// in "...".
bool SameMessage(const std::string& message, const std::string& line) {
  std::string flat = message;
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  std::replace(flat.begin(), flat.end(), '\r', ' ');
  if (flat == line) return true;
  return line.size() >= 3 && line.compare(line.size() - 3, 3, "...") == 0 &&
         flat.compare(0, line.size() - 3, line, 0, line.size() - 3) == 0;
}

// What the runtime's last line about a render process says of it ("exited with status 3"), without
// the process number; empty when it has none with |text|.
std::string RenderProcessLine(const StderrWatch& errors, const std::string& text) {
  const std::string prefix = "[cef] render process ";
  std::string line = errors.LastLineWith(text);
  size_t at = line.find(prefix);
  if (line.empty() || at == std::string::npos) return {};
  size_t number = line.find(' ', at + prefix.size());
  return number == std::string::npos ? std::string() : line.substr(number + 1);
}

// A native function of the extension throws from the extension's own script ("v8/..."): the error's place
// for the page's author is the first place of its stack, as the message holds it ("fn@URL:LINE:COLUMN"),
// that is a page's. Whatever else is left as it is.
void PlaceInThePage(RuntimeConsoleEntry& entry) {
  if (entry.source.rfind("v8/", 0) != 0) return;
  for (size_t at = entry.message.find('@'); at != std::string::npos; at = entry.message.find('@', at + 1)) {
    const size_t end = std::min(entry.message.find_first_of(" \n", at), entry.message.size());
    const std::string place = entry.message.substr(at + 1, end - at - 1);
    const size_t column = place.rfind(':');
    const size_t line = column == std::string::npos || column == 0 ? std::string::npos : place.rfind(':', column - 1);
    if (line == std::string::npos || place.rfind("v8/", 0) == 0 ||
        (place.find("://") == std::string::npos && place.rfind("data:", 0) != 0))
      continue;
    const std::string number = place.substr(line + 1, column - line - 1);
    if (!AllDigits(number) || !AllDigits(place.substr(column + 1))) continue;
    entry.source = place.substr(0, line);
    entry.line = std::atoi(number.c_str());
    return;
  }
}

}  // namespace

size_t ParseRuntimeConsole(const std::string& text, size_t offset, std::vector<RuntimeConsoleEntry>& entries) {
  size_t pos = offset;
  for (size_t end; (end = text.find('\n', pos)) != std::string::npos;) {
    // Looked for within the line only, so that other lines cost their own length.
    const std::string_view first(text.data() + pos, end - pos);
    const size_t inOpen = first.find(":CONSOLE(");
    const size_t inClose = inOpen == std::string_view::npos ? inOpen : first.find(")] \"", inOpen);
    const size_t open = pos + inOpen, close = pos + inClose;
    if (text[pos] != '[' || inOpen == std::string_view::npos || inClose == std::string_view::npos) {
      pos = end + 1;
      continue;
    }
    RuntimeConsoleEntry entry;
    const std::string number = text.substr(open + 9, close - open - 9);
    if (!AllDigits(number)) {
      pos = end + 1;
      continue;
    }
    entry.line = std::atoi(number.c_str());
    // The header's fields: [WRITTEN:]LEVEL
    std::string header = text.substr(pos + 1, open - pos - 1);
    entry.popup = header.rfind("popup:", 0) == 0;
    size_t colon = header.rfind(':');
    entry.level = colon == std::string::npos ? header : header.substr(colon + 1);
    if (colon != std::string::npos) {
      std::string written = header.substr(0, colon);
      written = written.substr(written.rfind(':') == std::string::npos ? 0 : written.rfind(':') + 1);
      if (AllDigits(written)) entry.writtenMs = std::atoll(written.c_str());
    }
    // The entry ends with the first line that ends in: ", source: SOURCE (LINE)
    const size_t message = close + 4;
    const std::string tail = " (" + number + ")";
    size_t lineEnd = end;
    bool whole = true;
    for (;;) {
      const size_t source = text.rfind("\", source: ", lineEnd);
      if (source != std::string::npos && source >= message && lineEnd >= tail.size() &&
          text.compare(lineEnd - tail.size(), tail.size(), tail) == 0 && source + 11 <= lineEnd - tail.size()) {
        entry.message = text.substr(message, source - message);
        entry.source = text.substr(source + 11, lineEnd - tail.size() - source - 11);
        break;
      }
      // A message may span lines, but not into the next entry: a line without its end was no entry.
      const size_t next = lineEnd + 1;
      if (next < text.size() && text[next] == '[' &&
          std::string_view(text.data() + next, std::min(text.size(), text.find('\n', next)) - next)
                  .find(":CONSOLE(") != std::string_view::npos) {
        whole = false;
        break;
      }
      lineEnd = text.find('\n', next);
      if (lineEnd == std::string::npos) return pos;  // still being written
    }
    if (!whole) {
      pos = end + 1;
      continue;
    }
    entries.push_back(std::move(entry));
    pos = lineEnd + 1;
  }
  return pos;
}

std::string UncaughtError(const RuntimeConsoleEntry& entry) {
  if (entry.level != "ERROR" || entry.message.rfind("Uncaught", 0) != 0) return {};
  std::string where = entry.source;
  if (!where.empty() && entry.line > 0) where += ":" + std::to_string(entry.line);
  return "the page threw an error: " + entry.message + (where.empty() ? "" : " (" + where + ")");
}

PageWatch::PageWatch(PageWatchSettings settings, const StderrWatch& errors, const Progress& progress)
    : settings_(std::move(settings)), errors_(errors), progress_(progress) {}

void PageWatch::NamePanel(const fs::path& folder, std::string panel) {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  panels_.push_back({"file://" + (folder / "").string(), std::move(panel), now});
}

std::string PageWatch::PanelOf(const std::string& source, int64_t writtenMs) const {
  const std::string path = Unescaped(source);
  for (auto it = panels_.rbegin(); it != panels_.rend(); ++it)
    if (path.rfind(it->folderUrl, 0) == 0 && (writtenMs < 0 || writtenMs >= it->sinceMs)) return it->panel;
  for (const NamedPanel& named : panels_)  // written before the panel was named
    if (path.rfind(named.folderUrl, 0) == 0) return named.panel;
  return {};
}

void PageWatch::Show(const std::string& line, int64_t writtenMs, const std::string& source, bool popup) {
  for (auto& [text, count] : counted_) count += line.find(text) != std::string::npos;
  if (leftOut_ > 0 || lines_.size() == kShownPageLines || shownBytes_ + line.size() > kShownPageBytes) {
    if (leftOut_++ == 0)
      progress_.Line("host",
                     "the pages have written " + std::to_string(lines_.size()) +
                         " console lines; the later ones are not shown or kept here, only in " +
                         (settings_.consoleOnStderr ? std::string("the runtime's entries on standard error")
                                                    : settings_.consoleLog.string()));
    return;
  }
  const std::string panel = PanelOf(source, writtenMs);
  // A popup a panel's page opened is told apart from the panel's page, though it may show the panel's files.
  const char* kind = popup ? "popup" : "page";
  // The runtime's line for a file a page could not load names the file only as the entry's source.
  const bool resource = line.rfind("Failed to load resource: ", 0) == 0 && !source.empty();
  progress_.LineAt(writtenMs < 0 ? progress_.ElapsedMs() : progress_.MsSinceStart(writtenMs),
                   panel.empty() ? kind : (panel + " " + kind).c_str(),
                   resource ? line + " (" + source + ")" : line);
  shownBytes_ += line.size();
  lines_.push_back(line);
  taken_.push_back(line);
}

const std::string& PageWatch::Look() {
  // The runtime's entries first: the plug-in writes its console line before the runtime logs the entry,
  // so every line read below has its entry read by then.
  std::vector<RuntimeConsoleEntry> entries;
  if (settings_.consoleOnStderr) {
    const std::string text = errors_.TextFrom(stderrRead_);
    stderrRead_ += ParseRuntimeConsole(text, 0, entries);
  } else {
    runtimeText_ += ReadFrom(settings_.runtimeLog, runtimeRead_);
    const size_t used = ParseRuntimeConsole(runtimeText_, 0, entries);
    runtimeText_.erase(0, used);
  }
  for (RuntimeConsoleEntry& entry : entries) {
    PlaceInThePage(entry);
    if (settings_.consoleOnStderr) Show(entry.message, entry.writtenMs, entry.source, entry.popup);
    if (failure_.empty()) failure_ = UncaughtError(entry);
    if (!settings_.consoleOnStderr) unmatched_.push_back(std::move(entry));
  }
  if (!settings_.consoleOnStderr) {
    consolePartial_ += ReadFrom(settings_.consoleLog, consoleRead_);
    size_t begin = 0;
    for (size_t end; (end = consolePartial_.find('\n', begin)) != std::string::npos; begin = end + 1) {
      const std::string line = consolePartial_.substr(begin, end - begin);
      // A line without an entry is the plug-in's own; it is shown when it is read.
      auto match = std::find_if(unmatched_.begin(), unmatched_.end(),
                                [&](const RuntimeConsoleEntry& e) { return SameMessage(e.message, line); });
      int64_t written = -1;
      std::string source;
      bool popup = false;
      if (match != unmatched_.end()) {
        written = match->writtenMs;
        source = match->source;
        popup = match->popup;
        unmatched_.erase(unmatched_.begin(), match + 1);
      }
      Show(line, written, source, popup);
    }
    consolePartial_.erase(0, begin);
  }
  if (failure_.empty()) failure_ = RuntimeFailure();
  return failure_;
}

std::string PageWatch::RuntimeFailure() const {
  // A page that holds its render process never writes another line, nor fails a load.
  if (std::string hung = HungPageFailure(); !hung.empty()) return hung;
  // A helper the system cannot run fails every page's load; the load's error would not say why.
  std::string notStarted = errors_.LineWith("[cef] cannot start the render process \"");
  if (size_t why = notStarted.find("\": "); why != std::string::npos) {
    const size_t path = notStarted.find('"') + 1;
    const std::string reason = notStarted.substr(why + 3);
    return "the helper \"" + notStarted.substr(path, why - path) + "\" cannot be started: " +
           (reason.rfind("Exec format error", 0) == 0
                ? "it is not a program the system can start (" + reason +
                      "; a script needs a first line \"#!\" naming its interpreter)"
                : reason);
  }
  // The runtime's log says when the page itself cannot be had.
  std::string failedLoad = errors_.LineWith("[cef] the page ");
  if (size_t at = failedLoad.find(" did not load: "); at != std::string::npos) {
    size_t page = failedLoad.find("[cef] the page ") + 15;
    return "the page did not load: " + failedLoad.substr(page, at - page) + ": " + failedLoad.substr(at + 15);
  }
  // The runtime ends a renderer for what its page does (it does not read what it is sent): the page loses
  // its state even when the plug-in reloads it, so the first cut-off is the run's failure, on a slow
  // machine as on a fast one.
  const std::string cutOffMark = "; it is cut off";
  const std::string givenUp = errors_.LineWith("; the panel is given up and not reloaded again");
  const size_t why = givenUp.find("the renderer of ");
  const std::string givenUpText = givenUp.substr(why == std::string::npos ? 0 : why);
  if (const std::string what = RenderProcessLine(errors_, cutOffMark); !what.empty())
    return "the renderer was cut off by the browser runtime: it " + what.substr(0, what.find(cutOffMark)) +
           (givenUp.empty() ? "" : "; the plug-in reloaded the page and gave the panel up: " + givenUpText);
  // The plug-in reloads a page whose renderer ended, a few times; then it gives the panel up.
  if (!givenUp.empty()) {
    std::string end = RenderProcessLine(errors_, "[cef] render process ");
    return std::string("the helper \"") + kHelperName + "\" ended at every start and the plug-in gave the panel up: " +
           givenUpText + (end.empty() ? "" : "; its last end: " + end);
  }
  // A helper that never says a word: the runtime's log says so once the start time-out is over.
  std::string silent = RenderProcessLine(errors_, " has said nothing within ");
  if (!silent.empty())
    return std::string("the helper \"") + kHelperName + "\" started but never answered the browser: it " + silent +
           " (the start time-out, --start-timeout-ms)";
  return {};
}

std::vector<std::string> PageWatch::TakeLines() {
  std::vector<std::string> lines;
  lines.swap(taken_);
  return lines;
}

size_t PageWatch::LinesWith(const std::string& text) {
  auto [it, added] = counted_.try_emplace(text, 0);
  if (added)
    it->second = static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    }));
  return it->second;
}

}  // namespace imbrast::sim
