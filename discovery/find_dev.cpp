#include "find_dev.h"

#include "all_tokens.h"
#include "dispatch/routing.h"
#include "enum_probe.h"
#include "module_list.h"
#include "support/log.h"

namespace {

const EnumLogTexts kFindDevTexts = {
    "Korvan_FindDev  szDLLPath i = %d  || %s",
    "Korvan_FindDev Start j = %d",
    "Korvan_FindDev End  dwRet = %ld  nTempListSize = %ld",
    "Korvan_FindDev FreeSKFAPI  j = %d",
};

// A token to connect to must be plugged in: the vendors are asked for the
// present devices, as SKF_EnumDev(TRUE, ...) asks them.
const BOOL kPresentOnly = TRUE;

bool FindDevByName(const char* szName) {
  WriteLog("Korvan_FindDev begin, szName=%s", szName);
  std::vector<std::string> list = ReadModuleList(true);
  SKFAPI& rec = g_SKFAPITable[0];
  VendorNames names;
  for (size_t i = 0; i < list.size(); ++i) {
    if (ProbeEntry(&rec, list[i], static_cast<int>(i), kPresentOnly, kFindDevTexts, &names, szName) <= 0)
      continue;
    KeepFoundDevice(&rec, list[i], szName);
    WriteLog("Korvan_FindDev ok  i = %d", static_cast<int>(i));
    return true;
  }
  WriteLog("Korvan_FindDev end, not found");
  return false;
}

}  // namespace

void SelectOrFindSKFAPI(const char* szName) {
  EnsureRoutingMode();
  if (AllTokenRouting()) return RouteByName(szName);
  SelectSKFAPI(szName);
  if (g_pCurSKFAPI || !szName) return;
  if (FindDevByName(szName)) SelectSKFAPI(szName);
}
