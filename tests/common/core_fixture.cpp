#include "core_fixture.h"

#include "discovery/enum_dev_ex.h"

void ResetCore() {
  g_pCurSKFAPI = nullptr;
  for (SKFAPI& rec : g_SKFAPITable) FreeSKFAPI(rec);
  std::memset(g_SKFAPITable, 0, sizeof g_SKFAPITable);
  ReleaseThreadSKFAPITable();
  g_szLastDLLPath[0] = '\0';
  g_szDLLPaths[0] = '\0';
  g_hInstance = nullptr;
  harness::ClearModuleList();
  harness::ClearLogSettings();
  harness::DeleteLog();
}
