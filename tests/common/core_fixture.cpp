#include "core_fixture.h"

#include "discovery/all_tokens.h"
#include "discovery/enum_dev_ex.h"
#include "dispatch/routing.h"

void ResetCore() {
  g_pCurSKFAPI = nullptr;
  for (SKFAPI& rec : g_SKFAPITable) FreeSKFAPI(rec);
  std::memset(g_SKFAPITable, 0, sizeof g_SKFAPITable);
  ReleaseThreadSKFAPITable();
  g_szLastDLLPath[0] = '\0';
  g_szDLLPaths[0] = '\0';
  g_hInstance = nullptr;
  ResetRouting();
  ForgetListedTokens();
  harness::ClearModuleList();
  harness::ClearLogSettings();
  harness::DeleteRegValue(MODULE_LIST_KEY, ROUTING_VALUE);
  harness::DeleteLog();
}
