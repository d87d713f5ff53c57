// The user's own folders as the simulated editor answers them on this system.
#pragma once

namespace imbrast::sim {

// Gives the host's folder codes 3 (the user's application support: $XDG_DATA_HOME when it is an absolute
// path, else $HOME/.local/share) and 4 (the user's home: $HOME). A folder this environment does not name
// is left unanswered, as the editor fails to find it.
void AnswerUserFolders();

}  // namespace imbrast::sim
