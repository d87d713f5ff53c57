// osClipboardRead and osClipboardWrite: the system clipboard as text under the built-in "string"
// format or a custom format name registered on first use.
#include <windows.h>

#include <cstring>
#include <utility>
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

// Custom formats registered so far; the host's main thread is the only one that touches it.
struct FormatsTag;
std::vector<std::pair<std::string, UINT>>& RegisteredClipboardFormats() {
  return PerPluginLife<FormatsTag, std::vector<std::pair<std::string, UINT>>>();
}

UINT ClipboardFormatId(const std::string& name) {
  if (name.empty()) ThrowError("Empty format string encountered", kErrorIncorrectArguments);
  if (name == "string") return CF_UNICODETEXT;
  for (const auto& [known, id] : RegisteredClipboardFormats())
    if (known == name) return id;
  // The wide form: a narrow registration would read the UTF-8 bytes in the system code page.
  norvik::Utf16Buffer wide = norvik::Utf8ToUtf16(name);
  UINT id = RegisterClipboardFormatW(wide.data());
  if (id == 0) ThrowError("Could not register format. Format:" + name, kErrorUnknown);
  RegisteredClipboardFormats().emplace_back(name, id);
  return id;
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
        for (size_t i = 0; clipboard.IsOpen() && i < formats.size(); ++i) {
          HANDLE block = GetClipboardData(ClipboardFormatId(formats[i]));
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

// A movable block holding the text as UTF-16 with its NUL; null when memory runs out.
HGLOBAL MakeTextBlock(const std::string& data) {
  norvik::Utf16Buffer wide = norvik::Utf8ToUtf16(data);
  SIZE_T bytes = wide.size() * sizeof(WCHAR);
  GlobalBlock block(GlobalAlloc(GMEM_MOVEABLE, bytes));
  if (!block.get()) return nullptr;
  void* address = GlobalLock(block.get());
  if (!address) return nullptr;
  std::memcpy(address, wide.data(), bytes);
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
