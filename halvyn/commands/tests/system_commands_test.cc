// The system group's clipboard, file, folder, URL, display, slate-mode, developer, sharing and flush
// commands, called as a page calls them, against the Win32 stand-in and the simulated host.
#include <win32_standin_system.h>
#include <win32_standin_ui.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "client_handler.h"
#include "command_fixture.h"
#include "command_table.h"
#include "file_access.h"
#include "message_budget.h"

namespace command_test {
namespace {

namespace fs = std::filesystem;

struct ArgumentCase {
  const char* command;
  const char* arguments;  // the JSON list a page passes
  int code;
  const char* message;  // null: only the code is checked
};

class SystemCommands : public CommandTest {
 protected:
  // The simulated slate mode, monitors and shell hook would otherwise carry into the next test.
  // The developer menu flag is not among them: the test that sets it clears it itself.
  void TearDown() override {
    win32_standin::ResetClipboard();
    win32_standin::SetShellExecuteHook(nullptr);
    win32_standin::ClearShellExecuteCalls();
    win32_standin::SetConvertibleSlateMode(false);
    win32_standin::ResetMonitorLayout();
    win32_standin::ResetSystemModules();
    CommandTest::TearDown();
  }
  Reply CallJson(const std::string& name, const std::string& arguments) {
    // The arguments must be the text of a JSON list; anything else gives no list to pass on.
    return Call(name, Json(arguments)->GetList());
  }
  // The reply's first result as JSON text, after checking that no error came back.
  std::string Result(const std::string& name, const std::string& arguments) {
    Reply reply = CallJson(name, arguments);
    EXPECT_TRUE(reply.received) << name;
    EXPECT_EQ(reply.error, 0) << name << ": " << reply.message;
    // The marker tells a reply without results from one whose result is null or empty.
    return reply.ResultCount() ? JsonText(reply.Result(0)) : std::string("<none>");
  }
  // The cases hold bare pointers. Callers pass c_str() of strings built on the spot, which live
  // until the end of the full expression, so such a table has to be written inside the call and
  // not kept in a variable.
  void ExpectArgumentErrors(const std::vector<ArgumentCase>& cases) {
    for (const ArgumentCase& c : cases) {
      SCOPED_TRACE(std::string(c.command) + " " + c.arguments);
      Reply reply = CallJson(c.command, c.arguments);
      EXPECT_TRUE(reply.received);
      EXPECT_EQ(reply.error, c.code);
      if (c.message) {
        EXPECT_EQ(reply.message, c.message);
      }
    }
  }
};

TEST_F(SystemCommands, EveryHandlerAnswersToItsTableName) {
  // A command's name stands both in the table and in the handler the entry makes, and the two must
  // agree.
  for (auto& entry : kst::cef::SystemCommandTable()) EXPECT_EQ(entry.make()->GetName(), entry.name);
}

TEST_F(SystemCommands, ArgumentErrorsCarryTheirTexts) {
  // The cases expecting 1 without a text pin only the code. Format numbers count from zero, so the
  // 5 in second place is number 1, while arguments count from one.
  ExpectArgumentErrors({
      {"osClipboardRead", "[]", 1000, "Incorrect number of arguments. Expected: 1 found: 0"},
      {"osClipboardRead", "[{}]", 1000, "No pasteboard formats were provided"},
      {"osClipboardRead", R"([{"formats": []}])", 1000, "No pasteboard formats were provided"},
      {"osClipboardRead", R"([{"formats": "string"}])", 1000, "No pasteboard formats were provided"},
      {"osClipboardRead", R"([{"formats": ["string", 5]}])", 1000, "Incorrect type for format number:1"},
      {"osClipboardRead", R"([{"formats": [""]}])", 1000, "Empty format string encountered"},
      {"osClipboardWrite", R"([{"format": "string"}])", 1000, "Missing data"},
      {"osClipboardWrite", R"([{"format": "string", "data": 3}])", 1000, "Missing data"},
      {"osClipboardWrite", R"([{"data": "x"}])", 1000, "Empty format string encountered"},
      {"osClipboardWrite", R"([{"format": 7, "data": "x"}])", 1000, "Empty format string encountered"},
      {"osGetTempFilename", R"([{"name": 3}])", 1, nullptr},
      {"osWriteFile", R"([{"contents": "x"}])", 1000, "missing, or incorrect type of filePath key"},
      {"osWriteFile", R"([{"filePath": "/x"}])", 1000, "missing, or incorrect type of contents key"},
      {"osWriteFile", R"([{"filePath": "/x", "contents": "y", "format": true}])", 1, nullptr},
      {"osReadFile", R"([{"filePath": 3}])", 1000, "missing, or incorrect type of filePath key"},
      {"osGetStandardFolderPath", R"([{"kind": 5}])", 1000, "missing, or incorrect type of kind key"},
      {"osGetStandardFolderPath", R"([{"kind": "Desktop"}])", 1000, "unknown folder kind"},
      {"ksOpenURLInDefaultBrowser", "[5]", 1000,
       "Incorrect type of argument #1. Expected type: string actual type:integer"},
      {"osGetDisplayConfiguration", R"([{"physicalResolution": 1}])", 1000,
       "Missing or incorrect type of key: physicalResolution (boolean type expected)"},
      {"ksShowDevTools", R"(["yes"])", 1000,
       "Incorrect type of argument #1. Expected type: boolean actual type:string"},
      {"ksDebugEnableDebugContextMenu", "[]", 1000, "Incorrect number of arguments. Expected: 1 found: 0"},
      {"sharingGetServices", "[[]]", 1000,
       "Incorrect type of argument #1. Expected type: dictionary actual type:list"},
      {"windowFlushFileCache", "[{}, {}]", 1000, "Incorrect number of arguments. Expected: 1 found: 2"},
  });
}

// ---- clipboard ----

HGLOBAL TextBlockOf(const std::u16string& text) {
  // One more character for the NUL, two bytes each: abc takes 8 bytes.
  size_t bytes = (text.size() + 1) * 2;
  // The clipboard takes movable blocks, so the text is copied in through a locked pointer. A
  // successful SetClipboardData takes the block over, and the caller must not free it after that.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  std::memcpy(GlobalLock(block), text.c_str(), bytes);
  GlobalUnlock(block);
  return block;
}

std::u16string ClipboardText(UINT format) {
  std::u16string text;
  if (!OpenClipboard(nullptr)) return u"<not open>";
  if (HANDLE block = GetClipboardData(format)) {
    const auto* p = static_cast<const char16_t*>(GlobalLock(block));
    // Bounded by the block's size in characters, so text without a NUL is not read past the end of
    // the block.
    text.assign(p, norvik::Utf16Length(p, GlobalSize(block) / 2));
    GlobalUnlock(block);
  } else {
    text = u"<none>";
  }
  // Runs whether or not data was found; left open, the clipboard would stay closed to other
  // programs.
  CloseClipboard();
  return text;
}

TEST_F(SystemCommands, ClipboardRoundTripsTextAndCustomFormats) {
  EXPECT_EQ(Result("osClipboardWrite", R"([{"format": "string", "data": "hello"}])"), "<none>");
  ASSERT_TRUE(OpenClipboard(nullptr));
  // Five characters and the NUL, two bytes each: 12.
  EXPECT_EQ(GlobalSize(GetClipboardData(CF_UNICODETEXT)), 12u);
  CloseClipboard();
  EXPECT_EQ(Result("osClipboardRead", R"([{"formats": ["string"]}])"),
            R"({"data":"hello","format":"string"})");

  // A custom name is registered in its wide form, so other programs see the same name.
  EXPECT_EQ(Result("osClipboardWrite", R"([{"format": "com.example.ünïcode", "data": "ça va ✓"}])"),
            "<none>");
  // Registering a name that exists gives back its number, so this finds the format the command
  // wrote.
  EXPECT_EQ(ClipboardText(RegisterClipboardFormatW(u"com.example.ünïcode")), u"ça va ✓");
  EXPECT_EQ(
      Result("osClipboardRead", R"([{"formats": ["com.example.other", "com.example.ünïcode", "string"]}])"),
      R"({"data":"ça va ✓","format":"com.example.ünïcode"})");
  // Text only: a custom name first is passed over, and reading registers nothing.
  Result("osClipboardWrite", R"([{"format": "string", "data": "plain"}])");
  // Taken after the write, so that a difference can only come from the reads.
  const size_t names = win32_standin::RegisteredNameCount();
  EXPECT_EQ(Result("osClipboardRead", R"([{"formats": ["com.example.later", "string"]}])"),
            R"({"data":"plain","format":"string"})");
  // No format present is an answer with empty data and an empty name, not an error.
  EXPECT_EQ(Result("osClipboardRead", R"([{"formats": ["com.example.absent"]}])"),
            R"({"data":"","format":""})");
  EXPECT_EQ(win32_standin::RegisteredNameCount(), names);

  // Empty data empties the clipboard, whatever the format.
  EXPECT_EQ(Result("osClipboardWrite", R"([{"data": ""}])"), "<none>");
  EXPECT_EQ(ClipboardText(CF_UNICODETEXT), u"<none>");
  // The blocks handed over by the writes above were freed when their contents were replaced or
  // emptied.
  EXPECT_EQ(win32_standin::LiveGlobalBlocks(), 0u);
}

// Another program's data in a format it registered and the plug-in never used.
void PlaceForeignFormat(const char16_t* name, const char16_t* text) {
  UINT format = RegisterClipboardFormatW(name);
  ASSERT_NE(format, 0u);
  ASSERT_TRUE(OpenClipboard(nullptr));
  // Emptying drops the formats held before, so just the two set here are present.
  EmptyClipboard();
  // Plain text goes in beside the custom format, so a list naming both shows which one the read
  // prefers.
  SetClipboardData(CF_UNICODETEXT, TextBlockOf(u"plain"));
  SetClipboardData(format, TextBlockOf(text));
  CloseClipboard();
}

TEST_F(SystemCommands, ReadingFindsOtherProgramsFormatsByNameAndRegistersNone) {
  PlaceForeignFormat(u"Com.Example.Foreign", u"theirs");
  // Counted after the helper registered the foreign name, so the reads must add none.
  const size_t names = win32_standin::RegisteredNameCount();
  struct Case {
    const char* formats;
    const char* answer;
  } cases[] = {
      {R"(["com.example.foreign"])", R"({"data":"theirs","format":"com.example.foreign"})"},
      {R"(["COM.EXAMPLE.FOREIGN", "string"])", R"({"data":"theirs","format":"COM.EXAMPLE.FOREIGN"})"},
      {R"(["com.example.unknown", "string", "com.example.foreign"])", R"({"data":"plain","format":"string"})"},
      {R"(["com.example.unknown", "com.example.foreig"])", R"({"data":"","format":""})"},
      // The first present format ends the read before a later empty name is looked at.
      {R"(["com.example.foreign", ""])", R"({"data":"theirs","format":"com.example.foreign"})"},
  };
  // Names match without regard to case, and the answer repeats the page's spelling. The whole name
  // has to match: com.example.foreig, one letter short, finds nothing. Among several present
  // formats the page's order decides.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formats);
    EXPECT_EQ(Result("osClipboardRead", std::string(R"([{"formats": )") + c.formats + "}]"), c.answer);
  }
  // With no format present before it, the empty name is reached and refused.
  EXPECT_EQ(CallJson("osClipboardRead", R"([{"formats": ["com.example.unknown", ""]}])").message,
            "Empty format string encountered");
  EXPECT_EQ(win32_standin::RegisteredNameCount(), names);
}

// Registrations are the whole session's and never freed: a page listing more names than the system
// can hold leaves every later write of a new custom format working.
TEST_F(SystemCommands, AReadListingThousandsOfUnknownNamesLeavesCustomWritesWorking) {
  Result("osClipboardWrite", R"([{"format": "string", "data": "plain"}])");
  const size_t names = win32_standin::RegisteredNameCount();
  std::string formats;
  // The known format is listed last, so the unknown names are gone through before it answers.
  for (int i = 0; i < 20000; ++i) formats += "\"com.example.many." + std::to_string(i) + "\",";
  EXPECT_EQ(Result("osClipboardRead", "[{\"formats\": [" + formats + "\"string\"]}]"),
            R"({"data":"plain","format":"string"})");
  EXPECT_EQ(win32_standin::RegisteredNameCount(), names);
  EXPECT_EQ(Result("osClipboardWrite", R"([{"format": "com.example.after", "data": "mine"}])"), "<none>");
  EXPECT_EQ(ClipboardText(RegisterClipboardFormatW(u"com.example.after")), u"mine");
}

TEST_F(SystemCommands, AFailedClipboardWriteKeepsTheOldContentsAndLeaksNothing) {
  Result("osClipboardWrite", R"([{"format": "string", "data": "keep me"}])");
  // The blocks the clipboard holds for the old text; a failed write must neither add to them nor
  // free them.
  size_t blocks = win32_standin::LiveGlobalBlocks();

  // These three writes fail at different steps, a missing format, a refused registration and a
  // failed allocation, and each fails before the clipboard is emptied.
  EXPECT_EQ(CallJson("osClipboardWrite", R"([{"data": "x"}])").error, 1000);
  win32_standin::FailClipboardFormatRegistrations(1);
  Reply refused = CallJson("osClipboardWrite", R"([{"format": "com.example.refused", "data": "x"}])");
  EXPECT_EQ(refused.error, 1);
  EXPECT_EQ(refused.message, "Could not register format. Format:com.example.refused");
  win32_standin::FailGlobalAllocations(1);
  EXPECT_EQ(CallJson("osClipboardWrite", R"([{"format": "string", "data": "x"}])").error, 1);
  EXPECT_EQ(ClipboardText(CF_UNICODETEXT), u"keep me");
  EXPECT_EQ(win32_standin::LiveGlobalBlocks(), blocks);

  // The system refusing the block: reported, and the block freed.
  win32_standin::FailClipboardData(1);
  Reply failed = CallJson("osClipboardWrite", R"([{"format": "string", "data": "lost"}])");
  EXPECT_EQ(failed.error, 1);
  EXPECT_EQ(failed.message, "Could not set clipboard data. Format:string");
  // Zero, not the earlier count: this failure comes after the clipboard was emptied, so the old
  // text is gone as well and only the new block could have leaked.
  EXPECT_EQ(win32_standin::LiveGlobalBlocks(), 0u);

  // Another program holding the clipboard: nothing read, nothing changed, no error.
  Result("osClipboardWrite", R"([{"format": "string", "data": "mine"}])");
  win32_standin::HoldClipboardElsewhere(true);
  EXPECT_EQ(Result("osClipboardRead", R"([{"formats": ["string"]}])"), R"({"data":"","format":""})");
  EXPECT_EQ(Result("osClipboardWrite", R"([{"format": "string", "data": "theirs"}])"), "<none>");
  // Has to be let go before the check below, as the helper could not open the clipboard either.
  win32_standin::HoldClipboardElsewhere(false);
  EXPECT_EQ(ClipboardText(CF_UNICODETEXT), u"mine");
}

TEST_F(SystemCommands, ClipboardTextWithoutItsNulEndsWithTheBlock) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  // Three characters fill the six bytes and leave no room for a NUL.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 6);
  std::memcpy(GlobalLock(block), u"abc", 6);
  GlobalUnlock(block);
  SetClipboardData(CF_UNICODETEXT, block);
  CloseClipboard();
  EXPECT_EQ(Result("osClipboardRead", R"([{"formats": ["string"]}])"), R"({"data":"abc","format":"string"})");
}

// A page writing ever new custom formats takes only its share of the session's table of names: past
// the cap a new name is refused, the names it registered before keep working, and other programs still
// register theirs and keep their data.
TEST_F(SystemCommands, WritesPastTheCapOfCustomFormatsAreRefusedAndTheRestKeepsWorking) {
  // Repeats the plug-in's limit, which also stands in the refusal text below.
  constexpr int kCap = 1024;
  const size_t names = win32_standin::RegisteredNameCount();
  auto write = [this](int i) {
    view_->sent.clear();  // each reply is looked for among those sent
    return CallJson("osClipboardWrite",
                    R"([{"format": "com.example.flood.)" + std::to_string(i) + R"(", "data": "n)" +
                        std::to_string(i) + R"("}])");
  };
  for (int i = 0; i < kCap; ++i) ASSERT_EQ(write(i).error, 0) << i;
  EXPECT_EQ(win32_standin::RegisteredNameCount(), names + kCap);

  // 1024 is the first number over the cap, since the accepted ones run from 0 to 1023.
  for (int i : {kCap, kCap + 1, 20000}) {
    Reply refused = write(i);
    EXPECT_EQ(refused.error, 1);
    EXPECT_EQ(refused.message, "Could not register format. Format:com.example.flood." + std::to_string(i) +
                                   " (a plug-in registers at most 1024 custom formats)");
  }
  EXPECT_EQ(win32_standin::RegisteredNameCount(), names + kCap);
  // The refused writes left the clipboard as it was.
  EXPECT_EQ(ClipboardText(RegisterClipboardFormatW(u"com.example.flood.1023")), u"n1023");

  // Names already registered use no new slot: the first, a middle and the last one can be written
  // and read again with the cap reached.
  for (int i : {0, 511, kCap - 1}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(write(i).error, 0);
    const std::string format = "com.example.flood." + std::to_string(i);
    EXPECT_EQ(Result("osClipboardRead", R"([{"formats": [")" + format + R"("]}])"),
              R"({"data":"n)" + std::to_string(i) + R"(","format":")" + format + R"("})");
  }
  // Plain text needs no registration and so does not depend on the cap.
  EXPECT_EQ(Result("osClipboardWrite", R"([{"format": "string", "data": "text"}])"), "<none>");
  EXPECT_EQ(ClipboardText(CF_UNICODETEXT), u"text");

  // The cap counts the plug-in's own registrations, so another program can still add a name and
  // the page can read it.
  PlaceForeignFormat(u"Com.Example.Theirs", u"theirs");
  EXPECT_EQ(Result("osClipboardRead", R"([{"formats": ["com.example.theirs"]}])"),
            R"({"data":"theirs","format":"com.example.theirs"})");
}

// ---- files ----

std::string FileBytes(const fs::path& path) {
  // Opened as binary so that line ends and NUL bytes are seen as they are on disk.
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string JsonPath(const fs::path& path) {
  // The path goes into JSON text as it is, without escaping, so the test folder's path must hold
  // no quote or backslash. The copy turns char8_t text into the plain bytes that std::string
  // takes.
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

TEST_F(SystemCommands, FilesRoundTripAsTextAndBinary) {
  fs::path file = folder_ / "notes.txt";
  std::string at = R"("filePath": ")" + JsonPath(file) + R"(")";
  EXPECT_EQ(Result("osWriteFile", "[{" + at + R"(, "contents": "a\nb"}])"), "<none>");
  // Text is written with CRLF line ends and read back with LF, while binary shows the file as it
  // is: the bytes 61 0D 0A 62 encode to YQ0KYg==.
  EXPECT_EQ(FileBytes(file), "a\r\nb");
  EXPECT_EQ(Result("osReadFile", "[{" + at + "}]"), "{\"contents\":\"a\nb\"}");
  EXPECT_EQ(Result("osReadFile", "[{" + at + R"(, "format": "binary"}])"), R"({"contents":"YQ0KYg=="})");

  EXPECT_EQ(Result("osWriteFile", "[{" + at + R"(, "contents": "AAEC/w==", "format": "binary"}])"), "<none>");
  // AAEC is 00 01 02 and /w== is FF. The length is given because the literal starts with a NUL.
  EXPECT_EQ(FileBytes(file), std::string("\0\1\2\xff", 4));
  EXPECT_EQ(Result("osReadFile", "[{" + at + R"(, "format": "binary"}])"), R"({"contents":"AAEC/w=="})");

  // Text stops at a NUL byte; an empty file reads as empty in any format.
  std::ofstream(file, std::ios::binary) << std::string("one\0two", 7);
  // Seven bytes are in the file; the text read keeps the three before the NUL.
  EXPECT_EQ(Result("osReadFile", "[{" + at + "}]"), R"({"contents":"one"})");
  std::ofstream(file, std::ios::binary | std::ios::trunc).close();
  // An unknown format is refused for a file with contents, but does not matter for an empty one.
  EXPECT_EQ(Result("osReadFile", "[{" + at + R"(, "format": "bogus"}])"), R"({"contents":""})");

  // Names beyond ASCII are the page's UTF-8, on disk as the same name.
  fs::path named = folder_ / fs::path(u8"fïlé ✓.txt");
  std::string namedAt = R"("filePath": ")" + JsonPath(named) + R"(")";
  EXPECT_EQ(Result("osWriteFile", "[{" + namedAt + R"(, "contents": "ü"}])"), "<none>");
  EXPECT_EQ(FileBytes(named), "ü");
  EXPECT_EQ(Result("osReadFile", "[{" + namedAt + "}]"), R"({"contents":"ü"})");
}

TEST_F(SystemCommands, ABadWriteLeavesTheOldFileAlone) {
  fs::path file = folder_ / "keep.txt";
  std::ofstream(file, std::ios::binary) << "precious";
  std::string at = R"("filePath": ")" + JsonPath(file) + R"(")";
  // Both the format and the base64 text have to be checked before the file is opened for writing,
  // since a truncating open would already have lost the old contents.
  ExpectArgumentErrors({
      {"osWriteFile", ("[{" + at + R"(, "contents": "x", "format": "utf16"}])").c_str(), 1000,
       "unrecognized format"},
      {"osWriteFile", ("[{" + at + R"(, "contents": "!!not base64", "format": "binary"}])").c_str(), 1,
       "Base 64 decoding failed"},
  });
  EXPECT_EQ(FileBytes(file), "precious");
  ExpectArgumentErrors(
      {{"osReadFile", ("[{" + at + R"(, "format": "utf16"}])").c_str(), 1000, "unrecognized format"}});
  // The failed decoding must not leave host handles behind.
  ExpectNoLiveHandles();
  EXPECT_EQ(sim::CountLiveHandles().Total(), 0u);
}

TEST_F(SystemCommands, OnlyRegularFilesWithinTheSizeCapAreRead) {
  fs::path big = folder_ / "big.bin";
  std::ofstream(big).close();
  fs::resize_file(big, kst::files::kMaxWholeFileBytes + 1);  // sparse: nothing is written
  fs::path dir = folder_ / "sub";
  fs::create_directories(dir);
  // The oversized file is asked for in an unknown format and still gets the size error, so the
  // size is checked first. It is one byte over the cap: 1610612733 + 1. A folder and a missing
  // path give one and the same text.
  ExpectArgumentErrors({
      {"osReadFile", (R"([{"filePath": ")" + JsonPath(big) + R"(", "format": "other"}])").c_str(), 1,
       "file too large: 1610612734 bytes, at most 1610612733"},
      {"osReadFile", (R"([{"filePath": ")" + JsonPath(dir) + R"("}])").c_str(), 1, "can't open file"},
      {"osReadFile", (R"([{"filePath": ")" + JsonPath(folder_ / "missing") + R"("}])").c_str(), 1,
       "can't open file"},
      {"osWriteFile", (R"([{"filePath": ")" + JsonPath(dir) + R"(", "contents": "x"}])").c_str(), 1,
       "can't open file"},
      {"osWriteFile",
       (R"([{"filePath": ")" + JsonPath(folder_ / "no" / "such") + R"(", "contents": "x"}])").c_str(), 1,
       "can't open file"},
  });
  EXPECT_TRUE(fs::is_directory(dir));
}

// The most a reply can carry, less the rest of a reply to a read, as the runtime counts them; the rest is
// measured on a real reply.
uint64_t TextRoomOfAReadReply(const CefRefPtr<TestView>& view) {
  // The last message sent has to be the reply to an osReadFile, whose result dictionary is
  // argument 2.
  EXPECT_FALSE(view->sent.empty());
  const kst::cef::MessageCost reply = kst::cef::MeasureMessage(view->sent.back());
  const uint64_t contents =
      view->sent.back()->GetArgumentList()->GetDictionary(2)->GetString("contents").size();
  // The difference in brackets is the reply's cost without its contents; what the limit leaves
  // over is room for text. For the four characters YWJj it is the measured bytes less 4.
  return kst::cef::MessageLimit().bytes - (reply.bytes - contents);
}

// Text takes a byte per byte of the file and base64 four per three: a file whose answer would be over the
// message limit is refused before it is read or encoded, naming its size and the limit; a file at the
// limit is read (here its encoding fails, so that 48 MiB of base64 need not be made).
TEST_F(SystemCommands, AFileWhoseAnswerCannotReachThePageIsRefusedUnread) {
  fs::path small = folder_ / "small.bin";
  std::ofstream(small, std::ios::binary) << "abc";
  EXPECT_EQ(Result("osReadFile", R"([{"filePath": ")" + JsonPath(small) + R"(", "format": "binary"}])"),
            R"({"contents":"YWJj"})");
  const uint64_t room = TextRoomOfAReadReply(view_);
  ASSERT_LT(room, kst::cef::MessageLimit().bytes);
  // A check on the measuring itself: the fixed part of a reply is more than nothing and under 100
  // bytes.
  ASSERT_GT(room, kst::cef::MessageLimit().bytes - 100);
  // Base64 turns 3 bytes into 4 characters and pads the last group, so only whole groups fit.
  // Dividing first gives that: room for 11 characters is 2 groups, or 6 bytes, where 11 * 3 / 4 =
  // 8 bytes would need 12 characters.
  const uint64_t mostText = room, mostBinary = room / 4 * 3;
  struct Case {
    const char* format;
    uint64_t size;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"utf8", mostText + 1, 1,
       "file too large: " + std::to_string(mostText + 1) + " bytes, at most " + std::to_string(mostText) +
           " in format utf8"},
      {"binary", mostBinary + 1, 1,
       "file too large: " + std::to_string(mostBinary + 1) + " bytes, at most " + std::to_string(mostBinary) +
           " in format binary"},
      {"binary", 600u << 20, 1,
       "file too large: 629145600 bytes, at most " + std::to_string(mostBinary) + " in format binary"},
      {"binary", mostBinary, 1, "Base 64 encoding failed"},
  };
  fs::path big = folder_ / "big.bin";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.size));
    std::ofstream(big).close();
    fs::resize_file(big, c.size);  // sparse: nothing is written
    sim::ClearCallLog();
    // Armed in each round; for the file at the limit the resulting error shows that it got past
    // the size check.
    sim::FailSlot(kIBExternalUISuiteName, 57, -108, 1);
    Reply reply = CallJson("osReadFile",
                           R"([{"filePath": ")" + JsonPath(big) + R"(", "format": ")" + c.format + "\"}]");
    // A refused file leaves the failure unused, so it is cleared before it can hit a later call.
    sim::ClearFailures();
    EXPECT_EQ(reply.error, c.code);
    EXPECT_EQ(reply.message, c.message);
    // One call for the file at the limit and none for the refused ones, so those were turned away
    // before encoding.
    EXPECT_EQ(sim::CountCalls(kIBExternalUISuiteName, 57), c.message == "Base 64 encoding failed" ? 1u : 0u);
  }
  ExpectNoLiveHandles();
}

// A path the system would end at a NUL names another file: refused before any file is touched.
TEST_F(SystemCommands, PathsHoldingANulAreRefusedUntouched) {
  fs::path readable = folder_ / "readable.txt";
  std::ofstream(readable, std::ios::binary) << "secret";
  // JSON's own escape for the NUL, written out so that the parser makes the character.
  const std::string nul = "\\u0000";
  // Cut at the NUL, this path is the readable file although its ending says .png; the next one
  // would create a file named nul.
  const std::string cut = R"("filePath": ")" + JsonPath(readable) + nul + R"(.png")";
  const std::string made = R"("filePath": ")" + JsonPath(folder_ / "nul") + nul + R"(tail.txt")";
  ExpectArgumentErrors({
      {"osReadFile", ("[{" + cut + "}]").c_str(), 1000, "path holds a NUL character"},
      {"osReadFile", ("[{" + cut + R"(, "format": "binary"}])").c_str(), 1000, "path holds a NUL character"},
      {"osWriteFile", ("[{" + made + R"(, "contents": "x"}])").c_str(), 1000, "path holds a NUL character"},
      {"osWriteFile", ("[{" + cut + R"(, "contents": "x"}])").c_str(), 1000, "path holds a NUL character"},
      {"osGetTempFilename", (R"([{"name": "shot)" + nul + R"(../x"}])").c_str(), 1000,
       "path holds a NUL character"},
  });
  EXPECT_EQ(FileBytes(readable), "secret");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names.count("nul"), 0u);
  EXPECT_EQ(names.count("readable.txt"), 1u);
  EXPECT_TRUE(sim::UI().tempFileNames.empty());
}

// A temporary name stays inside the temporary folder: no folder part, not the folder itself or its parent.
TEST_F(SystemCommands, TemporaryNamesAreFileNamesOnly) {
  // C++ and JSON each take a layer of escaping: the four backslashes are one in the name.
  const char* refused[] = {"../x", "..", ".", "a/b", "a\\\\b", "/etc/passwd", "..\\\\x"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    Reply reply = CallJson("osGetTempFilename", std::string(R"([{"name": ")") + name + R"("}])");
    EXPECT_EQ(reply.error, 1000);
    EXPECT_EQ(reply.message.rfind("name is not a file name: ", 0), 0u) << reply.message;
  }
  EXPECT_TRUE(sim::UI().tempFileNames.empty());
  // Leading, trailing or inner dots are no reason to refuse; only the exact names . and .. mean a
  // folder.
  for (const char* name : {"..x", "x..", "a.b", "..."}) {
    SCOPED_TRACE(name);
    EXPECT_NE(Result("osGetTempFilename", std::string(R"([{"name": ")") + name + R"("}])")
                  .find(std::string("/") + name + "-"),
              std::string::npos);
  }
}

TEST_F(SystemCommands, TemporaryNamesAndFoldersComeFromTheHost) {
  std::string path = Result("osGetTempFilename", "[{}]");
  EXPECT_NE(path.find("/tempfile-"), std::string::npos) << path;
  EXPECT_NE(Result("osGetTempFilename", R"([{"name": "shot"}])").find("/shot-"), std::string::npos);
  sim::FailSlot(kIBExternalUISuiteName, 43, -108, 1);
  Reply failed = CallJson("osGetTempFilename", "[{}]");
  EXPECT_EQ(failed.error, 1050);
  EXPECT_EQ(failed.message, "Couldn't obtain temp filename");

  // The trailing backslash is dropped from the answer; the second folder has none and comes back
  // unchanged.
  sim::UI().folders[3] = "C:\\Users\\me\\AppData\\Roaming\\";
  sim::UI().folders[4] = "C:\\Users\\mé";
  EXPECT_EQ(Result("osGetStandardFolderPath", R"([{"kind": "UserApplicationSupport"}])"),
            R"({"path":"C:\Users\me\AppData\Roaming"})");
  EXPECT_EQ(Result("osGetStandardFolderPath", R"([{"kind": "UserHome"}])"), R"({"path":"C:\Users\mé"})");
  sim::UI().folders[4].clear();
  Reply none = CallJson("osGetStandardFolderPath", R"([{"kind": "UserHome"}])");
  EXPECT_EQ(none.error, 1);
  EXPECT_EQ(none.message, "Could not obtain requested folder");
}

// ---- URLs ----

TEST_F(SystemCommands, OnlyWebUrlsReachTheShell) {
  const char* accepted[] = {"https://example.com/", "http://example.com:8080/a?b=c#d", "HTTPS://EXAMPLE.COM",
                            "https://example.com/ä"};
  for (const char* url : accepted) {
    SCOPED_TRACE(url);
    EXPECT_EQ(Result("ksOpenURLInDefaultBrowser", std::string("[\"") + url + "\"]"), "<none>");
  }
  const char* refused[] = {"file:///C:/Windows/System32/calc.exe",
                           "C:\\Windows\\notepad.exe",
                           "calc",
                           "javascript:alert(1)",
                           "ms-settings:",
                           "https://",
                           "http:/example.com",
                           "https://example.com/a b",
                           "\\\\server\\share",
                           "https://example.com/\\..\\x",
                           "https://example.com\"/x"};
  for (const char* url : refused) {
    SCOPED_TRACE(url);
    // Built directly and not from JSON text, so the quotes and backslashes reach the command as
    // they stand in the table.
    CefRefPtr<CefListValue> list = CefListValue::Create();
    list->SetString(0, url);
    Reply reply = Call("ksOpenURLInDefaultBrowser", list);
    EXPECT_EQ(reply.error, 1000);
    EXPECT_EQ(reply.message, std::string("Only http and https URLs can be opened: ") + url);
  }
  auto calls = win32_standin::ShellExecuteCalls();
  // As many calls as accepted URLs, so none of the refused ones reached the shell. Stopping here
  // on a mismatch keeps the indexes below in range.
  ASSERT_EQ(calls.size(), std::size(accepted));
  EXPECT_EQ(calls[0].operation, u"open");
  EXPECT_EQ(calls[0].file, u"https://example.com/");
  EXPECT_EQ(calls[0].hwnd, nullptr);
  EXPECT_EQ(calls[0].showCommand, SW_SHOWNORMAL);
  EXPECT_EQ(calls[3].file, u"https://example.com/ä");

  // ShellExecute reports failure by a value of 32 or less, and this is one of them.
  win32_standin::SetShellExecuteHook(
      [](const win32_standin::ShellExecuteCall&) -> INT_PTR { return SE_ERR_NOASSOC; });
  Reply failed = CallJson("ksOpenURLInDefaultBrowser", R"(["https://example.com/"])");
  EXPECT_EQ(failed.error, 1);
  EXPECT_EQ(failed.message, "OpenURLInDefaltBrowser failed");
}

// ---- displays, slate mode, developer and sharing ----

TEST_F(SystemCommands, DisplaysAreListedInSystemOrder) {
  win32_standin::SimulatedMonitor primary;
  primary.primary = true;
  win32_standin::SimulatedMonitor left;
  // This monitor lies to the left of the primary one, so its x coordinates are negative.
  left.bounds = RECT{-1280, 0, 0, 1024};
  left.work = RECT{-1280, 0, 0, 984};
  // The expected list has scaleFactor 1 for this monitor too; the raw value set next is what
  // physicalResolution reports.
  left.effectiveDpi = 144;
  left.rawDpi = 110;
  left.pelsWidth = 1280;
  left.pelsHeight = 1024;
  win32_standin::SetMonitorLayout({primary, left});
  win32_standin::AddNewerSystemFunctions();
  std::string list = Result("osGetDisplayConfiguration", "[{}]");
  EXPECT_EQ(
      list,
      R"([{"globalBounds":{"bottom":1080,"left":0,"right":1920,"top":0},)"
      R"("globalWorkingBounds":{"bottom":1040,"left":0,"right":1920,"top":0},"isPrimary":true,"scaleFactor":1},)"
      R"({"globalBounds":{"bottom":1024,"left":-1280,"right":0,"top":0},)"
      R"("globalWorkingBounds":{"bottom":984,"left":-1280,"right":0,"top":0},"isPrimary":false,"scaleFactor":1}])");
  EXPECT_EQ(Result("osGetDisplayConfiguration", R"([{"physicalResolution": false}])"), list);
  std::string physical = Result("osGetDisplayConfiguration", R"([{"physicalResolution": true}])");
  EXPECT_NE(physical.find(R"("physicalResolution":{"horizontal":110,"vertical":110})"), std::string::npos)
      << physical;
}

TEST_F(SystemCommands, SlateModeDeveloperMenuAndSharing) {
  EXPECT_EQ(Result("osIsConvertibleSlateMode", "[]"), "false");
  win32_standin::SetConvertibleSlateMode(true);
  EXPECT_EQ(Result("osIsConvertibleSlateMode", R"([1, "anything"])"), "true");

  EXPECT_EQ(Result("ksDebugEnableDebugContextMenu", "[true]"), "<none>");
  EXPECT_TRUE(kst::cef::IsDeveloperContextMenuEnabled());
  // The flag does not belong to the view and TearDown does not touch it, so it is switched off
  // here.
  Result("ksDebugEnableDebugContextMenu", "[false]");
  EXPECT_FALSE(kst::cef::IsDeveloperContextMenuEnabled());
  // No engine behind these sessions: no client handler to open the tools with.
  Reply devTools = CallJson("ksShowDevTools", "[true]");
  EXPECT_EQ(devTools.error, 1);
  EXPECT_EQ(devTools.message, "require failed");

  EXPECT_EQ(Result("sharingGetServices", "[{}]"), "{}");
  // A complete, valid request; the failing cases below each change one part of it.
  const std::string share =
      R"({"documentId": 3, "serviceTitle": "Mail", "format": "png", "size": {"width": 99.5, "height": 10},
          "scaling": "none", "embedProfile": true})";
  EXPECT_EQ(Result("sharingShareData", "[" + share + "]"), "<none>");
  auto with = [&](const std::string& from, const std::string& to) {
    std::string text = share;
    // The fragment has to occur in the request character for character: otherwise find returns
    // npos and replace throws.
    return "[" + text.replace(text.find(from), from.size(), to) + "]";
  };
  // A value outside the known set gives 1000 with a text; a missing key or a wrong type gives 1.
  ExpectArgumentErrors({
      {"sharingShareData", with(R"("png")", R"("gif")").c_str(), 1000, "Unsupported format"},
      {"sharingShareData", with(R"("none")", R"("up")").c_str(), 1000, "Unknown scaling value"},
      {"sharingShareData", with(R"("serviceTitle": "Mail",)", "").c_str(), 1, nullptr},
      {"sharingShareData", with(R"("height": 10)", R"("depth": 10)").c_str(), 1, nullptr},
      {"sharingShareData", with(R"("embedProfile": true)", R"("embedProfile": 1)").c_str(), 1, nullptr},
  });
}

TEST_F(SystemCommands, AFlushWithoutABrowserFailsAtOnce) {
  Reply reply = CallJson("windowFlushFileCache", "[{}]");
  EXPECT_TRUE(reply.received);
  EXPECT_EQ(reply.error, 1);
  EXPECT_EQ(reply.message, "Flush failed");
  // A call context kept for a later answer would still be counted; the failure was answered at
  // once and left none.
  EXPECT_EQ(view_->PendingContextCount(), 0u);
}

}  // namespace
}  // namespace command_test
