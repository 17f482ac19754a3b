// Connecting by a device name: the selecting exports look the name up,
// in the module list when nothing else can take the call, and pass what
// the lookup found to the call.
#pragma once

#include "dispatch/routing.h"

// Reads the routing setting if not yet read, then looks the name up as the
// router chosen does. First token: makes the record that holds szName
// current, as SelectSKFAPI does. When none holds it and no record that
// holds a library is current (none yet, or an empty one the empty name
// selected), walks the module list as SKF_EnumDev does and keeps the first
// library whose device list holds the name in record 0 with that name,
// which then becomes current; with no such library nothing changes, and an
// empty name is never looked up. The current record is the answer. All
// tokens: the record of the library that listed the name in the last
// walk, or else in a walk of the present tokens now; none when no library
// lists it.
NamedRecord LookUpDeviceName(const char* szName);
