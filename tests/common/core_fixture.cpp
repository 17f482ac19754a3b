#include "core_fixture.h"

#include "discovery/all_tokens.h"
#include "discovery/enum_dev_ex.h"
#include "dispatch/routing.h"

void ResetCore() {
  for (int i = 0; i < SKF_TABLE_SIZE; ++i) FreeSKFAPI(*Record(i));
  ForgetRecords();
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
