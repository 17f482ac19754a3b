#include "wait_dev_event.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "all_tokens.h"
#include "dispatch/routing.h"
#include "enum_dev_ex.h"
#include "module_list.h"
#include "module_list_split.h"
#include "wait_cancel.h"

namespace {

std::atomic<unsigned long> g_nPollIntervalMs(WAIT_POLL_INTERVAL_MS);

// The change a caller of this thread had no room for; ulEvent 0 when none.
thread_local DevChange tls_pendingChange = {};

ULONG TakeSnapshot(char (*slots)[SKF_PATH_MAX]) { return ActiveRouter().PresentDevices(slots); }

bool Contains(char (*slots)[SKF_PATH_MAX], ULONG count, const char* name) {
  for (ULONG i = 0; i < count; ++i)
    if (std::strcmp(slots[i], name) == 0) return true;
  return false;
}

// The first name of `from` that `in` lacks, or null.
const char* FirstMissing(char (*from)[SKF_PATH_MAX], ULONG nFrom, char (*in)[SKF_PATH_MAX], ULONG nIn) {
  for (ULONG i = 0; i < nFrom; ++i)
    if (!Contains(in, nIn, from[i])) return from[i];
  return nullptr;
}

}  // namespace

// The first vendor's present devices, as the per-thread enumeration lists
// them.
ULONG FirstTokenRouter::PresentDevices(char (*slots)[SKF_PATH_MAX]) const {
  ULONG size = 0;
  if (EnumThreadDevices(TRUE, nullptr, &size) != SAR_OK || size == 0) return 0;
  char* list = static_cast<char*>(std::malloc(size));
  if (!list) return 0;
  ULONG count = 0;
  if (EnumThreadDevices(TRUE, list, &size) == SAR_OK) {
    size_t pos = 0;
    while (count < WAIT_DEV_SLOTS && pos < size) {
      int n = NameLengthAt(list, size, pos);
      if (n <= 0) break;
      std::memcpy(slots[count], list + pos, n + 1);
      ++count;
      pos += n + 1;
    }
  }
  std::free(list);
  return count;
}


// Every listed library's present devices.
ULONG AllTokenRouter::PresentDevices(char (*slots)[SKF_PATH_MAX]) const {
  return TakeAllTokenSnapshot(slots, WAIT_ALL_TOKEN_SLOTS);
}

ULONG GetInitDevNames(WaitState* state) { return TakeSnapshot(state->szInitDevNames); }
ULONG GetCurDevNames(WaitState* state) { return TakeSnapshot(state->szCurDevNames); }

void SetWaitPollInterval(DWORD ms) { g_nPollIntervalMs.store(ms); }

void KeepForNextWait(const DevChange& change) { tls_pendingChange = change; }

bool WaitForDevChange(DevChange* change) {
  if (tls_pendingChange.ulEvent) {
    *change = tls_pendingChange;
    tls_pendingChange = DevChange{};
    return true;
  }
  // Each wait has a state of its own.
  EnsureRoutingMode();
  const bool all = ActiveRouter().WaitComparesEveryName();
  WaitState state;
  std::memset(&state, 0, sizeof state);
  state.nInitDevCount = GetInitDevNames(&state);
  CancelWatch watch;

  bool found = false;
  while (true) {
    watch.Pause(static_cast<DWORD>(g_nPollIntervalMs.load()));
    if (watch.Cancelled()) break;
    platform::ServeOneMessage();
    state.nCurDevCount = GetCurDevNames(&state);

    const char* changed = nullptr;
    ULONG event = 0;
    if (state.nCurDevCount > state.nInitDevCount || all) {
      changed = FirstMissing(state.szCurDevNames, state.nCurDevCount, state.szInitDevNames, state.nInitDevCount);
      event = DEV_EVENT_INSERTED;
    }
    if (!changed && (state.nCurDevCount < state.nInitDevCount || all)) {
      changed = FirstMissing(state.szInitDevNames, state.nInitDevCount, state.szCurDevNames, state.nCurDevCount);
      event = DEV_EVENT_REMOVED;
    }
    if (changed) {
      std::memcpy(change->szDevName, changed, std::strlen(changed) + 1);
      change->ulEvent = event;
      found = true;
      break;
    }
    if (watch.Cancelled()) break;
  }
  ReleaseThreadSKFAPITable();
  return found;
}
