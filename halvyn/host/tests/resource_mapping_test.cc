// File URLs, the "shared" resource host and the plug-in's own pages.
#include "resource_mapping.h"

#include <gtest/gtest.h>

namespace {

using kst::cef::MappingResult;

// The folder name holds a space on purpose: every mapped result below must show it as %20, so a
// mapping that pastes the raw path into the URL fails.
const std::map<std::string, std::string> kMappings = {{"shared", "/opt/Plug In/www-shared"}};

// A raw "#" would start a fragment, a raw "?" a query and a raw "%" an escape, so each is written
// as its code: "100%" becomes "100%25".
TEST(ResourceMapping, FileUrlsEscapeWhatBreaksConcatenation) {
  EXPECT_EQ(kst::cef::FileUrlFromPath("/opt/Plug In/#1/100%/a.html"),
            "file:///opt/Plug%20In/%231/100%25/a.html");
  // A relative path still gets the third slash. Without it "rel" would stand where a URL has its
  // host.
  EXPECT_EQ(kst::cef::FileUrlFromPath("rel/x?.js"), "file:///rel/x%3F.js");
}

// Dot segments are resolved after the escapes are decoded, so "%2e%2e", "%2F" and "%5C" count like
// the plain characters. "app/../b.js" ends inside the folder and maps, while
// "app/../../secret.txt" climbs one level too far and is refused. kRefused is for a mapped host
// with a bad path; kUnmapped is for another scheme or a host that has no mapping. Scheme and host
// match in either case, and query and fragment are carried over unchanged.
TEST(ResourceMapping, MappedHostsStayInsideTheirFolder) {
  struct Case {
    const char* url;
    MappingResult result;
    const char* mapped;
  };
  const Case cases[] = {
      {"file://shared/app/a.js?x=1#top", MappingResult::kMapped,
       "file:///opt/Plug%20In/www-shared/app/a.js?x=1#top"},
      {"file://shared/app/../b.js", MappingResult::kMapped, "file:///opt/Plug%20In/www-shared/b.js"},
      {"file://shared/./c%20d.js", MappingResult::kMapped, "file:///opt/Plug%20In/www-shared/c%20d.js"},
      {"file://shared/../secret.txt", MappingResult::kRefused, ""},
      {"file://shared/app/../../secret.txt", MappingResult::kRefused, ""},
      {"file://shared/%2e%2e/secret.txt", MappingResult::kRefused, ""},
      {"file://shared/app/%2E%2E%2F%2E%2E%2Fsecret.txt", MappingResult::kRefused, ""},
      {"file://shared/..%5C..%5Csecret.txt", MappingResult::kRefused, ""},
      {"file://shared/a%00.js", MappingResult::kRefused, ""},
      {"file://other/a.js", MappingResult::kUnmapped, ""},
      {"FILE://Shared/q.js#a?b", MappingResult::kMapped, "file:///opt/Plug%20In/www-shared/q.js#a?b"},
      {"https://shared/a.js", MappingResult::kUnmapped, ""},
      {"file:///opt/Plug%20In/www/index.html", MappingResult::kUnmapped, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string mapped;
    EXPECT_EQ(kst::cef::MapResourceUrl(kMappings, c.url, mapped), c.result);
    // The other rows hold an empty string only as a filler, so nothing is required of the output
    // when no mapping took place.
    if (c.result == MappingResult::kMapped) {
      EXPECT_EQ(mapped, c.mapped);
    }
  }
  std::string mapped;
  // With an empty map "shared" is a host like any other, so the answer is unmapped and not
  // refused.
  EXPECT_EQ(kst::cef::MapResourceUrl({}, "file://shared/a.js", mapped), MappingResult::kUnmapped);
}

TEST(ResourceMapping, OwnPagesAreTheWwwTreeAndTheMappedHosts) {
  struct Case {
    const char* url;
    bool own;
  };
  const Case cases[] = {
      {"file:///opt/Plug%20In/www/index.html", true},
      {"file:///opt/Plug%20In/www/app/../index.html", true},
      {"file:///opt/Plug%20In/www-shared/default-page/index.html", true},
      {"file://shared/default-page/index.html", true},
      {"file:///opt/Plug%20In/www/../settings.json", false},
      {"file:///opt/Plug%20In/wwwx/index.html", false},
      {"file:///etc/passwd", false},
      {"file://other/index.html", false},
      {"https://example.com/www/index.html", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(kst::cef::IsOwnPageUrl(c.url, kMappings, "/opt/Plug In/www/"), c.own);
  }
}

// Folder names are taken as they are on disk: a name that looks percent-encoded is not the folder its
// decoding names, for the own-page check and for the shared mapping alike.
TEST(ResourceMapping, FolderNamesAreNeverDecoded) {
  struct Case {
    const char* name;
    const char* alias;  // a different folder: the name's decoding, or a URL cut at "#" or "?"
  };
  const Case cases[] = {
      {"p%41", "file:///opt/pA/www/index.html"},
      {"d%2e", "file:///opt/d./www/index.html"},
      {"q%25", "file:///opt/q%25/www/index.html"},
      {"s%2Fx", "file:///opt/s/x/www/index.html"},
      {"h#1", "file:///opt/h#1/www/index.html"},
      {"a?b", "file:///opt/a?b/www/index.html"},
      {"with space", "file:///opt/with+space/www/index.html"},
      {"\xc3\xbcn\xc3\xaf", "file:///opt/%FCn%EF/www/index.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = std::string("/opt/") + c.name;
    const std::map<std::string, std::string> mappings = {{"shared", root + "/www-shared"}};
    const std::string www = root + "/www/";
    // Escaping and decoding must cancel out exactly once: "p%41" is written as "p%2541" in the URL
    // and read back as "p%41". A second decoding would give "pA", the alias that has to fail
    // below.
    EXPECT_TRUE(kst::cef::IsOwnPageUrl(kst::cef::FileUrlFromPath(root + "/www/index.html"), mappings, www));
    EXPECT_TRUE(kst::cef::IsOwnPageUrl(kst::cef::FileUrlFromPath(root + "/www-shared/a/b.html"), mappings, www));
    EXPECT_FALSE(kst::cef::IsOwnPageUrl(c.alias, mappings, www));
    EXPECT_FALSE(kst::cef::IsOwnPageUrl(kst::cef::FileUrlFromPath(root + "/settings.json"), mappings, www));

    std::string mapped;
    ASSERT_EQ(kst::cef::MapResourceUrl(mappings, "file://shared/app/a%20b.js?x=1#y", mapped),
              MappingResult::kMapped);
    // The requested "a%20b.js" is decoded and escaped again together with the folder. The query
    // and fragment are added outside FileUrlFromPath, which would escape their "?" and "#".
    EXPECT_EQ(mapped, kst::cef::FileUrlFromPath(root + "/www-shared/app/a b.js") + "?x=1#y");
    // What the browser opens is the mapped URL's decoded path: the folder as it is on disk.
    std::string opened;
    ASSERT_TRUE(kst::cef::NormalizeUrlPath(mapped.substr(7, mapped.find('?') - 7), opened));
    EXPECT_EQ(opened, root + "/www-shared/app/a b.js");
  }
}

// The folder of a start page: a file of this machine, never the file system's root.
TEST(ResourceMapping, TheFolderOfAStartPage) {
  struct Case {
    const char* url;
    const char* folder;  // null: none
  };
  const Case cases[] = {
      {"file:///host/Halvyn/www/start/index.html?x#y", "/host/Halvyn/www/start/"},
      {"file:///host/p%2541/a%20b/index.html", "/host/p%41/a b/"},
      {"file://localhost/host/www/index.html", "/host/www/"},
      {"file:///host/www/app/../index.html", "/host/www/"},
      {"file:///index.html", nullptr},
      {"file:///host/www/", nullptr},
      {"file:///../index.html", nullptr},
      {"file://server/share/index.html", nullptr},
      {"https://example.com/index.html", nullptr},
      {"www/index.html", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string folder;
    // The folder comes back decoded once and with a closing slash, so "p%2541" gives "p%41". There
    // is none when the URL names another server, has no file name, climbs above the root, or would
    // give the root itself; "localhost" counts as this machine.
    EXPECT_EQ(kst::cef::PageFolderOfFileUrl(c.url, folder), c.folder != nullptr);
    if (c.folder) {
      EXPECT_EQ(folder, c.folder);
    }
  }
  // Its pages are own pages, beside the www folder.
  const std::vector<std::string> folders = {"/opt/plug/www/", "/host/Halvyn/www/start/"};
  EXPECT_TRUE(kst::cef::IsOwnPageUrl("file:///host/Halvyn/www/start/index.html", kMappings, folders));
  EXPECT_TRUE(kst::cef::IsOwnPageUrl("file:///opt/plug/www/index.html", kMappings, folders));
  // Only "www/start/" is in the list, so a file in its parent folder is not an own page.
  EXPECT_FALSE(kst::cef::IsOwnPageUrl("file:///host/Halvyn/www/manifest.json", kMappings, folders));
}

}  // namespace
