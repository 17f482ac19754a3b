// The device event wait: SKF_WaitForDevEvent polls the present devices
// through the per-thread enumeration and reports the first insertion or
// removal against what was present when it began; SKF_CancelWaitForDevEvent
// ends every wait that polls. Both exports and the event values are declared
// in the public header.
#pragma once

#include "dispatch/skfapi.h"

#define WAIT_DEV_SLOTS 1          // names kept per snapshot
#define WAIT_POLL_INTERVAL_MS 500

// The state of one wait. Each call has its own, so that waits on several
// threads never mix their snapshots.
struct WaitState {
  char szInitDevNames[WAIT_DEV_SLOTS][SKF_PATH_MAX];
  ULONG nInitDevCount;
  char szCurDevNames[WAIT_DEV_SLOTS][SKF_PATH_MAX];
  ULONG nCurDevCount;
};

// Snapshots of the present devices: each fills its table with the first
// names of the per-thread enumeration and returns how many it stored (0 when
// no vendor reports a device or the enumeration fails).
ULONG GetInitDevNames(WaitState* state);
ULONG GetCurDevNames(WaitState* state);

// The pause between two polls; 500 ms unless a test shortens it.
void SetWaitPollInterval(DWORD ms);
