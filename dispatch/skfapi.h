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

extern SKFAPI g_SKFAPITable[SKF_TABLE_SIZE];
extern SKFAPI* volatile g_pCurSKFAPI;
extern HINSTANCE g_hInstance;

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

// Makes the first record whose device name equals szName current.
void SelectSKFAPI(const char* szName);

// The entry point of a slot, by number.
FARPROC GetSlot(const SKFAPI* rec, int slot);
void SetSlot(SKFAPI* rec, int slot, FARPROC fn);
