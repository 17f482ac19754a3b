#include "skfapi.h"

#include <cstddef>
#include <cstring>

#include "platform/platform.h"
#include "published_records.h"

HINSTANCE g_hInstance = nullptr;

const SkfEntryPoint g_SkfEntryPoints[SKF_SLOT_COUNT] = {
#define SKF_DEFINE_ENTRY(slot, field, lookup, step, kind, nargs, params) \
  {slot, #field, lookup, step, kind, nargs},
    SKF_ENTRY_POINTS(SKF_DEFINE_ENTRY)
#undef SKF_DEFINE_ENTRY
};

// The slots are consecutive pointers in slot order.
#define SKF_CHECK_OFFSET(slot, field, lookup, step, kind, nargs, params)          \
  static_assert(offsetof(SKFAPI, field) ==                                        \
                    offsetof(SKFAPI, SKF_WaitForDevEvent) + (slot) * sizeof(FARPROC), \
                "slot " #slot " out of place");
SKF_ENTRY_POINTS(SKF_CHECK_OFFSET)
#undef SKF_CHECK_OFFSET

static FARPROC* Slots(SKFAPI* rec) {
  return reinterpret_cast<FARPROC*>(&rec->SKF_WaitForDevEvent);
}

FARPROC GetSlot(const SKFAPI* rec, int slot) {
  return Slots(const_cast<SKFAPI*>(rec))[slot];
}

void SetSlot(SKFAPI* rec, int slot, FARPROC fn) { Slots(rec)[slot] = fn; }

namespace {

// Entry points in resolve order, built once from the list.
struct ResolveOrder {
  const SkfEntryPoint* bystep[SKF_SLOT_COUNT];
  int count = 0;
  ResolveOrder() {
    for (int step = 1; step <= SKF_SLOT_COUNT; ++step)
      for (const SkfEntryPoint& e : g_SkfEntryPoints)
        if (e.step == step) bystep[count++] = &e;
  }
};

// Two records alike in every field a call reads.
struct SameRecord {
  bool operator()(const SKFAPI& a, const SKFAPI& b) const {
    return a.hModule == b.hModule && std::strcmp(a.szDLLPath, b.szDLLPath) == 0 &&
           std::strcmp(a.szDevName, b.szDevName) == 0 &&
           std::memcmp(&a.SKF_WaitForDevEvent, &b.SKF_WaitForDevEvent, SKF_SLOT_COUNT * sizeof(FARPROC)) == 0;
  }
};

PublishedRecords<SKFAPI, SKF_TABLE_SIZE, SameRecord> g_records;

const ResolveOrder& Order() {
  static const ResolveOrder order;
  return order;
}

}  // namespace

void ClearSKFAPI(SKFAPI* rec) {
  rec->hModule = nullptr;
  rec->szDevName[0] = '\0';
  FARPROC* slots = Slots(rec);
  for (int i = 0; i < SKF_SLOT_COUNT; ++i) slots[i] = nullptr;
}

int LoadSKFAPI(SKFAPI* rec) {
  rec->hModule = nullptr;
  rec->hModule = static_cast<HMODULE>(platform::LoadLibraryAt(rec->szDLLPath, nullptr));
  if (!rec->hModule) return 0;

  const ResolveOrder& order = Order();
  FARPROC* slots = Slots(rec);
  for (int i = 0; i < order.count; ++i) {
    const SkfEntryPoint& e = *order.bystep[i];
    FARPROC fn = reinterpret_cast<FARPROC>(platform::FindOwnSymbol(rec->hModule, e.lookup));
    slots[e.slot] = fn;
    if (!fn && e.kind == REQ) {
      platform::ReleaseLibrary(rec->hModule);
      // Entry points into an unloaded library must never be called, and a
      // device name of an earlier load must not select this record.
      ClearSKFAPI(rec);
      return 0;
    }
  }
  return 1;
}

void FreeSKFAPI(SKFAPI rec) {
  if (rec.hModule) platform::ReleaseLibrary(rec.hModule);
}

const SKFAPI* Record(int index) { return g_records.Get(static_cast<size_t>(index)); }
const SKFAPI* CurrentRecord() { return g_records.Current(); }
int CurrentRecordIndex() { return g_records.CurrentIndex(); }
const SKFAPI& EmptyRecord() { return *g_records.Empty(); }

void PutRecord(int index, const SKFAPI* loaded, const char* devName) {
  if (!loaded || !loaded->hModule || !devName || !*devName) {
    g_records.Clear(static_cast<size_t>(index));
    return;
  }
  SKFAPI rec = *loaded;
  std::strncpy(rec.szDevName, devName, SKF_PATH_MAX - 1);
  rec.szDevName[SKF_PATH_MAX - 1] = '\0';
  g_records.Publish(static_cast<size_t>(index), rec);
}

void PublishRecord(int index, const SKFAPI& rec) { g_records.Publish(static_cast<size_t>(index), rec); }

void MakeCurrent(int index) { g_records.MakeCurrent(index); }

void ForgetRecords() { g_records.Forget(); }

bool HoldsLibrary(const SKFAPI* rec) { return rec && rec->hModule; }

void SelectSKFAPI(const char* szName) {
  if (!szName) return;
  for (int i = 0; i < SKF_TABLE_SIZE; ++i) {
    if (std::strcmp(Record(i)->szDevName, szName) == 0) {
      MakeCurrent(i);
      return;
    }
  }
}
