// The POSIX platform's own pieces, for its implementation files and tests:
// the readers take the folder they read, so that a test can point them at
// a folder of its own; the router always reads the fixed places of
// support/names_posix.h.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace posix {

// Why a library file may have been changed by someone other than its
// owner and root: it, or the folder it is in, is writable by its group or
// others; empty when neither is (or the file is not there). A folder
// writable by others but sticky (as /tmp) still lets no one else replace a
// file they do not own. The loader refuses such a library.
std::string WritableBecause(const std::string& path);

// An environment variable, unless the process runs with AT_SECURE (set-id,
// file capabilities) or as root: null there, whatever the environment says.
const char* UserEnv(const char* name);

// Why a file or folder of the settings is not used, or empty when it may
// be: it must be owned by owner (root in the router) and writable by no
// one else, and not be a symbolic link. fd: the opened file, or -1 for a
// folder checked by path.
std::string UntrustedBecause(const std::string& path, int fd, uid_t owner);

// One "key: value" line of a settings file; false for a comment, a blank
// line or a line without a colon. Blanks around the key and value are
// dropped.
bool SplitSettingLine(const std::string& line, std::string* key, std::string* value);

// The settings file at path, opened safely (no link followed) and checked
// as UntrustedBecause checks; its lines in *lines. False with the reason
// in *why; a missing file is false with an empty reason.
bool ReadSettingsFile(const std::string& path, uid_t owner, std::vector<std::string>* lines, std::string* why);

// The module list of the settings folder etcDir (its modules.d folder),
// both folders checked as UntrustedBecause checks.
ModuleList ReadModuleListFrom(const std::string& etcDir, uid_t owner);
// The settings file korvan.conf of etcDir.
RouterSettings ReadRouterSettingsFrom(const std::string& etcDir, uid_t owner);

}  // namespace posix
}  // namespace platform

namespace platform {
namespace posix {

// The folder the log goes into for this process: KORVAN_LOG_SYSTEM_DIR when
// the process may write there, else the user's state folder (made when
// missing, for the user only); empty when there is none.
std::string LogFolder();
// AppendLogEntry into the log file of folder.
void AppendLogEntryIn(const std::string& folder, const char* bytes, size_t n, unsigned long long capBytes);

}  // namespace posix
}  // namespace platform

namespace platform {
namespace posix {

// The PIN store through the companion at the socket path given.
int StorePinAt(const std::string& socket, const std::string& binding, const char* pin);
int FetchPinAt(const std::string& socket, const std::string& binding, char* pin);
int ClearPinsAt(const std::string& socket);
// Whether a companion of this user answers at socket; StopCompanionAt asks
// it to clear the PIN and end.
bool CompanionAnswersAt(const std::string& socket);
bool StopCompanionAt(const std::string& socket);
// Starts program (an absolute path) as this user's companion on socket,
// unless one answers there already; true when one answers afterwards.
bool StartCompanionAt(const std::string& program, const std::string& socket);

}  // namespace posix
}  // namespace platform

namespace platform {
namespace posix {

// Keeps the caller's errno across what the PIN store and the prompt do
// for a call of the host (failed connects, a missing pinentry): the host
// finds errno as it left it.
class KeepErrno {
 public:
  KeepErrno();
  ~KeepErrno();
  KeepErrno(const KeepErrno&) = delete;
  KeepErrno& operator=(const KeepErrno&) = delete;

 private:
  int saved_;
};

// What a pinentry is started with: its environment ("NAME=value") and
// the OPTION lines it is sent (ttyname=, ttytype=, display=, lc-ctype=).
struct PromptSession {
  std::vector<std::string> environment;
  std::vector<std::string> options;
};
// The pinentry of the system folders, or empty.
std::string FindPinentry();
// The session from the host's environment (none of it under AT_SECURE).
PromptSession SessionFromEnvironment();
PromptResult PromptPinWith(const std::string& program, const PromptSession& session, const PinPromptTexts& texts,
                           char* pin, std::string* why);
bool ShowMessageWith(const std::string& program, const PromptSession& session, const std::string& title,
                     const std::string& text);
ConfirmResult ConfirmWith(const std::string& program, const PromptSession& session, const std::string& title,
                          const std::string& text, const std::string& ok, const std::string& cancel);

}  // namespace posix
}  // namespace platform
