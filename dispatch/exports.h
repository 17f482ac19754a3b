// Declarations of the DLL's exports, for the code, tools and tests that link
// korvan_core directly. Each export of a vendor entry point's name has that
// entry point's parameters, so a definition that strays from the list does
// not compile. SKF_VerifyPIN2 is a slot name only and no export.
#pragma once

#include "entry_points.h"

#define SKF_DECLARE_EXPORT(slot, field, lookup, step, kind, nargs, params) \
  extern "C" ULONG WINAPI field params;
SKF_ENTRY_POINTS(SKF_DECLARE_EXPORT)
#undef SKF_DECLARE_EXPORT

// Exports without an entry point of their own name.
extern "C" ULONG WINAPI SKF_GetContianerType(HCONTAINER hContainer, ULONG* pulContainerType);
extern "C" ULONG WINAPI SKF_FormatCard(ULONG ulReserved);
