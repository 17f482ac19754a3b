// The module list's state and the routing mode, the same on every platform;
// where the list and the setting come from is the platform's
// (module_list.cpp on Windows, posix/module_list.cpp on Linux).
#include "dispatch/routing.h"
#include "module_list.h"
#include "routing_setting.h"

char g_szLastDLLPath[SKF_PATH_MAX];

void EnsureRoutingMode() {
  if (ChosenRouter()) return;
  ChooseRouter(ParseRoutingSetting(ReadRoutingText()) == kRoutingAll ? TheAllTokenRouter() : TheFirstTokenRouter());
}
