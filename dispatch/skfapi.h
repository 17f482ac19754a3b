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

// The process-wide records and the current one keep these rules. Only
// PutRecord and PublishRecord put a record in place and only MakeCurrent
// changes the current one, so that no other code has to know them.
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
// 3. CurrentRecord() is null until a selecting export first names a record,
//    then always the record of one of the SKF_TABLE_SIZE places (never a
//    thread's own). A current record that is empty is nowhere to go:
//    forwarded calls answer SAR_NOTSUPPORTYETERR, and a name that no record
//    holds is looked up in the module list as when nothing is current.
// 4. Putting a record in place never unloads the library the place held: a
//    library whose vendor listed a device stays loaded for the life of the
//    process, since the host may still hold handles from it.
// 5. A record is published whole: built aside, then put in its place with
//    one pointer store, and never written again. A call reads the pointer
//    once and uses that record throughout, whatever is published meanwhile;
//    every record published stays readable for the life of the process.
//
// Probing walks load libraries into records of their own and hand a
// library that has devices to PutRecord; the per-thread table of the
// device wait is not bound by these rules.

extern HINSTANCE g_hInstance;

// The record in place `index` (0 .. SKF_TABLE_SIZE - 1): never null (the
// empty record where nothing was put).
const SKFAPI* Record(int index);
// The current record, null until a selecting export names one; and its place.
const SKFAPI* CurrentRecord();
int CurrentRecordIndex();
// The empty record: every field zero.
const SKFAPI& EmptyRecord();

// Makes place `index` hold the library that `loaded` holds (a record that
// LoadSKFAPI filled: its module, path and entry points) with the device
// name devName, which must not be empty; a null `loaded` empties the
// place. The place's earlier library stays loaded (rule 4).
void PutRecord(int index, const SKFAPI* loaded, const char* devName);
// Makes place `index` hold a copy of rec as it is.
void PublishRecord(int index, const SKFAPI& rec);

// Makes place `index` current.
void MakeCurrent(int index);

// Every place empty and none current (the libraries stay loaded): for the
// tests.
void ForgetRecords();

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

// Makes the first place whose record has the device name szName current;
// with no such record nothing changes.
void SelectSKFAPI(const char* szName);

// The entry point of a slot, by number.
FARPROC GetSlot(const SKFAPI* rec, int slot);
void SetSlot(SKFAPI* rec, int slot, FARPROC fn);
