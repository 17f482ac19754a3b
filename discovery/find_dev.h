// Connecting by a device name without an enumeration first: the selecting
// exports look the name up in the module list when nothing else can take
// the call.
#pragma once

// Makes the record that holds szName current, as SelectSKFAPI does. When
// none holds it and no record that holds a library is current (none yet, or
// an empty one the empty name selected), walks the module list as
// SKF_EnumDev does and keeps the first library whose device list holds the
// name in record 0 with that name, which then becomes current. With no such
// library nothing changes. An empty name is never looked up.
void SelectOrFindSKFAPI(const char* szName);
