#include "find_dev.h"

#include "enum_probe.h"
#include "module_list.h"
#include "support/log.h"
#include "support/log_texts.h"

namespace {

const EnumLogTexts kFindDevTexts = {
    LOG_LOOKUP LOG_WALK_ENTRY "%d" LOG_WALK_ENTRY_MARK "%s",
    LOG_LOOKUP LOG_WALK_START "%d",
    LOG_LOOKUP LOG_WALK_VENDOR_END "%ld  nTempListSize = %ld",
    LOG_LOOKUP LOG_WALK_RELEASE "%d",
};

// A token to connect to must be plugged in: the vendors are asked for the
// present devices, as SKF_EnumDev(TRUE, ...) asks them.
const BOOL kPresentOnly = TRUE;

bool FindDevByName(const char* szName) {
  WriteLog(LOG_LOOKUP LOG_BEGIN ", szName=%s", szName);
  std::vector<std::string> list = ReadModuleList(true);
  // Entries are tried in a record of their own: a lookup that finds nothing
  // leaves the table as it was.
  SKFAPI trial = {};
  VendorNames names;
  for (size_t i = 0; i < list.size(); ++i) {
    if (ProbeEntry(&trial, list[i], static_cast<int>(i), kPresentOnly, kFindDevTexts, &names, szName) <= 0)
      continue;
    KeepFoundDevice(trial, list[i], szName);
    WriteLog(LOG_LOOKUP LOG_WALK_PICK "%d", static_cast<int>(i));
    return true;
  }
  WriteLog(LOG_LOOKUP LOG_LOOKUP_NOT_FOUND);
  return false;
}

}  // namespace

void SelectOrFindSKFAPI(const char* szName) {
  if (!szName) return;
  SelectSKFAPI(szName);
  // A current record that holds a library takes the call; an empty one is
  // nowhere to go. No vendor lists an empty name, so it is not looked up.
  if (HoldsLibrary(g_pCurSKFAPI) || !*szName) return;
  if (FindDevByName(szName)) SelectSKFAPI(szName);
}
