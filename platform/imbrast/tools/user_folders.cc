// The user's folders from the environment, as a desktop on this system finds them.
#include "user_folders.h"

#include <cstdlib>
#include <string>

#include "imbrast/ib_sim.h"

namespace imbrast::sim {
namespace {

// The absolute folder an environment variable names, without trailing slashes; empty when it names none.
std::string FolderIn(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value || *value != '/') return {};
  std::string folder = value;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

void AnswerUserFolders() {
  const std::string home = FolderIn("HOME");
  UI().folders[4] = home;
  // A relative $XDG_DATA_HOME names no folder, as the desktop's rules say: the default stands.
  const std::string data = FolderIn("XDG_DATA_HOME");
  UI().folders[3] = !data.empty() ? data : home.empty() ? std::string() : home + "/.local/share";
}

}  // namespace imbrast::sim
