// Module resources filed by embedded data, and the physical cursor position.
#include <gtest/gtest.h>
#include <win32_resources.h>
#include <windows.h>

#include <cstring>

namespace {

// Registers byte arrays as resources, finds them again through the Win32 resource calls by name,
// type and language, and checks the error of each miss. kData is the first argument of each
// register and unregister call, even where the bytes come from kOtherLanguage, and the resources
// turn up under the program's own module. A second test covers the physical cursor.
const char kData[] = "resource bytes";
const char kOtherLanguage[] = "andere";

TEST(Resources, FoundByModuleTypeAndNameWithoutCase) {
  // The size 14 leaves out the string's terminator; sizeof would give 15.
  ASSERT_TRUE(win32_standin::RegisterResource(kData, "JS", "SCRIPT", 1033, kData, 14));
  ASSERT_TRUE(win32_standin::RegisterResource(kData, RT_RCDATA, MAKEINTRESOURCEA(7), 1033, kData, 8));
  // Same type and name in a second language: the lookup without a language must still give the 14
  // bytes, not these 6.
  ASSERT_TRUE(win32_standin::RegisterResource(kData, "JS", "SCRIPT", 1031, kOtherLanguage, 6));
  HMODULE program = GetModuleHandleW(nullptr);
  // A null module means the program itself, so both handles must find the same resource.
  for (HMODULE module : {program, HMODULE(nullptr)}) {
    HRSRC found = FindResourceA(module, "script", "js");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(SizeofResource(module, found), 14u);
    EXPECT_EQ(std::memcmp(LockResource(LoadResource(module, found)), "resource bytes", 14), 0);
  }
  HRSRC german = FindResourceExA(program, "JS", "SCRIPT", 1031);
  ASSERT_NE(german, nullptr);
  EXPECT_EQ(SizeofResource(program, german), 6u);
  HRSRC numeric = FindResourceA(program, MAKEINTRESOURCEA(7), RT_RCDATA);
  ASSERT_NE(numeric, nullptr);
  EXPECT_EQ(SizeofResource(program, numeric), 8u);

  struct Case {
    LPCSTR name, type;
    DWORD error;
  } misses[] = {{"SCRIPTS", "JS", ERROR_RESOURCE_NAME_NOT_FOUND},
                {"SCRIPT", "HTML", ERROR_RESOURCE_TYPE_NOT_FOUND},
                {MAKEINTRESOURCEA(8), RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND}};
  for (const auto& c : misses) {
    // Cleared so that each miss has to set its own code. A missing type is reported as such even
    // where the name exists under another type.
    SetLastError(0);
    EXPECT_EQ(FindResourceA(program, c.name, c.type), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(LoadResource(program, reinterpret_cast<HRSRC>(const_cast<char*>(kData))), nullptr);
  EXPECT_EQ(SizeofResource(program, nullptr), 0u);

  // Another module does not see the program's resources.
  HMODULE libc = LoadLibraryW(u"libc.so.6");
  ASSERT_NE(libc, nullptr);
  EXPECT_EQ(FindResourceA(libc, "SCRIPT", "JS"), nullptr);
  FreeLibrary(libc);

  // No language is given here, though two were registered under this type and name; the plain
  // lookup below then finds neither.
  win32_standin::UnregisterResource(kData, "JS", "SCRIPT");
  win32_standin::UnregisterResource(kData, RT_RCDATA, MAKEINTRESOURCEA(7));
  EXPECT_EQ(FindResourceA(program, "SCRIPT", "JS"), nullptr);
}

TEST(Resources, PhysicalCursorPositionIsWhatWasSet) {
  // The start value differs from both coordinates set below, so a call that wrote nothing would
  // show.
  POINT p{-1, -1};
  ASSERT_TRUE(SetPhysicalCursorPos(301, -101));
  ASSERT_TRUE(GetPhysicalCursorPos(&p));
  EXPECT_EQ(p.x, 301);
  EXPECT_EQ(p.y, -101);
  EXPECT_FALSE(GetPhysicalCursorPos(nullptr));
  SetPhysicalCursorPos(0, 0);
}

}  // namespace
