#include "wait_dev_event.h"

#include <cstring>

#include "dispatch/forward.h"
#include "enum_dev_ex.h"
#include "module_list_split.h"

namespace {

// A wait that polls notes the count of cancels and holds its own handle to
// the event of that count, which the next cancel sets: it ends every wait
// that polls, in the middle of its pause. A wait notes the count once it
// has taken its first snapshot, so a cancel before that point does not end
// it. A wait's handle is its own, so a waiting thread that is ended by force
// leaves one handle behind and nothing that a cancel would touch.
SRWLOCK g_cancelLock = SRWLOCK_INIT;
volatile LONG g_nWaitCancels = 0;
HANDLE g_hCancelEvent = nullptr;  // manual-reset; made for the waits after a cancel
volatile LONG g_nPollIntervalMs = WAIT_POLL_INTERVAL_MS;

struct CancelWatch {
  LONG cancelsSeen;
  HANDLE event;  // null when it could not be made: then the pause is a sleep
};

CancelWatch WatchForCancel() {
  CancelWatch w = {0, nullptr};
  AcquireSRWLockExclusive(&g_cancelLock);
  if (!g_hCancelEvent) g_hCancelEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  w.cancelsSeen = g_nWaitCancels;
  if (g_hCancelEvent &&
      !DuplicateHandle(GetCurrentProcess(), g_hCancelEvent, GetCurrentProcess(), &w.event, SYNCHRONIZE, FALSE, 0))
    w.event = nullptr;
  ReleaseSRWLockExclusive(&g_cancelLock);
  return w;
}

bool Cancelled(const CancelWatch& w) { return InterlockedCompareExchange(&g_nWaitCancels, 0, 0) != w.cancelsSeen; }

// The pause before a poll: the poll period, cut short by a cancel.
void PauseBeforePoll(const CancelWatch& w, DWORD ms) {
  if (!w.event || WaitForSingleObject(w.event, ms) == WAIT_FAILED) Sleep(ms);
}

void EndWatch(CancelWatch& w) {
  if (w.event) CloseHandle(w.event);
  w.event = nullptr;
}

LONG ReadAtomic(volatile LONG* v) { return InterlockedCompareExchange(v, 0, 0); }

ULONG TakeSnapshot(char (*slots)[SKF_PATH_MAX]) {
  ULONG size = 0;
  if (SKF_EnumDev_Ex(TRUE, nullptr, &size) != SAR_OK || size == 0) return 0;
  char* list = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, size));
  if (!list) return 0;
  ULONG count = 0;
  if (SKF_EnumDev_Ex(TRUE, list, &size) == SAR_OK) {
    size_t pos = 0;
    while (count < WAIT_DEV_SLOTS && pos < size) {
      int n = NameLengthAt(list, size, pos);
      if (n <= 0) break;
      std::memcpy(slots[count], list + pos, n + 1);
      ++count;
      pos += n + 1;
    }
  }
  HeapFree(GetProcessHeap(), 0, list);
  return count;
}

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

ULONG GetInitDevNames(WaitState* state) { return TakeSnapshot(state->szInitDevNames); }
ULONG GetCurDevNames(WaitState* state) { return TakeSnapshot(state->szCurDevNames); }

void SetWaitPollInterval(DWORD ms) { InterlockedExchange(&g_nPollIntervalMs, static_cast<LONG>(ms)); }

SKF_EXPORT ULONG WINAPI SKF_WaitForDevEvent(LPSTR szDevName, ULONG* pulDevNameLen, ULONG* pulEvent) {
  WriteLog("SKF_WaitForDevEvent begin");
  if (!szDevName) {
    WriteLog("SKF_WaitForDevEvent error01");
    return SAR_INVALIDPARAMERR;
  }
  if (!pulDevNameLen || !pulEvent) return SAR_INVALIDPARAMERR;

  // Each call has a state of its own. The vendor libraries that the polls
  // load into this thread's records are released when the call returns, so
  // that a thread that ends after its wait leaves no module references.
  WaitState state;
  std::memset(&state, 0, sizeof state);
  state.nInitDevCount = GetInitDevNames(&state);
  CancelWatch watch = WatchForCancel();

  while (true) {
    PauseBeforePoll(watch, static_cast<DWORD>(ReadAtomic(&g_nPollIntervalMs)));
    if (Cancelled(watch)) break;
    // One message of this thread per poll, so that its windows stay alive.
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    state.nCurDevCount = GetCurDevNames(&state);

    const char* changed = nullptr;
    ULONG event = 0;
    if (state.nCurDevCount > state.nInitDevCount) {
      changed = FirstMissing(state.szCurDevNames, state.nCurDevCount, state.szInitDevNames, state.nInitDevCount);
      event = DEV_EVENT_INSERTED;
    } else if (state.nCurDevCount < state.nInitDevCount) {
      changed = FirstMissing(state.szInitDevNames, state.nInitDevCount, state.szCurDevNames, state.nCurDevCount);
      event = DEV_EVENT_REMOVED;
    }
    if (changed) {
      size_t len = std::strlen(changed);
      std::memcpy(szDevName, changed, len + 1);
      *pulDevNameLen = static_cast<ULONG>(len);
      *pulEvent = event;
      EndWatch(watch);
      ReleaseThreadSKFAPITable();
      return SAR_OK;
    }
    if (Cancelled(watch)) break;
  }
  EndWatch(watch);
  ReleaseThreadSKFAPITable();
  WriteLog("SKF_WaitForDevEvent end, ok");
  return SAR_NOT_EVENTERR;
}

SKF_EXPORT ULONG WINAPI SKF_CancelWaitForDevEvent(void) {
  WriteLog("SKF_CancelWaitForDevEvent begin");
  AcquireSRWLockExclusive(&g_cancelLock);
  InterlockedIncrement(&g_nWaitCancels);
  if (g_hCancelEvent) {
    SetEvent(g_hCancelEvent);
    CloseHandle(g_hCancelEvent);
    g_hCancelEvent = nullptr;
  }
  ReleaseSRWLockExclusive(&g_cancelLock);
  WriteLog("SKF_CancelWaitForDevEvent end, ok");
  return SAR_OK;
}
