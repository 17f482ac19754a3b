// Where korvan-cli finds what the router uses on Linux: the settings
// folder, the log folder of this user's processes and the companion's
// socket, decided by the router's own rules without changing anything
// (nothing is made that is missing). The test build of the tool, like the
// router's, has every fixed place under a folder of its own, given when it
// is built (KORVAN_TEST_ROOT), with the settings owned by whoever runs the
// tests and the log and the companion's socket below that folder too; no
// setting of a running tool moves them.
#pragma once

#include <sys/types.h>

#include <string>

namespace cli {
namespace posix {

// A fixed place of support/names_posix.h as this build of the tool sees it.
std::string Place(const char* fixed);
// The owner the settings must have: root.
uid_t SettingsOwner();
// An environment variable as the router reads it: none as root or with
// AT_SECURE.
const char* RouterEnv(const char* name);

// The folder of this user's log: the system log folder when this process
// may write there, else $XDG_STATE_HOME/korvan (~/.local/state/korvan; in
// the test build, the root's state/korvan); empty when there is none.
// *system: whether it is the system folder.
std::string LogFolder(bool* system = nullptr);

// The folder of the companion's socket for this user: $XDG_RUNTIME_DIR,
// else /run/user/<uid> (in the test build, always the latter, below the
// root).
std::string RuntimeFolder();

}  // namespace posix
}  // namespace cli
