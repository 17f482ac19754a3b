// The device enumeration of SKF_EnumDev. In first-token mode the first
// listed vendor library that reports a device stays loaded in record 0,
// and its first device name is returned; in all-token mode every listed
// library's devices are (all_tokens.h).
#pragma once

#include "dispatch/skfapi.h"

// After the export's begin line, with pulSize not null. A null list asks
// for the size (ENUM_BUFFER_SIZE) and loads nothing; otherwise *pulSize is
// the capacity of szNameList, a list that does not fit is not written and
// the needed size is stored with SAR_BUFFER_TOO_SMALL, and no device found
// answers SAR_FAIL. The router chosen by the setting makes the list.
ULONG EnumerateDevices(BOOL bPresent, LPSTR szNameList, ULONG* pulSize);
