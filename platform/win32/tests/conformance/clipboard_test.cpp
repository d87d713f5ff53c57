// The clipboard and global memory: movable and fixed blocks with their lock counts, text and custom
// formats round trips, and the rule that only the thread that opened the clipboard may use it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "conformance.h"

namespace {

// Checks global memory blocks first, then the clipboard that carries them. Two pairs of helpers,
// one for wide and one for narrow text, copy a string with its terminator into a movable block and
// read a block back up to its first nul. The fixture gives each clipboard test a window to open
// with, and its teardown closes the clipboard even when an assertion ended the test early. Tests
// place data in one open and close session and read it in a later one, since converted text
// formats appear after the close. A placed block belongs to the system, so no test frees it.
HGLOBAL TextBlock(const WString& text) {
  SIZE_T bytes = (text.size() + 1) * sizeof(text[0]);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!block) return nullptr;
  void* p = GlobalLock(block);
  std::memcpy(p, text.c_str(), bytes);
  GlobalUnlock(block);
  return block;
}

// The block may be larger than its text, so the whole block is copied first and then cut at the
// first nul; without a nul all of it is returned. A block that cannot be locked gives an empty
// string. The handle stays with its owner and is only unlocked here.
WString BlockText(HANDLE block) {
  const auto* p = static_cast<const WString::value_type*>(GlobalLock(block));
  if (!p) return WString();
  WString text(p, GlobalSize(block) / sizeof(*p));
  GlobalUnlock(block);
  size_t nul = text.find(WString::value_type(0));
  return nul == WString::npos ? text : text.substr(0, nul);
}

TEST(GlobalMemory, MovableBlocksCountTheirLocks) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 12);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), SIZE_T{12});
  auto* first = static_cast<unsigned char*>(GlobalLock(block));
  ASSERT_NE(first, nullptr);
  // The OR is zero only if both the first and the last byte are zero.
  EXPECT_EQ(first[0] | first[11], 0);
  // A second lock raises the count to two and yields the same address, as a locked block cannot
  // move.
  EXPECT_EQ(GlobalLock(block), static_cast<void*>(first));
  EXPECT_TRUE(GlobalUnlock(block));  // one lock remains
  // GlobalUnlock returns FALSE both when the count reaches zero and when it fails, so only the
  // last error tells them apart. The odd starting value proves that the call itself stored 0.
  SetLastError(12345);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), DWORD{0});
  // Starting from 0 shows that the error comes from this third unlock, which finds no lock left.
  SetLastError(0);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_LOCKED});
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, FixedBlocksAreTheirOwnAddress) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 5);
  ASSERT_NE(block, nullptr);
  // A fixed block's handle is its pointer, so locking returns the same value.
  EXPECT_EQ(GlobalLock(block), static_cast<void*>(block));
  EXPECT_EQ(GlobalSize(block), SIZE_T{5});
  EXPECT_EQ(GlobalFree(block), nullptr);
}

// A movable block of zero bytes still gets a handle that must be freed, but has no memory behind
// it to lock.
TEST(GlobalMemory, AnEmptyMovableBlockCannotBeLocked) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalLock(block), nullptr);
  EXPECT_EQ(GlobalSize(block), SIZE_T{0});
  EXPECT_EQ(GlobalFree(block), nullptr);
}

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override { owner_ = RecordingWindow::Create(); }
  void TearDown() override {
    // Fails without effect when the test has already closed the clipboard.
    CloseClipboard();
    DestroyWindow(owner_);
  }
  HWND owner_ = nullptr;
};

TEST_F(ClipboardTest, TextRoundTripsAndEmptyingDropsEveryFormat) {
  ASSERT_TRUE(OpenClipboard(owner_));
  // Emptying makes the window that opened the clipboard its owner, so it comes before the owner
  // check and before any data is placed.
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_EQ(GetClipboardOwner(), owner_);
  HGLOBAL block = TextBlock(W("hello"));
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), static_cast<HANDLE>(block));
  EXPECT_TRUE(CloseClipboard());

  // Reading needs the clipboard open but not owned, so no window is given.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  HANDLE read = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(BlockText(read) == W("hello"));
  // Five characters and a terminator at two bytes each make 12 bytes; the system may round the
  // block up.
  EXPECT_GE(GlobalSize(read), SIZE_T{12});
  // This frees the block behind the read handle, so its text and size are checked beforehand.
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  EXPECT_TRUE(CloseClipboard());
}

TEST_F(ClipboardTest, CustomFormatsAreNamedWithoutCaseAndHoldTheirOwnData) {
  UINT format = RegisterClipboardFormatW(W("Halvyn Conformance Format"));
  // Registered formats get numbers from 0xC000 to 0xFFFF, apart from the predefined ones.
  EXPECT_GE(format, 0xC000u);
  EXPECT_LE(format, 0xFFFFu);
  EXPECT_EQ(RegisterClipboardFormatW(W("HALVYN conformance format")), format);
  EXPECT_NE(RegisterClipboardFormatW(W("Halvyn Other Format")), format);
  EXPECT_EQ(RegisterClipboardFormatW(W("")), 0u);

  ASSERT_TRUE(OpenClipboard(owner_));
  EmptyClipboard();
  SetClipboardData(format, TextBlock(W("custom")));
  SetClipboardData(CF_UNICODETEXT, TextBlock(W("plain")));
  // A second block for the same format replaces the first.
  SetClipboardData(format, TextBlock(W("custom 2")));
  CloseClipboard();

  ASSERT_TRUE(OpenClipboard(owner_));
  EXPECT_TRUE(BlockText(GetClipboardData(format)) == W("custom 2"));
  EXPECT_TRUE(BlockText(GetClipboardData(CF_UNICODETEXT)) == W("plain"));
  EmptyClipboard();
  CloseClipboard();
}

// The scan for the terminator is bounded by the block size, so a block without one is read to its
// end and no further. A block that cannot be locked gives an empty string.
std::string NarrowBlockText(HANDLE block) {
  const char* p = static_cast<const char*>(GlobalLock(block));
  if (!p) return std::string();
  std::string text(p, strnlen(p, GlobalSize(block)));
  GlobalUnlock(block);
  return text;
}

// The extra byte carries the terminator that CF_TEXT readers rely on: "narrow text" has 11
// characters and takes 12 bytes.
HGLOBAL NarrowTextBlock(const std::string& text) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
  GlobalUnlock(block);
  return block;
}

TEST_F(ClipboardTest, FormatsAreListedInTheOrderPlacedAndCustomOnesHaveTheirNames) {
  UINT format = RegisterClipboardFormatW(W("Halvyn Listed Format"));
  ASSERT_NE(format, 0u);
  EXPECT_EQ(RegisterClipboardFormatW(W("HALVYN LISTED FORMAT")), format);
  WCHAR name[64];
  // The result counts characters without the terminator: three words of six letters and two spaces
  // make 20.
  EXPECT_EQ(GetClipboardFormatNameW(format, name, 64), 20);
  EXPECT_TRUE(WString(name) == W("Halvyn Listed Format"));  // as first registered
  // Predefined formats have no registered name, so the call returns 0.
  EXPECT_EQ(GetClipboardFormatNameW(CF_UNICODETEXT, name, 64), 0);

  // EnumClipboardFormats returns 0 both at the end of the list and on failure, so each check sets
  // the last error beforehand and reads it afterwards.
  SetLastError(0);
  EXPECT_EQ(EnumClipboardFormats(0), 0u);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_CLIPBOARD_NOT_OPEN});
  ASSERT_TRUE(OpenClipboard(owner_));
  EmptyClipboard();
  SetLastError(12345);
  EXPECT_EQ(EnumClipboardFormats(0), 0u);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SUCCESS});
  SetClipboardData(format, TextBlock(W("custom")));
  SetClipboardData(CF_UNICODETEXT, TextBlock(W("plain")));
  CloseClipboard();

  ASSERT_TRUE(OpenClipboard(owner_));
  std::vector<UINT> listed;
  SetLastError(12345);
  // Zero starts the listing and each format found asks for the one after it. The limit of 16 ends
  // the loop even if the listing never reaches 0.
  for (UINT f = EnumClipboardFormats(0); f != 0 && listed.size() < 16; f = EnumClipboardFormats(f)) listed.push_back(f);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SUCCESS});
  // What the system made from the text comes after what was placed.
  ASSERT_GE(listed.size(), 3u);
  EXPECT_EQ(listed[0], format);
  EXPECT_EQ(listed[1], UINT{CF_UNICODETEXT});
  // The search skips the two placed formats, so CF_TEXT must come after both.
  EXPECT_NE(std::find(listed.begin() + 2, listed.end(), UINT{CF_TEXT}), listed.end());
  EmptyClipboard();
  CloseClipboard();
}

TEST_F(ClipboardTest, EachTextFormatIsMadeFromTheOtherOnClose) {
  ASSERT_TRUE(OpenClipboard(owner_));
  EmptyClipboard();
  SetClipboardData(CF_UNICODETEXT, TextBlock(W("wide text")));
  CloseClipboard();
  ASSERT_TRUE(OpenClipboard(owner_));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_EQ(NarrowBlockText(GetClipboardData(CF_TEXT)), "wide text");
  // The other format is rendered from the text there now; wine 8 keeps what it made from the old text.
  SetClipboardData(CF_UNICODETEXT, TextBlock(W("second")));
  CloseClipboard();
  ASSERT_TRUE(OpenClipboard(owner_));
  // Reached after the wide text was replaced without emptying, so a narrow copy from the first
  // session could still be present.
  if (!UnderWine()) {
    EXPECT_EQ(NarrowBlockText(GetClipboardData(CF_TEXT)), "second");
  }

  // Without emptying, wide text from the earlier session could satisfy the checks below instead of
  // text made from the narrow block.
  EmptyClipboard();
  SetClipboardData(CF_TEXT, NarrowTextBlock("narrow text"));
  CloseClipboard();
  ASSERT_TRUE(OpenClipboard(owner_));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_TRUE(BlockText(GetClipboardData(CF_UNICODETEXT)) == W("narrow text"));
  EXPECT_EQ(NarrowBlockText(GetClipboardData(CF_TEXT)), "narrow text");
  EmptyClipboard();
  CloseClipboard();
}

TEST_F(ClipboardTest, OnlyTheOpeningThreadMayUseIt) {
  SetLastError(0);
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_EQ(GetLastError(), DWORD{ERROR_CLIPBOARD_NOT_OPEN});
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  EXPECT_FALSE(CloseClipboard());

  ASSERT_TRUE(OpenClipboard(owner_));
  EXPECT_TRUE(OpenClipboard(owner_));  // the same thread may open it again
  EXPECT_EQ(GetOpenClipboardWindow(), owner_);
  // Starts as TRUE so that the expected FALSE can only come from the other thread's call.
  BOOL otherOpened = TRUE;
  // Joining at once makes the result safe to read and keeps the attempt within the time this
  // thread holds the clipboard.
  std::thread([&] { otherOpened = OpenClipboard(nullptr); }).join();
  EXPECT_FALSE(otherOpened);
  // Opens do not nest: this one close undoes both, which the next thread proves by opening the
  // clipboard.
  EXPECT_TRUE(CloseClipboard());

  BOOL otherEmptied = FALSE;
  std::thread([&] {
    if (OpenClipboard(nullptr)) {
      otherEmptied = EmptyClipboard();
      CloseClipboard();
    }
  }).join();
  EXPECT_TRUE(otherEmptied);
}

}  // namespace
