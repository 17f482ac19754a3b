// The module list on Linux: the .module files of the settings folder, as
// the platform reads them (root-owned files only, in priority order), with
// the module whose enumeration last succeeded in front when asked for and
// still listed; and the routing setting from korvan.conf.
#include <cstring>
#include <string>
#include <vector>

#include "discovery/module_list.h"
#include "platform/platform.h"
#include "support/log.h"
#include "support/log_texts.h"

std::vector<std::string> ReadModuleList(bool withRemembered) {
  const platform::ModuleList read = platform::ReadModuleList();
  std::vector<std::string> entries;
  // The library that served last goes in front only while a trusted
  // .module file still lists it: a file removed or refused since takes its
  // library out of the routing at once.
  const std::string remembered = withRemembered ? RememberedLibrary() : std::string();
  if (!remembered.empty())
    for (const platform::ModuleEntry& e : read.entries)
      if (e.path == remembered) {
        entries.push_back(remembered);
        break;
      }
  std::string shown;
  for (const platform::ModuleEntry& e : read.entries) {
    if (!shown.empty()) shown += ' ';
    shown += e.path;
    // A path that does not fit a record is never tried.
    if (e.path.size() >= SKF_PATH_MAX) {
      WriteLog(LOG_MODULE_TOO_LONG "%s", e.source.c_str());
      continue;
    }
    entries.push_back(e.path);
  }
  for (const std::string& refusal : read.refusals) WriteLog(LOG_MODULE_REFUSED "%s", refusal.c_str());
  WriteLog(LOG_MODULE_LIST " %s", shown.c_str());
  return entries;
}

std::string ReadRoutingText() { return platform::ReadRouterSettings().allTokens ? ROUTING_ALL : ""; }
