// Settings and manifest files: defaults, the values read, and files that are not usable.
#include "settings.h"

#include <algorithm>
#include <filesystem>

#include "spine_fixture.h"

namespace spine_test {
namespace {

// Runs against a started plug-in, since the loaders look for their files in its folder. Load and
// Manifest replace the file and read it at once; nothing is cached between calls, so one test can
// try many texts in a row.
class Settings : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    ASSERT_EQ(Call("Startup"), 0);
  }
  kst::PluginSettings Load(const std::string& json) {
    WriteFile("settings.json", json);
    return kst::LoadSettings();
  }
  kst::AppManifest Manifest(const std::string& json) {
    WriteFile("www/manifest.json", json);
    return kst::LoadManifest();
  }
};

TEST_F(Settings, DefaultsWithoutAFile) {
  kst::PluginSettings s = kst::LoadSettings();
  EXPECT_EQ(s.debuggingPort, 0);  // remote debugging is off unless asked for
  EXPECT_TRUE(s.useOsr);
  EXPECT_EQ(s.osrFrameRate, 30);
  EXPECT_EQ(s.copyCompositorFrameRate, 0);
  EXPECT_EQ(s.cefTimerFrequency, 60);
  // Left unset on purpose: without an override the function returns false and the three numbers
  // are not to be read.
  int32_t a, b, c;
  EXPECT_FALSE(s.GetVersionOverride(a, b, c));
  EXPECT_TRUE(s.cefCommandLineArguments.empty());
  EXPECT_EQ(s.defaultPageUrl, "file://shared/default-page/index.html");
}

TEST_F(Settings, ValuesOfTheExpectedKindsAreRead) {
  kst::PluginSettings s = Load(R"({"debuggingPort": 9222.9, "use_osr": false, "osr_frame_rate": 60,
      "CefTimerFrequency": 30.5, "version_override": [4, 2, 1.5], "dont_destroy_cef_in_abort": true,
      "cef_command_line_arguments": ["--a", 3, "--b"]})");
  // The fraction is cut off, so 9222.9 gives 9222. Version parts are rounded instead, which is why
  // 1.5 is expected as 2 further down.
  EXPECT_EQ(s.debuggingPort, 9222);
  EXPECT_FALSE(s.useOsr);
  EXPECT_EQ(s.osrFrameRate, 60);
  EXPECT_EQ(s.cefTimerFrequency, 30.5);
  EXPECT_TRUE(s.dontDestroyCefInAbort);
  int32_t a = 0, b = 0, c = 0;
  ASSERT_TRUE(s.GetVersionOverride(a, b, c));
  EXPECT_EQ(std::vector<int32_t>({a, b, c}), std::vector<int32_t>({4, 2, 2}));
  // The 3 between the strings is skipped on its own; the strings around it stay, in their order.
  EXPECT_EQ(s.cefCommandLineArguments, std::vector<std::string>({"--a", "--b"}));
}

TEST_F(Settings, ValuesOfOtherKindsKeepTheDefaults) {
  // An override counts only as a whole: two parts, four parts, or a string among three all leave
  // it unset. The quoted port shows that text is not converted to a number.
  for (const char* json : {R"({"debuggingPort": "9222"})", R"({"version_override": [4, 2]})",
                           R"({"version_override": [4, 2, 0, 1]})", R"({"version_override": [4, "2", 0]})"}) {
    SCOPED_TRACE(json);
    kst::PluginSettings s = Load(json);
    int32_t a, b, c;
    EXPECT_EQ(s.debuggingPort, 0);
    EXPECT_FALSE(s.GetVersionOverride(a, b, c));
  }
}

TEST_F(Settings, UnusableFilesGiveTheDefaultsEveryTime) {
  for (const char* json :
       {"[1, 2, 3]", "\"text\"", R"({"use_osr": false, "osr_frame_rate": 5, )", "{broken"}) {
    SCOPED_TRACE(json);
    kst::PluginSettings s = Load(json);
    EXPECT_TRUE(s.useOsr);  // nothing read before a syntax error is kept
    EXPECT_EQ(s.osrFrameRate, 30);
    // A second load of the same bad file must behave like the first, with no state left over from
    // the failure.
    EXPECT_NO_THROW(kst::LoadSettings());
    EXPECT_NO_THROW(kst::LoadManifest());
  }
}

// Every file or value that is not used says so in one line, and the rest of the file still counts.
TEST_F(Settings, WhatIsNotUsedIsLoggedInOneLine) {
  std::string path = (folder_ / "settings.json").string();
  struct Case {
    std::string text, line;
    // Rows that leave this out expect the default, meaning nothing usable was read. Rows with 5
    // show that a good value survives next to a bad one.
    int32_t osrFrameRate = 30;  // what was read
  };
  // Positions are line and column, both from 1. After a trailing comma the error is at the closing
  // brace, 4:1. Columns count characters and not bytes: with two accented letters before it, the
  // second key is at 13, where bytes would give 15. A text that ends too early is reported one
  // past its end, so 20 characters give 21, and a byte order mark is not counted.
  std::vector<Case> cases = {
      {"{\n  \"use_osr\": false,\n  \"osr_frame_rate\": 5,\n}", path + ":4:1: not valid JSON: "},
      {"{\"a\": \"\u00e9t\u00e9\" \"b\": 1}", path + ":1:13: not valid JSON: "},
      {"{\"osr_frame_rate\": 5", path + ":1:21: not valid JSON: "},
      {"", path + " is empty; ignored"},
      {" \r\n", path + " is empty; ignored"},
      {"[1, 2]", path + " is not a JSON object; ignored"},
      {R"({"debuggingPort": "9222", "osr_frame_rate": 5})",
       path + R"(: "debuggingPort" is not a number; it is ignored)", 5},
      {R"({"use_osr": 1, "osr_frame_rate": 5})", path + R"(: "use_osr" is not true or false; it is ignored)",
       5},
      {R"({"osr_frame_rate": 1e10})", path + R"(: "osr_frame_rate" is out of range; it is ignored)"},
      {R"({"CefTimerFrequency": "60", "osr_frame_rate": 5})",
       path + R"(: "CefTimerFrequency" is not a number)", 5},
      {R"({"version_override": [4, 2]})",
       path + R"(: "version_override" is not three numbers; it is ignored)"},
      {R"({"version_override": [1e12, 0, 0]})", path + R"(: "version_override" is out of range)"},
      {R"({"version_override": "4.2.1"})", path + R"(: "version_override" is not an array)"},
      {R"({"cef_command_line_arguments": ["--a", 3], "osr_frame_rate": 5})",
       path + R"(: "cef_command_line_arguments" holds a value that is not a string; that value is ignored)",
       5},
      {"\xEF\xBB\xBF{\"osr_frame_rate\": 5", path + ":1:21: not valid JSON: "},  // after the mark
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteFile("settings.json", c.text);
    testing::internal::CaptureStderr();
    kst::PluginSettings s = kst::LoadSettings();
    std::string log = testing::internal::GetCapturedStderr();
    // Exactly one line break, so a fault is neither passed over in silence nor reported twice.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    // A search and not a comparison, because the expected text is only the start of some lines;
    // after "not valid JSON: " comes the parser's own reason.
    EXPECT_NE(log.find("Halvyn: " + c.line), std::string::npos) << log;
    EXPECT_EQ(s.osrFrameRate, c.osrFrameRate);
  }

  // A file that cannot be read at all.
  std::filesystem::remove(folder_ / "settings.json");
  // A folder in the file's place exists but cannot be read as a file, which has to be told apart
  // from the missing file tested next.
  std::filesystem::create_directory(folder_ / "settings.json");
  testing::internal::CaptureStderr();
  kst::LoadSettings();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Halvyn: " + path + " is a folder, not a file; ignored\n");
  std::filesystem::remove(folder_ / "settings.json");
  testing::internal::CaptureStderr();
  kst::LoadSettings();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no file is no fault
}

// A file above the stated size is not parsed: one line, and the defaults. Exactly the limit is read.
TEST_F(Settings, FilesAboveTheSizeLimitAreRefusedInOneLine) {
  // Blanks after the closing brace are valid JSON, so the padded text differs from a good file in
  // nothing but its size.
  auto padded = [](std::string json, size_t size) {
    json.resize(size, ' ');
    return json;
  };
  // The two sizes on either side of the limit: the first must still be read, and one byte more
  // must be refused.
  for (size_t size : {kst::kMaxJsonFileBytes, kst::kMaxJsonFileBytes + 1}) {
    const bool refused = size > kst::kMaxJsonFileBytes;
    SCOPED_TRACE(size);
    testing::internal::CaptureStderr();
    kst::PluginSettings s = Load(padded(R"({"osr_frame_rate": 5})", size));
    kst::AppManifest m = Manifest(padded(R"({"short_name": "Big"})", size));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.osrFrameRate, refused ? 30 : 5);
    EXPECT_EQ(m.shortName, refused ? "Halvyn" : "Big");
    if (!refused) {
      EXPECT_EQ(log, "");
      continue;
    }
    const std::string limit = " is larger than " + std::to_string(kst::kMaxJsonFileBytes) +
                              " bytes; the file is ignored and the defaults are kept\n";
    // The settings were loaded before the manifest, so their line comes first. Comparing the whole
    // log also rules out any further output.
    EXPECT_EQ(log, "Halvyn: " + (folder_ / "settings.json").string() + limit + "Halvyn: " +
                       (folder_ / "www" / "manifest.json").string() + limit);
  }
}

TEST_F(Settings, AByteOrderMarkIsAccepted) {
  testing::internal::CaptureStderr();
  kst::PluginSettings s = Load("\xEF\xBB\xBF{\"osr_frame_rate\": 5}");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(s.osrFrameRate, 5);
  // The manifest loader has to skip the mark as well, not only the settings loader.
  EXPECT_EQ(Manifest("\xEF\xBB\xBF{\"short_name\": \"App\"}").shortName, "App");
}

TEST_F(Settings, TheHostsSettingsFolderComesFirst) {
  WriteFile("settings.json", R"({"osr_frame_rate": 10})");
  WriteFile("host/Halvyn/settings.json", R"({"osr_frame_rate": 20})");
  // The entry is given with a closing slash, which GetHostSettingsFolder must take off again. The
  // file under this folder wins, 20 over 10, although the plug-in's own file is also present.
  sim::UI().folders[1] = (folder_ / "host").string() + "/";
  EXPECT_EQ(kst::LoadSettings().osrFrameRate, 20);
  EXPECT_EQ(kst::GetHostSettingsFolder(), (folder_ / "host").string());
  sim::UI().folders[0] = "/cache";
  EXPECT_EQ(kst::GetWebCacheFolder(), "/cache/web-cache-temp");
}

TEST_F(Settings, ManifestStartUrl) {
  // The folder is joined in unescaped, so these expectations hold only while the test folder's
  // path has no character that a URL would escape.
  std::string www = "file://" + folder_.string() + "/www/";
  std::string up = "file://" + folder_.string() + "/";
  struct Case {
    const char* json;
    std::string startUrl, shortName;
  };
  std::vector<Case> cases = {
      {R"({"start_url": "./pages/index.html", "short_name": "App"})", www + "pages/index.html", "App"},
      {R"({"start_url": "..\\up\\index.html"})", up + "up/index.html", "Tessowork"},
      {R"({"start_url": "./a"})", www + "a", "Tessowork"},
      {R"({"start_url": "index.html"})", www + "index.html", "Tessowork"},
      {R"({"start_url": "my page/\u00e9t\u00e9 100%.html?q=a b#top"})",
       www + "my%20page/%C3%A9t%C3%A9%20100%25.html?q=a b#top", "Tessowork"},
      {R"({"start_url": "/srv/app/index.html"})", "file:///srv/app/index.html", "Tessowork"},
      {R"({"start_url": "http://example.test/x"})", "http://example.test/x", "Tessowork"},
      {R"({"start_url": "HTTPS://example.test/x?y"})", "HTTPS://example.test/x?y", "Tessowork"},
      {R"({"start_url": "file:///srv/x.html"})", "file:///srv/x.html", "Tessowork"},
      {R"({"short_name": "NoStart"})", www + "index.html", "NoStart"},
      {"[1]", www + "index.html", "Halvyn"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.json);
    kst::AppManifest m = Manifest(c.json);
    EXPECT_EQ(m.startUrl, c.startUrl);
    EXPECT_EQ(m.shortName, c.shortName);
  }
  // A missing manifest must give the same values as the unusable "[1]" in the last row.
  std::filesystem::remove(folder_ / "www" / "manifest.json");
  kst::AppManifest m = kst::LoadManifest();
  EXPECT_EQ(m.startUrl, www + "index.html");
  EXPECT_EQ(m.shortName, "Halvyn");
  // The flags are an empty object even without a file, so callers can look up a name without first
  // checking the kind of value.
  EXPECT_TRUE(m.featureFlags.GetObject().empty());
  EXPECT_EQ(
      Manifest(R"({"start_url": "x", "feature_flags": {"f": true}})").featureFlags.GetObject().count("f"),
      1u);
}

}  // namespace
}  // namespace spine_test
