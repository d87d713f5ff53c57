// Reading the render thread's start-up dictionary.
#include <gtest/gtest.h>

#include <functional>

#include "startup_values.h"

namespace {

using zel::RendererStartupValues;

// Checks how ReadRendererStartupInfo fills a RendererStartupValues from the dictionary at element
// 0 of a list. This helper wraps a dictionary, filled by the test's lambda, in such a list. A
// missing or wrongly typed value leaves its field as it was, so the expected rows spell out the
// defaults.
CefRefPtr<CefListValue> ExtraInfo(const std::function<void(CefRefPtr<CefDictionaryValue>)>& fill) {
  auto list = CefListValue::Create();
  auto info = CefDictionaryValue::Create();
  fill(info);
  list->SetDictionary(0, info);
  return list;
}

TEST(StartupValues, EachKeyOnlyWithItsType) {
  struct Case {
    const char* name;
    std::function<void(CefRefPtr<CefDictionaryValue>)> fill;
    // In order: port, scale factor, major, minor, patch and the page folders, which the loop below
    // does not compare.
    RendererStartupValues expected;
  } cases[] = {
      {"all",
       [](auto d) {
         d->SetInt("RemoteDebuggingPort", 9222);
         d->SetDouble("ScaleFactorKey", 1.5);
         auto v = CefDictionaryValue::Create();
         v->SetInt("major", 3);
         v->SetInt("minor", 1);
         v->SetInt("patch", 10);
         d->SetDictionary("version", v);
       },
       {9222, 1.5, 3, 1, 10, {}}},
      {"integer scale factor ignored",
       [](auto d) { d->SetInt("ScaleFactorKey", 1); },
       {0, -1.0, -1, -1, -1, {}}},
      {"double port ignored",
       [](auto d) { d->SetDouble("RemoteDebuggingPort", 9222.0); },
       {0, -1.0, -1, -1, -1, {}}},
      {"version read in order until a failure",
       [](auto d) {
         auto v = CefDictionaryValue::Create();
         v->SetInt("major", 3);
         // A double is accepted here, unlike for the port, and 1.9 is cut to 1. The string after
         // it cannot be read, so patch stays -1.
         v->SetDouble("minor", 1.9);
         v->SetString("patch", "x");
         d->SetDictionary("version", v);
       },
       {0, -1.0, 3, 1, -1, {}}},
      {"missing minor still reads patch",
       [](auto d) {
         auto v = CefDictionaryValue::Create();
         v->SetInt("major", 2);
         // The absent minor stays -1 without stopping the read, and -4.7 is cut towards zero to
         // -4, not rounded down to -5.
         v->SetDouble("patch", -4.7);
         d->SetDictionary("version", v);
       },
       {0, -1.0, 2, -1, -4, {}}},
      {"version not a dictionary",
       [](auto d) { d->SetString("version", "3.1.10"); },
       {0, -1.0, -1, -1, -1, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RendererStartupValues values;
    zel::ReadRendererStartupInfo(ExtraInfo(c.fill), values);
    EXPECT_EQ(values.remoteDebuggingPort, c.expected.remoteDebuggingPort);
    EXPECT_EQ(values.scaleFactor, c.expected.scaleFactor);
    EXPECT_EQ(values.versionMajor, c.expected.versionMajor);
    EXPECT_EQ(values.versionMinor, c.expected.versionMinor);
    EXPECT_EQ(values.versionPatch, c.expected.versionPatch);
  }
}

// The folders of the plug-in's own pages besides its www folders: absolute paths only, a few at most.
TEST(StartupValues, OwnPageFoldersAreAbsolutePaths) {
  RendererStartupValues values;
  zel::ReadRendererStartupInfo(ExtraInfo([](auto d) {
                                 auto folders = CefListValue::Create();
                                 folders->SetString(0, "/plug/www");
                                 // This relative path and the integer after it are skipped without
                                 // leaving gaps, so the path at element 3 becomes the second
                                 // folder.
                                 folders->SetString(1, "relative/start");
                                 folders->SetInt(2, 3);
                                 folders->SetString(3, "/host/Halvyn/www/start/");
                                 // Adds sixteen more absolute paths, 18 in all, to go well past
                                 // the limit of 8 checked below.
                                 for (int i = 4; i < 20; ++i)
                                   folders->SetString(i, "/more/" + std::to_string(i));
                                 d->SetList("OwnPageFolders", folders);
                               }),
                               values);
  // Stops the test here if entries are missing, because the next lines index into the vector.
  ASSERT_GE(values.ownPageFolders.size(), 2u);
  EXPECT_EQ(values.ownPageFolders[0], "/plug/www");
  EXPECT_EQ(values.ownPageFolders[1], "/host/Halvyn/www/start/");
  EXPECT_LE(values.ownPageFolders.size(), 8u);

  RendererStartupValues none;
  // Even an absolute path is ignored when it comes as a plain string instead of a list.
  zel::ReadRendererStartupInfo(ExtraInfo([](auto d) { d->SetString("OwnPageFolders", "/plug/www"); }), none);
  EXPECT_TRUE(none.ownPageFolders.empty());
}

TEST(StartupValues, NoDictionaryReadsNothing) {
  auto notDictionary = CefListValue::Create();
  notDictionary->SetInt(0, 5);
  // A null list, an empty one and one whose first element is an integer.
  for (auto list : {CefRefPtr<CefListValue>(), CefListValue::Create(), notDictionary}) {
    RendererStartupValues values;
    // Differs from the default of 0, so a reader that reset the values instead of leaving them
    // alone would be noticed.
    values.remoteDebuggingPort = 7;
    zel::ReadRendererStartupInfo(list, values);
    EXPECT_EQ(values.remoteDebuggingPort, 7);
    EXPECT_EQ(values.versionMajor, -1);
  }
}

}  // namespace
