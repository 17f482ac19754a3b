// The device event wait and its cancel. The wait blocks its caller's thread
// and polls every 500 ms; the cancel, from another thread, ends every wait
// that polls.
#include <cstring>

#include "discovery/wait_cancel.h"
#include "discovery/wait_dev_event.h"
#include "dispatch/forward.h"
#include "exports.h"
#include "support/log_texts.h"

SKF_EXPORT ULONG WINAPI SKF_WaitForDevEvent(LPSTR szDevName, ULONG* pulDevNameLen, ULONG* pulEvent) {
  WriteLog("SKF_WaitForDevEvent begin");
  if (!szDevName) {
    WriteLog("SKF_WaitForDevEvent" LOG_WAIT_NULL_BUFFER);
    return SAR_INVALIDPARAMERR;
  }
  if (!pulDevNameLen || !pulEvent) return SAR_INVALIDPARAMERR;

  // The length word states the capacity of the name buffer, terminator
  // included: a name that does not fit, at 0 any name, is not written.
  const ULONG capacity = *pulDevNameLen;

  DevChange change;
  if (!WaitForDevChange(&change)) {
    WriteLog("SKF_WaitForDevEvent" LOG_WAIT_END_OK);
    return SAR_NOT_EVENTERR;
  }
  size_t len = std::strlen(change.szDevName);
  const ULONG needed = static_cast<ULONG>(len) + 1;
  if (capacity < needed) {
    KeepForNextWait(change);
    *pulDevNameLen = needed;
    WriteLog("SKF_WaitForDevEvent" LOG_TOO_SMALL "  ulSize = %ld  needed = %ld", Ul(capacity), Ul(needed));
    return SAR_BUFFER_TOO_SMALL;
  }
  std::memcpy(szDevName, change.szDevName, len + 1);
  *pulDevNameLen = static_cast<ULONG>(len);
  *pulEvent = change.ulEvent;
  return SAR_OK;
}

SKF_EXPORT ULONG WINAPI SKF_CancelWaitForDevEvent(void) {
  WriteLog("SKF_CancelWaitForDevEvent begin");
  CancelEveryWait();
  WriteLog("SKF_CancelWaitForDevEvent" LOG_WAIT_END_OK);
  return SAR_OK;
}
