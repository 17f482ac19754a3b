// The record of one loaded vendor SKF library, the process-wide table of
// records and the current-module pointer.
#pragma once

#include "entry_points.h"

#define SKF_PATH_MAX 260  // buffers of 260 bytes: at most 259 characters

struct SKFAPI {
  HMODULE hModule;
  char szDLLPath[SKF_PATH_MAX];
  char szDevName[SKF_PATH_MAX];
#define SKF_DECLARE_FIELD(slot, field, lookup, step, kind, nargs, params) PFN_##field field;
  SKF_ENTRY_POINTS(SKF_DECLARE_FIELD)
#undef SKF_DECLARE_FIELD
};

#define SKF_TABLE_SIZE 8

// The process-wide table and the current pointer keep these rules. Only
// PutRecord writes a record of the table and only MakeCurrent writes the
// current pointer (tests excepted), so that no other code has to know them.
//
// 1. A record either holds a library or is empty. One that holds a library
//    has it loaded (hModule), the library's path in szDLLPath, its entry
//    points, and the device name its vendor listed (never empty) in
//    szDevName. An empty record has no module, no path, no entry point and
//    no device name: nothing is ever called through it, and only the empty
//    name selects it.
// 2. Record 0's path, which the vendor adaptations compare, is that of the
//    library record 0 holds, or empty: an entry tried and dropped by an
//    enumeration or a lookup never shows there.
// 3. g_pCurSKFAPI is null until a selecting export first names a record,
//    then always one of the records of g_SKFAPITable (never a thread's
//    own). A current record that is empty is nowhere to go: forwarded calls
//    answer SAR_NOTSUPPORTYETERR, and a name that no record holds is looked
//    up in the module list as when nothing is current.
// 4. Rewriting or emptying a record never unloads the library it held: a
//    library whose vendor listed a device stays loaded for the life of the
//    process, since the host may still hold handles from it.
//
// Probing walks load libraries into records of their own and hand a
// library that has devices to PutRecord; the per-thread table of the
// device wait is not bound by these rules.

extern SKFAPI g_SKFAPITable[SKF_TABLE_SIZE];
extern SKFAPI* volatile g_pCurSKFAPI;
extern HINSTANCE g_hInstance;

// Makes record `index` hold the library that `loaded` holds (a record that
// LoadSKFAPI filled: its module, path and entry points) with the device
// name devName, which must not be empty; a null `loaded` empties the
// record. The record's earlier library stays loaded (rule 4).
void PutRecord(int index, const SKFAPI* loaded, const char* devName);

// Makes record `index` of the table current.
void MakeCurrent(int index);

// Whether a call through rec can reach a vendor: rec is a record that holds
// a library. False for null.
bool HoldsLibrary(const SKFAPI* rec);

// Loads rec->szDLLPath and resolves the entry points in resolve order.
// Returns 1 when every required name was found, else 0 with the library
// unloaded and the record cleared.
int LoadSKFAPI(SKFAPI* rec);

// Unloads the library of a copy of a record.
void FreeSKFAPI(SKFAPI rec);

// Forgets the module, the device name and every entry point of a record whose
// library has been unloaded, so that it can never be selected or called.
// The path stays: it names the module that was tried last.
void ClearSKFAPI(SKFAPI* rec);

// Makes the first record whose device name equals szName current; with no
// such record nothing changes.
void SelectSKFAPI(const char* szName);

// The entry point of a slot, by number.
FARPROC GetSlot(const SKFAPI* rec, int slot);
void SetSlot(SKFAPI* rec, int slot, FARPROC fn);
