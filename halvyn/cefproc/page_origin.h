// Which pages may use the _halvyn bridge: the plug-in's own pages, from its "www" folder (beside the helper)
// and the "shared" resource host, which maps to its "www-shared" folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zel {

// The plug-in's folder: the helper executable's folder unless set (tests).
const std::filesystem::path& PluginFolder();
void SetPluginFolderForTesting(const std::filesystem::path& folder);

// True for file URLs whose path lies inside the folder's "www" or "www-shared" folder or one of
// |otherFolders|, and for file URLs of the host "shared". Escapes through ".." and percent-encoded
// separators are resolved before the test.
bool IsOwnPageUrl(const std::string& url, const std::filesystem::path& pluginFolder,
                  const std::vector<std::string>& otherFolders = {});

// True for the URL of an empty document (a frame made without a source, or sent to "about:blank"): it has
// the origin of the frame that holds it, and so counts as that frame's page.
bool IsEmptyDocumentUrl(const std::string& url);

}  // namespace zel
