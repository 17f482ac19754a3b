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
  SKFAPI& rec = g_SKFAPITable[0];
  VendorNames names;
  for (size_t i = 0; i < list.size(); ++i) {
    if (ProbeEntry(&rec, list[i], static_cast<int>(i), kPresentOnly, kFindDevTexts, &names, szName) <= 0)
      continue;
    KeepFoundDevice(&rec, list[i], szName);
    WriteLog(LOG_LOOKUP LOG_WALK_PICK "%d", static_cast<int>(i));
    return true;
  }
  WriteLog(LOG_LOOKUP LOG_LOOKUP_NOT_FOUND);
  return false;
}

}  // namespace

void SelectOrFindSKFAPI(const char* szName) {
  SelectSKFAPI(szName);
  if (g_pCurSKFAPI || !szName) return;
  if (FindDevByName(szName)) SelectSKFAPI(szName);
}
