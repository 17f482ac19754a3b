#include "places.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/posix/posix.h"
#include "support/names_posix.h"

namespace cli {
namespace posix {

// The callers' fixed places are the shipped ones: this file alone is built
// with KORVAN_TEST_ROOT in the test build.
#ifdef KORVAN_TEST_ROOT
std::string Place(const char* fixed) { return std::string(KORVAN_ROOT) + fixed; }
uid_t SettingsOwner() { return geteuid(); }
#else
std::string Place(const char* fixed) { return fixed; }
uid_t SettingsOwner() { return 0; }
#endif
const char* RouterEnv(const char* name) { return platform::posix::UserEnv(name); }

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
  // KORVAN_LOG_SYSTEM_DIR is below the root in the test build already.
  const std::string systemDir = KORVAN_LOG_SYSTEM_DIR;
  const bool inSystem = faccessat(AT_FDCWD, systemDir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  if (system) *system = inSystem;
  if (inSystem) return systemDir;
#ifdef KORVAN_TEST_ROOT
  return KORVAN_ROOT "/state/" KORVAN_LOG_STATE_SUBDIR;
#endif
  const char* state = RouterEnv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/" KORVAN_LOG_STATE_SUBDIR;
  const std::string home = HomeFolder();
  return home.empty() ? home : home + "/.local/state/" KORVAN_LOG_STATE_SUBDIR;
}

std::string RuntimeFolder() {
#ifndef KORVAN_TEST_ROOT
  if (const char* runtime = RouterEnv("XDG_RUNTIME_DIR"))
    if (runtime[0] == '/') return runtime;
#endif
  return KORVAN_RUNTIME_BASE "/" + std::to_string(geteuid());
}

}  // namespace posix
}  // namespace cli
