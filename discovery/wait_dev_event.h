// The polling of the device event wait: the present devices are polled
// through the per-thread enumeration, and the first insertion or removal
// against what was present when the wait began is reported. The cancel is
// in wait_cancel.h; the exports and the event values are declared in the
// public header.
#pragma once

#include "dispatch/skfapi.h"

#define WAIT_DEV_SLOTS 1          // names kept per snapshot
// In all-token mode a snapshot keeps every present device of every listed
// library, up to this many, and a wait reports the first name that came or
// went, whatever the counts.
#define WAIT_ALL_TOKEN_SLOTS 32
#define WAIT_POLL_INTERVAL_MS 500

// The state of one wait. Each call has its own, so that waits on several
// threads never mix their snapshots.
struct WaitState {
  char szInitDevNames[WAIT_ALL_TOKEN_SLOTS][SKF_PATH_MAX];
  ULONG nInitDevCount;
  char szCurDevNames[WAIT_ALL_TOKEN_SLOTS][SKF_PATH_MAX];
  ULONG nCurDevCount;
};

// Snapshots of the present devices: each fills its table with the first
// names of the per-thread enumeration and returns how many it stored (0 when
// no vendor reports a device or the enumeration fails).
ULONG GetInitDevNames(WaitState* state);
ULONG GetCurDevNames(WaitState* state);

// The pause between two polls; 500 ms unless a test shortens it.
void SetWaitPollInterval(DWORD ms);

// What a wait found: the first name that came or went, and which of the two.
struct DevChange {
  char szDevName[SKF_PATH_MAX];
  ULONG ulEvent;  // DEV_EVENT_INSERTED or DEV_EVENT_REMOVED
};

// Takes the first snapshot, then polls after each pause until a change or
// a cancel: true with the change, false when cancelled. A change kept for
// this thread by KeepForNextWait is reported at once instead, without a
// poll. One message of the
// calling thread is dispatched per poll. The vendor libraries that the polls
// loaded into this thread's records are released before it returns, so that
// a thread that ends after its wait leaves no module references.
bool WaitForDevChange(DevChange* change);

// Keeps a change that the caller had no room for, so that the next wait of
// the same thread reports it instead of losing it.
void KeepForNextWait(const DevChange& change);
