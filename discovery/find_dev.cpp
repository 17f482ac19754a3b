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

const char kFindBegin[] = "Korvan_FindDev begin, szName=%s";
const char kFindOk[] = "Korvan_FindDev ok  i = %d";
const char kFindNone[] = "Korvan_FindDev end, not found";

// A token to connect to must be plugged in: the vendors are asked for the
// present devices, as SKF_EnumDev(TRUE, ...) asks them.
const BOOL kPresentOnly = TRUE;

bool FindDevByName(const char* szName) {
  WriteLog(kFindBegin, szName);
  std::vector<std::string> list = ReadModuleList(true);
  SKFAPI& rec = g_SKFAPITable[0];
  VendorNames names;
  for (size_t i = 0; i < list.size(); ++i) {
    if (ProbeEntry(&rec, list[i], static_cast<int>(i), kPresentOnly, kFindDevTexts, &names, szName) <= 0)
      continue;
    KeepFoundDevice(&rec, list[i], szName);
    WriteLog(kFindOk, static_cast<int>(i));
    return true;
  }
  WriteLog(kFindNone);
  return false;
}

// In all-token mode: the record that serves the name, from the last walk
// or else from a walk now, for the call that follows on this thread.
void RouteByName(const char* szName) {
  int k = RecordOfToken(szName);
  if (k < 0 && szName) {
    // A name not listed yet: the present tokens are walked for it, as a
    // connect without an enumeration first does in first-token mode.
    WriteLog(kFindBegin, szName);
    WalkAllTokens(ReadModuleList(true), kPresentOnly, kFindDevTexts, kFindOk);
    k = RecordOfToken(szName);
    if (k < 0) WriteLog(kFindNone);
  }
  SetNameRecord(k);
}

}  // namespace

void SelectOrFindSKFAPI(const char* szName) {
  EnsureRoutingMode();
  if (AllTokenRouting()) return RouteByName(szName);
  SelectSKFAPI(szName);
  if (g_pCurSKFAPI || !szName) return;
  if (FindDevByName(szName)) SelectSKFAPI(szName);
}
