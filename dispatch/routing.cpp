#include "routing.h"

#include <windows.h>

#include <chrono>
#include <cstdint>

#define SKF_CHECK_SLOT_PARAMS(slot, field, lookup, step, kind, nargs, params) \
  static_assert(!g_SkfSlotParams[slot].unknown, #field ": a handle parameter of unknown kind");
SKF_ENTRY_POINTS(SKF_CHECK_SLOT_PARAMS)
#undef SKF_CHECK_SLOT_PARAMS

volatile bool g_bAllTokens = false;
static volatile LONG g_modeSet = 0;
static thread_local int t_nameRecord = -1;

namespace {

// A scramble of the handle values that differs from process to process:
// the time, the process and where the stack is, mixed.
uint32_t ProcessKey() {
  int onStack = 0;
  uint64_t x = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (uint64_t(GetCurrentProcessId()) << 32) ^
               static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&onStack));
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<uint32_t>(x ^ (x >> 31));
}

}  // namespace

HandleTable& RouterHandles() {
  // The process's value space: never 0, and most likely not another
  // process's; with the key, a value carried over from another process
  // fails even where the spaces are alike.
  static HandleTable table(1 + (GetCurrentProcessId() / 4) % 63, HandleTable::kMaxSlots, ProcessKey());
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
