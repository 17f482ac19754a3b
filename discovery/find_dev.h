// Connecting by a device name without an enumeration first: the selecting
// exports look the name up in the module list when nothing else can take
// the call.
#pragma once

// Makes the record that holds szName current, as SelectSKFAPI does. When
// none holds it and no record is current yet, walks the module list as
// SKF_EnumDev does and keeps the first library whose device list holds the
// name in record 0 with that name, which then becomes current. With no such
// library nothing changes.
void SelectOrFindSKFAPI(const char* szName);
