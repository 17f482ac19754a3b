// The PIN verification exports.
#pragma once

#include "dispatch/skf_types.h"

extern "C" {
ULONG WINAPI SKF_VerifyPIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN, ULONG* pulRetryCount);
// The same without any window: only a given PIN is verified.
ULONG WINAPI SKF_VerifyPIN4KV(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN, ULONG* pulRetryCount);
}
