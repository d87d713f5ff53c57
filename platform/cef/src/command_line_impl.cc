// CefCommandLine: program, switches in insertion order, arguments; the process's global command line.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>
#include <sstream>

#include "cef_command_line.h"
#include "runtime.h"

namespace cef_impl {
namespace {

// Holds a command line as program, switches and arguments, parses it from an argv array or a
// single string, and rebuilds either form from those parts. Both ways in meet in Init and both
// ways out in Argv, while switches are stored through Put, which matches names without regard to
// case. Each object guards its parts with its own mutex, and a separate lock covers creating and
// refilling the one global object. That object is read-only to callers, so the runtime fills it
// through ForceInit, which passes over the read-only check.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string Quote(const std::string& s) {
  // An empty item needs quotes as well; without them SplitCommandLine would see only spaces and
  // drop it.
  if (!s.empty() && s.find_first_of(" \t\"") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

class CommandLineImpl : public CefCommandLine {
 public:
  explicit CommandLineImpl(bool read_only = false) : read_only_(read_only) {}

  bool IsValid() override { return true; }
  bool IsReadOnly() override { return read_only_; }
  CefRefPtr<CefCommandLine> Copy() override {
    std::lock_guard<std::mutex> l(mu_);
    // The copy is writable whatever the source was, so copying the global line gives a caller one
    // it can edit. Its own mutex is not needed yet, since no other thread can reach it.
    auto* c = new CommandLineImpl();
    c->program_ = program_;
    c->switches_ = switches_;
    c->args_ = args_;
    return c;
  }
  void InitFromArgv(int argc, const char* const* argv) override {
    std::vector<std::string> v;
    // A null argv gives an empty list, which makes Init clear the line. A null entry becomes an
    // empty string so that the later entries keep their positions.
    for (int i = 0; i < argc && argv; ++i) v.push_back(argv[i] ? argv[i] : "");
    Init(v);
  }
  void InitFromString(const CefString& command_line) override {
    Init(SplitCommandLine(command_line.ToString()));
  }
  void Reset() override {
    if (read_only_) return;
    std::lock_guard<std::mutex> l(mu_);
    program_.clear();
    switches_.clear();
    args_.clear();
  }
  void GetArgv(std::vector<CefString>& argv) override {
    argv.clear();
    for (auto& s : Argv()) argv.emplace_back(s);
  }
  CefString GetCommandLineString() override {
    std::string out;
    for (auto& s : Argv()) {
      if (!out.empty()) out += ' ';
      out += Quote(s);
    }
    return out;
  }
  CefString GetProgram() override {
    std::lock_guard<std::mutex> l(mu_);
    return program_;
  }
  void SetProgram(const CefString& program) override {
    if (read_only_) return;
    std::lock_guard<std::mutex> l(mu_);
    program_ = program.ToString();
  }
  bool HasSwitches() override {
    std::lock_guard<std::mutex> l(mu_);
    return !switches_.empty();
  }
  bool HasSwitch(const CefString& name) override {
    std::lock_guard<std::mutex> l(mu_);
    return Find(name.ToString()) != switches_.end();
  }
  CefString GetSwitchValue(const CefString& name) override {
    std::lock_guard<std::mutex> l(mu_);
    auto it = Find(name.ToString());
    // An absent switch and one stored without a value both give an empty string; HasSwitch tells
    // them apart.
    return it == switches_.end() ? CefString() : CefString(it->second);
  }
  void GetSwitches(SwitchMap& switches) override {
    std::lock_guard<std::mutex> l(mu_);
    switches.clear();
    for (auto& s : switches_) switches[s.first] = s.second;
  }
  void AppendSwitch(const CefString& name) override { AppendSwitchWithValue(name, CefString()); }
  void AppendSwitchWithValue(const CefString& name, const CefString& value) override {
    // read_only_ is const, so it can be tested before the lock is taken.
    if (read_only_ || name.empty()) return;
    std::lock_guard<std::mutex> l(mu_);
    Put(name.ToString(), value.ToString());
  }
  bool HasArguments() override {
    std::lock_guard<std::mutex> l(mu_);
    return !args_.empty();
  }
  void GetArguments(ArgumentList& arguments) override {
    std::lock_guard<std::mutex> l(mu_);
    arguments.assign(args_.begin(), args_.end());
  }
  void AppendArgument(const CefString& argument) override {
    if (read_only_) return;
    std::lock_guard<std::mutex> l(mu_);
    args_.push_back(argument.ToString());
  }
  void PrependWrapper(const CefString& wrapper) override {
    if (read_only_ || wrapper.empty()) return;
    std::lock_guard<std::mutex> l(mu_);
    // Stored in call order and read backwards by Argv, so the wrapper prepended last comes first:
    // prepending a, then b, gives b a program.
    wrappers_.push_back(wrapper.ToString());
  }

  // The runtime's own changes to a read-only line.
  void ForceInit(const std::vector<std::string>& argv) { Init(argv, true); }
  void ForceAppend(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> l(mu_);
    Put(name, value);
  }

 private:
  using Switches = std::vector<std::pair<std::string, std::string>>;

  // The caller must hold mu_ and keep holding it while it uses the iterator, because another
  // thread's Put or Init could move the elements.
  Switches::iterator Find(const std::string& name) {
    std::string key = Lower(name);
    return std::find_if(switches_.begin(), switches_.end(), [&](auto& s) { return Lower(s.first) == key; });
  }
  // A repeated switch takes the new value but keeps its place and first spelling: --Foo=1 followed
  // by --foo=2 leaves Foo=2. The caller holds mu_.
  void Put(const std::string& name, const std::string& value) {
    auto it = Find(name);
    if (it != switches_.end()) {
      it->second = value;
    } else {
      switches_.emplace_back(name, value);
    }
  }
  void Init(const std::vector<std::string>& argv, bool force = false) {
    if (read_only_ && !force) return;
    std::lock_guard<std::mutex> l(mu_);
    program_.clear();
    switches_.clear();
    args_.clear();
    bool switches_done = false;
    for (size_t i = 0; i < argv.size(); ++i) {
      const std::string& a = argv[i];
      // The first entry is the program whatever it looks like, even with a leading dash.
      if (i == 0) {
        program_ = a;
        continue;
      }
      // The first bare -- is dropped and turns all that follows into arguments; a second one is
      // therefore kept as an argument.
      if (!switches_done && a == "--") {
        switches_done = true;
        continue;
      }
      // One or two leading dashes mark a switch and are stripped, so -a=b and --a=b are the same.
      // The size check leaves a lone - as an argument.
      size_t dashes = a.rfind("--", 0) == 0 ? 2 : (a.rfind("-", 0) == 0 && a.size() > 1 ? 1 : 0);
      if (switches_done || dashes == 0) {
        args_.push_back(a);
        continue;
      }
      std::string body = a.substr(dashes);
      // Only the first = separates, so --x=a=b has the value a=b. Both --x and --x= store an empty
      // value, and Argv writes either as --x.
      size_t eq = body.find('=');
      if (eq == std::string::npos) {
        Put(body, "");
      } else {
        Put(body.substr(0, eq), body.substr(eq + 1));
      }
    }
  }
  // Takes mu_ itself, and the mutex is not recursive, so it must not be called with the lock held.
  std::vector<std::string> Argv() {
    std::lock_guard<std::mutex> l(mu_);
    std::vector<std::string> v(wrappers_.rbegin(), wrappers_.rend());
    v.push_back(program_);
    for (auto& s : switches_) {
      std::string item = "--";
      item += s.first;
      if (!s.second.empty()) {
        item += '=';
        item += s.second;
      }
      v.push_back(std::move(item));
    }
    for (auto& a : args_) v.push_back(a);
    return v;
  }

  std::mutex mu_;
  const bool read_only_;
  std::string program_;
  Switches switches_;
  std::vector<std::string> args_;
  std::vector<std::string> wrappers_;
  IMPLEMENT_REFCOUNTING(CommandLineImpl);
};

std::mutex& GlobalLock() {
  static std::mutex lock;
  return lock;
}
// Callers hold GlobalLock() while they test, set or use this reference.
CefRefPtr<CommandLineImpl>& Global() {
  static CefRefPtr<CommandLineImpl> global;
  return global;
}

std::vector<std::string> ReadProcCmdline() {
  // Linux ends each argument here with a NUL byte. Splitting on it keeps empty arguments and adds
  // no extra item after the last one; a file that cannot be opened gives an empty list.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> v;
  std::string item;
  while (std::getline(in, item, '\0')) v.push_back(item);
  return v;
}

}  // namespace

// Splits on spaces and tabs outside quotes. The flag have records that a word has begun even if it
// has no characters, so a "b c" "" gives three items, the last of them empty.
std::vector<std::string> SplitCommandLine(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  bool in_quotes = false, have = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A backslash escapes only a quote or another backslash, inside quotes or out; before any
    // other character it is kept, so C:\dir is unchanged.
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
      cur += text[++i];
      have = true;
    } else if (c == '"') {
      in_quotes = !in_quotes;
      have = true;
    } else if ((c == ' ' || c == '\t') && !in_quotes) {
      if (have) out.push_back(cur);
      cur.clear();
      have = false;
    } else {
      cur += c;
      have = true;
    }
  }
  // The last word has no separator after it. An unclosed quote simply runs to the end of the text.
  if (have) out.push_back(cur);
  return out;
}

void InitGlobalCommandLine(const CefMainArgs& args) {
  std::vector<std::string> v;
  if (args.argv()) {
    for (int i = 0; i < args.argc(); ++i) v.push_back(args.argv()[i] ? args.argv()[i] : "");
  } else {
    v = ReadProcCmdline();
  }
  std::lock_guard<std::mutex> l(GlobalLock());
  // The object is created once and refilled in place, so references handed out earlier see the new
  // contents.
  if (!Global()) Global() = new CommandLineImpl(true);
  Global()->ForceInit(v);
}

void AppendToGlobalCommandLine(CefRefPtr<CefCommandLine> from) {
  std::lock_guard<std::mutex> l(GlobalLock());
  if (!Global()) Global() = new CommandLineImpl(true);
  // ForceInit clears the global line before parsing this list, so nothing it held before is merged
  // in. The list is taken out first, which also makes it work when |from| is the global line
  // itself.
  std::vector<CefString> argv;
  from->GetArgv(argv);
  std::vector<std::string> v;
  for (auto& a : argv) v.push_back(a.ToString());
  Global()->ForceInit(v);
}

CefRefPtr<CefCommandLine> NewWritableCommandLine() { return new CommandLineImpl(); }

}  // namespace cef_impl

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() { return cef_impl::NewWritableCommandLine(); }

CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine() {
  std::lock_guard<std::mutex> l(cef_impl::GlobalLock());
  // A caller that comes before InitGlobalCommandLine gets a line read from the running process; a
  // later call to that function refills this same object.
  if (!cef_impl::Global()) {
    cef_impl::Global() = new cef_impl::CommandLineImpl(true);
    cef_impl::Global()->ForceInit(cef_impl::ReadProcCmdline());
  }
  return cef_impl::Global().get();
}
