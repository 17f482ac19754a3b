// Declarations of the DLL's exports, for the code, tools and tests that link
// korvan_core directly: the public header, and again from the entry point
// list. Each export of a vendor entry point's name has that entry point's
// parameters, so a definition or a public declaration that strays from the
// list does not compile. SKF_VerifyPINExt is a slot name only and no export:
// the vendor's SKF_VerifyPIN as SKF_VerifyPIN4KV reaches it, named as its log
// lines name the call.
#pragma once

#include "dispatch/entry_points.h"

#define SKF_DECLARE_EXPORT(slot, field, lookup, step, kind, nargs, params) \
  extern "C" ULONG WINAPI field params;
SKF_ENTRY_POINTS(SKF_DECLARE_EXPORT)
#undef SKF_DECLARE_EXPORT
