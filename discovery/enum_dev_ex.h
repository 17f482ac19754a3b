// The per-thread enumeration that the device event wait polls with. It
// loads vendor libraries into a table of the calling thread's own and never
// touches the process-wide table, the current module or the remembered
// module, so forwarding on other threads goes on undisturbed.
#pragma once

#include "dispatch/skfapi.h"

// The calling thread's records: record k holds the vendor library found
// with devices and its k-th device name.
extern thread_local SKFAPI tls_SKFAPITable[SKF_TABLE_SIZE];

// The enumeration of one thread (its lines say "SKF_EnumDev_Ex"). Like
// SKF_EnumDev, but every name of the first vendor with devices is
// listed (at most one per record, so at most 8), and the module list is
// read without the remembered module. A null szNameList asks for the size
// (1024) and loads nothing. *pulSize gives the capacity of szNameList; a
// list that does not fit is not written, and SAR_BUFFER_TOO_SMALL comes
// back with the size it needs.
ULONG EnumThreadDevices(BOOL bPresent, LPSTR szNameList, ULONG* pulSize);

// Releases the modules that the calling thread's records hold and clears
// the records.
void ReleaseThreadSKFAPITable();
