// The two routing modes. First token (the default): every call goes to the
// current record with the caller's handles unchanged. All tokens: every
// listed library with a device keeps a record of its own, every handle the
// application sees is one of the DLL's own (handle_table.h), and each call
// goes to the record of the library that issued its handle, with that
// library's own value.
#pragma once

#include "handle_roles.h"
#include "skfapi.h"

enum RoutingMode { kRouteFirstToken, kRouteAllTokens };

extern volatile bool g_bAllTokens;
inline bool AllTokenRouting() { return g_bAllTokens; }
// Set by the first reading of the setting in a process and kept: handles of
// one mode mean nothing in the other.
void SetRoutingMode(RoutingMode mode);
bool RoutingModeSet();

// The handles issued in all-token mode.
HandleTable& RouterHandles();

// The handle parameters of each slot, from the entry point list.
#define SKF_DEFINE_SLOT_PARAMS(slot, field, lookup, step, kind, nargs, params) \
  ParseSlotParams(#field, #params),
inline constexpr SlotParams g_SkfSlotParams[SKF_SLOT_COUNT] = {SKF_ENTRY_POINTS(SKF_DEFINE_SLOT_PARAMS)};
#undef SKF_DEFINE_SLOT_PARAMS

// The record that a call by device name (SKF_ConnectDev, SKF_GetDevState)
// goes to in all-token mode, chosen by the lookup of the name on the
// calling thread just before; -1 for none. Taking it forgets it.
void SetNameRecord(int record);
int TakeNameRecord();

// The record that serves a call with handle h of the kinds: in first-token
// mode the current record, in all-token mode the record of the library
// that issued h (null when h is no open handle of those kinds).
SKFAPI* ServingRecord(HANDLE h, HandleKinds kinds);
// The record whose path the vendor adaptations compare: record 0 in
// first-token mode, the serving record in all-token mode.
const SKFAPI* AdaptedRecord(HANDLE h, HandleKinds kinds);

// The index of a record of g_SKFAPITable, or -1.
int RecordIndex(const SKFAPI* rec);

// Back to "not read yet", first token, no handle: for the tests.
void ResetRouting();
