// Device enumeration: the first listed vendor library that reports a device
// stays loaded, and its first device name is returned.
#include "discovery/enum_dev.h"
#include "dispatch/forward.h"
#include "exports.h"

SKF_EXPORT ULONG WINAPI SKF_EnumDev(BOOL bPresent, LPSTR szNameList, ULONG* pulSize) {
  WriteLog("SKF_EnumDev begin, bPresent=%x", bPresent);
  if (!pulSize) return SAR_INVALIDPARAMERR;
  return EnumerateDevices(bPresent, szNameList, pulSize);
}
