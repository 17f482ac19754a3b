// The module list's state and the routing mode, the same on every platform;
// where the list and the setting come from is the platform's
// (module_list.cpp on Windows, posix/module_list.cpp on Linux).
#include <cstdio>

#include "dispatch/routing.h"
#include "module_list.h"
#include "routing_setting.h"
#include "support/lock.h"

char g_szLastDLLPath[SKF_PATH_MAX];

namespace {

// Enumerations and lookups of other threads read the remembered module
// while one enumeration stores it.
KorvanLock g_lastLock;

}  // namespace

std::string RememberedLibrary() {
  KorvanLockHeld held(g_lastLock);
  return g_szLastDLLPath;
}

void RememberLibrary(const char* path) {
  KorvanLockHeld held(g_lastLock);
  std::snprintf(g_szLastDLLPath, sizeof g_szLastDLLPath, "%s", path);
}

void EnsureRoutingMode() {
  if (ChosenRouter()) return;
  ChooseRouter(ParseRoutingSetting(ReadRoutingText()) == kRoutingAll ? TheAllTokenRouter() : TheFirstTokenRouter());
}
