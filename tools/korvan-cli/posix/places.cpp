#include "places.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/posix/posix.h"
#include "support/names_posix.h"

namespace cli {
namespace posix {

#ifdef KORVAN_CLI_ROOT
std::string Place(const char* fixed) { return std::string(KORVAN_CLI_ROOT) + fixed; }
uid_t SettingsOwner() { return geteuid(); }
// The tests run as root, whom the router does not let the environment
// steer: the test build reads it all the same.
const char* RouterEnv(const char* name) { return std::getenv(name); }
#else
std::string Place(const char* fixed) { return fixed; }
uid_t SettingsOwner() { return 0; }
const char* RouterEnv(const char* name) { return platform::posix::UserEnv(name); }
#endif

namespace {

std::string HomeFolder() {
  if (const char* home = RouterEnv("HOME"))
    if (home[0] == '/') return home;
  struct passwd pw, *found = nullptr;
  char buf[4096];
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir && found->pw_dir[0] == '/')
    return found->pw_dir;
  return std::string();
}

}  // namespace

std::string LogFolder(bool* system) {
  const std::string systemDir = Place(KORVAN_LOG_SYSTEM_DIR);
  const bool inSystem = faccessat(AT_FDCWD, systemDir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  if (system) *system = inSystem;
  if (inSystem) return systemDir;
  const char* state = RouterEnv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/" KORVAN_LOG_STATE_SUBDIR;
  const std::string home = HomeFolder();
  return home.empty() ? home : home + "/.local/state/" KORVAN_LOG_STATE_SUBDIR;
}

std::string RuntimeFolder() {
  if (const char* runtime = RouterEnv("XDG_RUNTIME_DIR"))
    if (runtime[0] == '/') return runtime;
  return Place("/run/user/") + std::to_string(geteuid());
}

}  // namespace posix
}  // namespace cli
