// osGetTempFilename, osWriteFile, osReadFile, osGetStandardFolderPath and ksOpenURLInDefaultBrowser:
// whole files as UTF-8 text or base64, the host's folders and temporary names, and web links handed
// to the system's browser. Paths are the page's own (the bridge's origin check is the gate); one that the
// system would cut short is refused, and a file is read only when its answer can reach the page.
#include <windows.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "browser_view.h"
#include "cef_argument_list.h"
#include "command_input.h"
#include "command_table.h"
#include "error_codes.h"
#include "execution_context.h"
#include "file_access.h"
#include "host_glue.h"
#include "norvik/exception.h"
#include "norvik/strings.h"
#include "norvik/url.h"
#include "settings.h"
#include "system_commands.h"

namespace kst::cef {
namespace {

using files::FileStatus;

// A required string key: absent or of another type fails with the key's own text (1000).
std::string RequiredString(const CheckedCefDictionary& options, const char* key) {
  if (!options.HasKey(key) || options.Get()->GetType(key) != VTYPE_STRING)
    ThrowError(std::string("missing, or incorrect type of ") + key + " key", kErrorIncorrectArguments);
  return options.GetString(key).ToString();
}

// A path or file name is refused before any file is touched when it holds a NUL: the system's calls end
// the text there, so another file than the one named would be used.
const std::string& CheckedPathText(const std::string& text) {
  if (text.find('\0') != std::string::npos)
    ThrowError("path holds a NUL character", kErrorIncorrectArguments);
  return text;
}

// A temporary file's base name stays a name inside the temporary folder.
void CheckTempBaseName(const std::string& name) {
  CheckedPathText(name);
  if (name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
    ThrowError("name is not a file name: " + name, kErrorIncorrectArguments);
}

// |size| and |limit| name a file's size and the most that was allowed; |within| says for what.
void ThrowFileStatus(FileStatus status, uint64_t size = 0, uint64_t limit = files::kMaxWholeFileBytes,
                     const std::string& within = std::string()) {
  switch (status) {
    case FileStatus::ok:
      return;
    case FileStatus::cannotOpen:
      ThrowError("can't open file", kErrorUnknown);
    case FileStatus::tooLarge:
      ThrowError(
          "file too large: " + std::to_string(size) + " bytes, at most " + std::to_string(limit) + within,
          kErrorUnknown);
    case FileStatus::readFailed:
      ThrowError("read failed", kErrorUnknown);
    case FileStatus::writeFailed:
      ThrowError("write failed", kErrorUnknown);
  }
}

// The bytes of a host handle; the handle is released in every case.
std::string TakeHandleBytes(IBHandle handle) {
  ib::HostHandleHolder holder;
  ib::ResetHostHandle(holder, handle);
  std::string bytes;
  const IBHandleSuite* suite = ib::gHostHandleSuite;
  void* address = nullptr;
  int32_t size = 0;
  if (suite && suite->GetSize(handle, &size) == 0 && size > 0 && suite->Lock(handle, &address) == 0) {
    if (address) bytes.assign(static_cast<const char*>(address), static_cast<size_t>(size));
    suite->Unlock(handle);
  }
  ib::ReleaseHostHandleNoThrow(holder);
  return bytes;
}

const IBExternalUISuite& ExternalUI() {
  norvik::require(ib::gHostExternalUISuite != nullptr);
  return *ib::gHostExternalUISuite;
}

class GetTempFilename : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView&, CefArgumentList& results) override {
      std::string path = GetHostTempFilename(baseName);
      if (path.empty()) ThrowError("Couldn't obtain temp filename", kErrorConversionFailed);
      CheckedCefDictionary reply = CheckedCefDictionary::New();
      reply.SetString("path", path);
      results.SetDictionary(0, reply);
    }
    std::string baseName = "tempfile";
  };

  std::string GetName() override { return "osGetTempFilename"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    CheckSoleDictionaryArgument(arguments);
    auto command = std::make_shared<Command>();
    TryGetString(arguments.GetDictionary(0), "name", command->baseName);
    CheckTempBaseName(command->baseName);
    return command;
  }
};

class WriteFileImpl : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView&, CefArgumentList&) override {
      // The request is decoded in full before the file is opened: a bad one leaves the file alone.
      std::string bytes;
      if (format == "utf8") {
        bytes = files::LfToCrLf(contents);
      } else if (format == "binary") {
        bytes = Decode();
      } else {
        ThrowError("unrecognized format", kErrorIncorrectArguments);
      }
      ThrowFileStatus(files::WriteWholeFile(files::PathFromUtf8(filePath), bytes));
    }
    std::string Decode() const {
      if (contents.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        ThrowError("Base 64 decoding failed", kErrorUnknown);
      IBHandle handle = nullptr;
      IBErr error =
          ExternalUI().Base64Decode(static_cast<int32_t>(contents.size()), contents.data(), &handle);
      std::string bytes = handle ? TakeHandleBytes(handle) : std::string();
      if (error != 0) ThrowError("Base 64 decoding failed", kErrorUnknown);
      return bytes;
    }
    std::string filePath;
    std::string contents;
    std::string format = "utf8";
  };

  std::string GetName() override { return "osWriteFile"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    CheckedCefDictionary options = SoleDictionaryArgument(arguments);
    auto command = std::make_shared<Command>();
    command->filePath = CheckedPathText(RequiredString(options, "filePath"));
    command->contents = RequiredString(options, "contents");
    TryGetString(options, "format", command->format);
    return command;
  }
};

// The largest file whose contents fit in one reply: text at most one byte per byte of the file, base64
// four characters for every three bytes. None for another format, refused once the file is not empty.
std::optional<uint64_t> MostAnswerableBytes(const std::string& format) {
  const uint64_t room = ExecutionContext::ReplyRoomForString("contents");
  if (format == "utf8") return std::min(room, files::kMaxWholeFileBytes);
  if (format == "binary") return std::min(room / 4 * 3, files::kMaxWholeFileBytes);
  return std::nullopt;
}

class ReadFileImpl : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView&, CefArgumentList& results) override {
      // A file whose answer could not reach the page is refused before it is read.
      const std::optional<uint64_t> answerable = MostAnswerableBytes(format);
      const uint64_t limit = answerable.value_or(files::kMaxWholeFileBytes);
      files::WholeFileReader reader;
      FileStatus status = reader.Open(files::PathFromUtf8(filePath), limit);
      ThrowFileStatus(status, reader.size(), limit, answerable ? " in format " + format : std::string());
      CheckedCefDictionary reply = CheckedCefDictionary::New();
      if (reader.size() == 0) {
        reply.SetString("contents", "");
        results.SetDictionary(0, reply);
        return;
      }
      if (format != "utf8" && format != "binary") ThrowError("unrecognized format", kErrorIncorrectArguments);
      std::string bytes;
      ThrowFileStatus(reader.Read(bytes));
      if (format == "utf8") {
        std::string text = files::CrLfToLf(bytes);
        text.resize(std::find(text.begin(), text.end(), '\0') - text.begin());
        reply.SetString("contents", CefString(text));
      } else {
        IBHandle handle = nullptr;
        IBErr error = ExternalUI().Base64Encode(static_cast<int32_t>(bytes.size()), bytes.data(), 0, &handle);
        std::string text = handle ? TakeHandleBytes(handle) : std::string();
        if (error != 0) ThrowError("Base 64 encoding failed", kErrorUnknown);
        if (handle) reply.SetString("contents", CefString(text));
      }
      results.SetDictionary(0, reply);
    }
    std::string filePath;
    std::string format = "utf8";
  };

  std::string GetName() override { return "osReadFile"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    CheckedCefDictionary options = SoleDictionaryArgument(arguments);
    auto command = std::make_shared<Command>();
    command->filePath = CheckedPathText(RequiredString(options, "filePath"));
    TryGetString(options, "format", command->format);
    return command;
  }
};

class GetStandardFolderPath : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView&, CefArgumentList& results) override {
      char16_t* folder = nullptr;
      IBErr error = ExternalUI().GetFolder(kind == 1 ? 3 : 4, &folder);
      std::string path = folder ? ib::HostWideStringToUtf8(folder) : std::string();
      ib::FreeHostWideString(folder);
      if (error != 0) ThrowError("Could not obtain requested folder", kErrorUnknown);
      CheckedCefDictionary reply = CheckedCefDictionary::New();
      reply.SetString("path", ib::StripTrailingBackslash(path));
      results.SetDictionary(0, reply);
    }
    int32_t kind = 1;
  };

  std::string GetName() override { return "osGetStandardFolderPath"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    std::string kind = RequiredString(SoleDictionaryArgument(arguments), "kind");
    auto command = std::make_shared<Command>();
    if (kind == "UserApplicationSupport") {
      command->kind = 1;
    } else if (kind == "UserHome") {
      command->kind = 2;
    } else {
      ThrowError("unknown folder kind", kErrorIncorrectArguments);
    }
    return command;
  }
};

// Only web links reach the shell: its "open" verb would start a program or a document for anything
// else a page passes.
bool IsWebUrl(const std::string& url) {
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F || c == '\\' || c == '"') return false;
  std::string scheme, host, path, query, fragment;
  norvik::SplitUrl(url, scheme, host, path, query, fragment);
  return (scheme == "http" || scheme == "https") && !host.empty();
}

class OpenURLInDefaultBrowser : public ExtensionManager::RequestHandler {
 public:
  class Command : public cef::Command {
   public:
    Command() : cef::Command(kSynchronous) {}
    void Execute(BrowserView&, CefArgumentList&) override {
      norvik::Utf16Buffer wide = norvik::Utf8ToUtf16(url);
      HINSTANCE result = ShellExecuteW(nullptr, u"open", wide.data(), nullptr, nullptr, SW_SHOWNORMAL);
      if (reinterpret_cast<INT_PTR>(result) <= 32) ThrowError("OpenURLInDefaltBrowser failed", kErrorUnknown);
    }
    std::string url;
  };

  std::string GetName() override { return "ksOpenURLInDefaultBrowser"; }
  std::shared_ptr<cef::Command> CreateCommand(BrowserView&, const CefArgumentList& arguments) override {
    static const int kTypes[] = {VTYPE_STRING};
    CheckArgumentTypes(arguments, kTypes, 1);
    auto command = std::make_shared<Command>();
    command->url = arguments.GetString(0).ToString();
    if (!IsWebUrl(command->url))
      ThrowError("Only http and https URLs can be opened: " + command->url, kErrorIncorrectArguments);
    return command;
  }
};

}  // namespace

SystemHandler MakeGetTempFilenameHandler() { return MakeHandler<GetTempFilename>(); }
SystemHandler MakeWriteFileHandler() { return MakeHandler<WriteFileImpl>(); }
SystemHandler MakeReadFileHandler() { return MakeHandler<ReadFileImpl>(); }
SystemHandler MakeGetStandardFolderPathHandler() { return MakeHandler<GetStandardFolderPath>(); }
SystemHandler MakeOpenURLInDefaultBrowserHandler() { return MakeHandler<OpenURLInDefaultBrowser>(); }

}  // namespace kst::cef
