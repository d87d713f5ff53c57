// Text conversions and clipboard text as the stand-in makes them: in one pass straight into the
// caller's buffer or the clipboard's block, with nothing built on the way. The program counts what
// it allocates through operator new, so it runs on its own.
#include <gtest/gtest.h>
#include <win32_standin_system.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {
std::atomic<bool> gCounting{false};
std::atomic<size_t> gNewBytes{0};
}  // namespace

// The replacements pair new with malloc and delete with free; GCC cannot see that once they are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t bytes) {
  if (gCounting) gNewBytes += bytes;
  if (void* p = std::malloc(bytes ? bytes : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

// Bytes allocated through operator new while |f| runs.
template <typename F>
size_t NewBytesDuring(F f) {
  gNewBytes = 0;
  gCounting = true;
  f();
  gCounting = false;
  return gNewBytes;
}

// A megabyte or so of text with one- to four-byte UTF-8 characters in every line.
std::string MixedText() {
  std::string line = "plain ASCII words, caf\xC3\xA9, \xE2\x82\xAC 5, \xE2\x9C\x93 done, \xF0\x9F\x99\x82 ok\n";
  std::string text;
  while (text.size() < (1u << 20)) text += line;
  return text;
}

// The same line in code page 1252: what it lacks is "?".
constexpr char kLine1252[] = "plain ASCII words, caf\xE9, \x80 5, ? done, ? ok\n";

constexpr size_t kSmall = 4096;

TEST(ConversionStandIn, ConversionsWriteIntoTheCallersBufferAndBuildNothing) {
  const std::string text = MixedText();
  const int bytes = static_cast<int>(text.size());
  std::u16string wide;
  int units = 0;
  EXPECT_LT(NewBytesDuring([&] { units = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0); }),
            kSmall);
  ASSERT_GT(units, 0);
  wide.resize(static_cast<size_t>(units));
  EXPECT_LT(NewBytesDuring([&] {
              EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, wide.data(), units), units);
            }),
            kSmall);

  for (UINT page : {UINT{CP_UTF8}, UINT{CP_ACP}}) {
    SCOPED_TRACE(page);
    std::string back;
    int n = 0;
    EXPECT_LT(NewBytesDuring([&] {
                n = WideCharToMultiByte(page, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
              }),
              kSmall);
    ASSERT_GT(n, 0);
    back.resize(static_cast<size_t>(n));
    EXPECT_LT(NewBytesDuring([&] {
                EXPECT_EQ(WideCharToMultiByte(page, 0, wide.data(), units, back.data(), n, nullptr, nullptr), n);
              }),
              kSmall);
    if (page == CP_UTF8) {
      EXPECT_EQ(back, text);
    } else {
      EXPECT_EQ(back.substr(0, sizeof kLine1252 - 1), kLine1252);
    }
  }
}

TEST(ConversionStandIn, ClosingTheClipboardMakesTheOtherTextFormatStraightIntoItsBlock) {
  const std::string text = MixedText();
  const int bytes = static_cast<int>(text.size());
  std::u16string wide(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0)), 0);
  MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, wide.data(), static_cast<int>(wide.size()));
  const SIZE_T size = (wide.size() + 1) * sizeof(WCHAR);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  std::memcpy(GlobalLock(block), wide.c_str(), size);
  GlobalUnlock(block);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  SetClipboardData(CF_UNICODETEXT, block);
  EXPECT_LT(NewBytesDuring([] { CloseClipboard(); }), kSmall);

  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE narrow = GetClipboardData(CF_TEXT);
  ASSERT_NE(narrow, nullptr);
  const char* made = static_cast<const char*>(GlobalLock(narrow));
  const int expected =
      WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(GlobalSize(narrow), static_cast<SIZE_T>(expected) + 1);
  EXPECT_EQ(std::strlen(made), static_cast<size_t>(expected));
  EXPECT_EQ(std::string(made, sizeof kLine1252 - 1), kLine1252);
  GlobalUnlock(narrow);
  CloseClipboard();
  win32_standin::ResetClipboard();
}

}  // namespace
