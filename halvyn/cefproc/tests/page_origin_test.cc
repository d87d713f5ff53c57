// Which URLs count as the plug-in's own pages.
#include <gtest/gtest.h>

#include "page_origin.h"

namespace {

// Runs zel::IsOwnPageUrl over tables of URLs and the answers expected for them, first with the
// plug-in folder alone, then with a list of further folders. Rows next to each other pin the
// folder boundary: an escaped slash still separates folders, while a longer folder name, a climb
// out by dots or %2e%2e, a %00 and a malformed escape all give false.
TEST(PageOrigin, OnlyFilesOfTheWwwFoldersAndTheSharedHost) {
  struct Case {
    const char* url;
    bool own;
  } cases[] = {
      {"file:///plug/www/index.html", true},
      {"file:///plug/www/app/panel.html?x=1#top", true},
      {"file://localhost/plug/www/index.html", true},
      {"file:///plug/www-shared/default-page/index.html", true},
      {"file://shared/default-page/index.html", true},
      {"FILE://SHARED/a.html", true},
      {"file:///plug/www%2Fx.html", true},
      {"file:///plug/www", false},
      {"file:///plug/www/../settings.html", false},
      {"file:///plug/www/%2e%2e/secret.html", false},
      {"file:///plug/wwwx/index.html", false},
      {"file:///plug/www-sharedx/index.html", false},
      {"file:///other/www/index.html", false},
      {"file:///plug/www/a%00.html", false},
      {"file:///plug/www/a%zz.html", false},
      {"file://evil/plug/www/index.html", false},
      {"http://shared/index.html", false},
      {"https://example.com/plug/www/index.html", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(zel::IsOwnPageUrl(c.url, "/plug"), c.own);
  }
  // A trailing slash on the plug-in folder must not change the answer.
  EXPECT_TRUE(zel::IsOwnPageUrl("file:///plug/www/index.html", "/plug/"));
}

// The start page's folder, as the plug-in names it, counts as well: its pages and those below it.
TEST(PageOrigin, TheStartPagesFolderToo) {
  // With the entry ending in a slash, the folder's own URL without one gives false, and so does
  // the sibling startx.
  const std::vector<std::string> start = {"/host/settings/Halvyn/www/start/"};
  struct Case {
    const char* url;
    bool own;
  } cases[] = {
      {"file:///host/settings/Halvyn/www/start/index.html", true},
      {"file:///host/settings/Halvyn/www/start/sub/page.html", true},
      {"file:///host/settings/Halvyn/www/start", false},
      {"file:///host/settings/Halvyn/www/startx/index.html", false},
      {"file:///host/settings/Halvyn/www/start/../manifest.json", false},
      {"file:///plug/www/index.html", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(zel::IsOwnPageUrl(c.url, "/plug", start), c.own);
  }
  // The URL accepted in the first row is refused once the list is left out, so the folder counts
  // only when the caller passes it.
  EXPECT_FALSE(zel::IsOwnPageUrl("file:///host/settings/Halvyn/www/start/index.html", "/plug"));
}

}  // namespace
