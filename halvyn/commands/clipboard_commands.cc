// osClipboardRead and osClipboardWrite: the system clipboard as text under the built-in "string"
// format or a custom format name, registered when it is first written.
#include <windows.h>

#include <climits>
#include <string>
#include <unordered_map>
#include <vector>

#include "browser_view.h"
#include "cef_argument_list.h"
#include "command_input.h"
#include "command_table.h"
#include "error_codes.h"
#include "execution_context.h"
#include "norvik/strings.h"
#include "plugin_state.h"
#include "system_commands.h"

namespace kst::cef {
namespace {

// Custom formats registered so far, by their exact name; the host's main thread is the only one that
// touches it.
struct FormatsTag;
std::unordered_map<std::string, UINT>& RegisteredClipboardFormats() {
  return PerPluginLife<FormatsTag, std::unordered_map<std::string, UINT>>();
}

void CheckFormatName(const std::string& name) {
  if (name.empty()) ThrowError("Empty format string encountered", kErrorIncorrectArguments);
}

// The system's table of format names (about 16,000) is shared by every program of the session and by
// window-class names, and a name once registered is never freed. A panel uses a handful of formats;
// this many leaves nearly all of the table to the rest of the session whatever a page writes.
constexpr size_t kMostCustomFormats = 1024;

// The id of a format to write, registering a custom name on its first use.
UINT ClipboardFormatId(const std::string& name) {
  CheckFormatName(name);
  if (name == "string") return CF_UNICODETEXT;
  auto known = RegisteredClipboardFormats().find(name);
  if (known != RegisteredClipboardFormats().end()) return known->second;
  if (RegisteredClipboardFormats().size() >= kMostCustomFormats)
    ThrowError("Could not register format. Format:" + name + " (a plug-in registers at most " +
                   std::to_string(kMostCustomFormats) + " custom formats)",
               kErrorUnknown);
  // The wide form: a narrow registration would read the UTF-8 bytes in the system code page.
  norvik::Utf16Buffer wide = norvik::Utf8ToUtf16(name);
  UINT id = RegisterClipboardFormatW(wide.data());
  if (id == 0) ThrowError("Could not register format. Format:" + name, kErrorUnknown);
  RegisteredClipboardFormats().emplace(name, id);
  return id;
}

// The custom formats on the open clipboard by their names, which compare without case as the
// system's do; listed once, when a name to read is not one the plug-in registered.
class FormatsOnClipboard {
 public:
  UINT Find(const std::string& name) {
    if (!listed_) List();
    if (byName_.empty()) return 0;
    auto found = byName_.find(norvik::ToUpperUtf8(name));
    return found == byName_.end() ? 0 : found->second;
  }

 private:
  void List() {
    listed_ = true;
    std::vector<WCHAR> name(256);
    for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
      int length = 0;
      // A name that fills the buffer may have been cut.
      while ((length = GetClipboardFormatNameW(format, name.data(), static_cast<int>(name.size()))) ==
                 static_cast<int>(name.size()) - 1 &&
             name.size() < kLongestName)
        name.resize(name.size() * 4);
      if (length > 0) byName_.emplace(norvik::ToUpperUtf8(norvik::Utf16ToUtf8(name.data(), length)), format);
    }
  }
  static constexpr size_t kLongestName = 1 << 16;
  bool listed_ = false;
  std::unordered_map<std::string, UINT> byName_;
};

// The id of a format to read, 0 when the clipboard cannot hold it. Reading registers nothing: a name
// that no program registered cannot be on the clipboard, and registrations are a shared, finite
// resource of the whole session.
UINT ReadableFormatId(const std::string& name, FormatsOnClipboard& onClipboard) {
  CheckFormatName(name);
  if (name == "string") return CF_UNICODETEXT;
  auto known = RegisteredClipboardFormats().find(name);
  if (known != RegisteredClipboardFormats().end()) return known->second;
  return onClipboard.Find(name);
}

// Open for the life of the object; closed also when a command throws.
class OpenClipboardScope {
 public:
  OpenClipboardScope() : open_(OpenClipboard(static_cast<HWND>(GetCurrentHostView())) != FALSE) {}
  ~OpenClipboardScope() {
    if (open_) CloseClipboard();
  }
  OpenClipboardScope(const OpenClipboardScope&) = delete;
  OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
  bool IsOpen() const { return open_; }

 private:
  bool open_;
};

// The text of a clipboard block up to its first NUL, never past the block's end.
std::string BlockText(HANDLE block) {
  const void* address = GlobalLock(block);
  if (!address) return std::string();
  size_t units = GlobalSize(block) / sizeof(WCHAR);
  const auto* text = static_cast<const WCHAR*>(address);
  std::string utf8 = norvik::Utf16ToUtf8(text, norvik::Utf16Length(text, units));
  GlobalUnlock(block);
  return utf8;
}

class ClipboardRead : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView&, CefArgumentList& results) override {
      std::string found, data;
      {
        OpenClipboardScope clipboard;
        FormatsOnClipboard onClipboard;
        for (size_t i = 0; clipboard.IsOpen() && i < formats.size(); ++i) {
          UINT format = ReadableFormatId(formats[i], onClipboard);
          HANDLE block = format ? GetClipboardData(format) : nullptr;
          if (!block) continue;
          data = BlockText(block);
          found = formats[i];
          break;
        }
      }
      CheckedCefDictionary reply = CheckedCefDictionary::New();
      reply.SetString("format", found);
      reply.SetString("data", data);
      results.SetDictionary(0, reply);
    }
    std::vector<std::string> formats;
  };

  std::string GetName() override { return "osClipboardRead"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    CheckedCefDictionary options = SoleDictionaryArgument(arguments);
    auto command = std::make_shared<Command>();
    if (options.HasKey("formats") && options.Get()->GetType("formats") == VTYPE_LIST) {
      CheckedCefList formats = options.GetList("formats");
      size_t count = formats.Get()->GetSize();
      for (size_t i = 0; i < count; ++i) {
        if (formats.GetType(i) != VTYPE_STRING)
          ThrowError("Incorrect type for format number:" + std::to_string(i), kErrorIncorrectArguments);
        command->formats.push_back(formats.GetString(i).ToString());
      }
    }
    if (command->formats.empty()) ThrowError("No pasteboard formats were provided", kErrorIncorrectArguments);
    return command;
  }
};

// A global memory block that is freed unless handed over.
class GlobalBlock {
 public:
  explicit GlobalBlock(HGLOBAL block) : block_(block) {}
  ~GlobalBlock() {
    if (block_) GlobalFree(block_);
  }
  GlobalBlock(const GlobalBlock&) = delete;
  GlobalBlock& operator=(const GlobalBlock&) = delete;
  HGLOBAL get() const { return block_; }
  void release() { block_ = nullptr; }

 private:
  HGLOBAL block_;
};

// A movable block holding the text as UTF-16 with its NUL, converted straight into the block; null
// when memory runs out.
HGLOBAL MakeTextBlock(const std::string& data) {
  if (data.size() > INT_MAX) return nullptr;
  const int bytes = static_cast<int>(data.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, data.data(), bytes, nullptr, 0);
  if (units <= 0) return nullptr;
  GlobalBlock block(GlobalAlloc(GMEM_MOVEABLE, (static_cast<SIZE_T>(units) + 1) * sizeof(WCHAR)));
  if (!block.get()) return nullptr;
  auto* text = static_cast<WCHAR*>(GlobalLock(block.get()));
  if (!text) return nullptr;
  const int written = MultiByteToWideChar(CP_UTF8, 0, data.data(), bytes, text, units);
  text[written > 0 ? written : 0] = 0;
  GlobalUnlock(block.get());
  HGLOBAL made = block.get();
  block.release();
  return made;
}

class ClipboardWrite : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView&, CefArgumentList&) override {
      // Everything that can fail is settled before the user's clipboard is emptied.
      UINT format = data.empty() ? 0 : ClipboardFormatId(formatName);
      GlobalBlock block(data.empty() ? nullptr : MakeTextBlock(data));
      if (!data.empty() && !block.get())
        ThrowError("Not enough memory for clipboard data of " + std::to_string(data.size()) + " bytes",
                   kErrorUnknown);
      OpenClipboardScope clipboard;
      if (!clipboard.IsOpen()) return;
      EmptyClipboard();
      if (!block.get()) return;
      if (!SetClipboardData(format, block.get()))
        ThrowError("Could not set clipboard data. Format:" + formatName, kErrorUnknown);
      block.release();  // the clipboard's now
    }
    std::string data;
    std::string formatName;
  };

  std::string GetName() override { return "osClipboardWrite"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    CheckedCefDictionary options = SoleDictionaryArgument(arguments);
    auto command = std::make_shared<Command>();
    if (options.HasKey("format") && options.Get()->GetType("format") == VTYPE_STRING)
      command->formatName = options.GetString("format").ToString();
    if (!options.HasKey("data") || options.Get()->GetType("data") != VTYPE_STRING)
      ThrowError("Missing data", kErrorIncorrectArguments);
    command->data = options.GetString("data").ToString();
    return command;
  }
};

}  // namespace

SystemHandler MakeClipboardReadHandler() { return MakeHandler<ClipboardRead>(); }
SystemHandler MakeClipboardWriteHandler() { return MakeHandler<ClipboardWrite>(); }

}  // namespace kst::cef
