#include "routing.h"

#include <windows.h>

#define SKF_CHECK_SLOT_PARAMS(slot, field, lookup, step, kind, nargs, params) \
  static_assert(!g_SkfSlotParams[slot].unknown, #field ": a handle parameter of unknown kind");
SKF_ENTRY_POINTS(SKF_CHECK_SLOT_PARAMS)
#undef SKF_CHECK_SLOT_PARAMS

volatile bool g_bAllTokens = false;
static volatile LONG g_modeSet = 0;
static thread_local int t_nameRecord = -1;

HandleTable& RouterHandles() {
  // The process's value space: never 0, and most likely not another
  // process's, so that a value carried over from elsewhere fails.
  static HandleTable table(1 + (GetCurrentProcessId() / 4) % 63);
  return table;
}

void SetRoutingMode(RoutingMode mode) {
  if (InterlockedCompareExchange(&g_modeSet, 1, 0) == 0) g_bAllTokens = mode == kRouteAllTokens;
}

bool RoutingModeSet() { return g_modeSet != 0; }

void SetNameRecord(int record) { t_nameRecord = record; }

int TakeNameRecord() {
  int r = t_nameRecord;
  t_nameRecord = -1;
  return r;
}

int RecordIndex(const SKFAPI* rec) {
  if (rec < g_SKFAPITable || rec >= g_SKFAPITable + SKF_TABLE_SIZE) return -1;
  return static_cast<int>(rec - g_SKFAPITable);
}

SKFAPI* ServingRecord(HANDLE h, HandleKinds kinds) {
  if (!AllTokenRouting()) return g_pCurSKFAPI;
  HandleEntry e;
  if (!RouterHandles().Resolve(reinterpret_cast<uintptr_t>(h), kinds, &e)) return nullptr;
  return e.record >= 0 && e.record < SKF_TABLE_SIZE ? &g_SKFAPITable[e.record] : nullptr;
}

const SKFAPI* AdaptedRecord(HANDLE h, HandleKinds kinds) {
  if (!AllTokenRouting()) return &g_SKFAPITable[0];
  return ServingRecord(h, kinds);
}

void ResetRouting() {
  for (int r = 0; r < HandleTable::kMaxRecords; ++r) RouterHandles().CloseRecord(r);
  g_bAllTokens = false;
  g_modeSet = 0;
  t_nameRecord = -1;
}
