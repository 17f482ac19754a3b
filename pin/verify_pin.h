// The steps of a PIN verification, shared by SKF_VerifyPIN and
// SKF_VerifyPIN4KV: the PIN comes from the caller, the cache or the dialog;
// an accepted PIN is cached, a refused one clears the cache. No PIN ever
// reaches the log. The two exports are declared in the public header.
#pragma once

#include <cstddef>

#include "dispatch/forward.h"

const size_t kPinBytes = 64;

// A zeroed buffer that is zeroed again whenever the export returns.
template <size_t N>
struct WipedBuffer {
  char data[N];
  WipedBuffer() { SecureZeroMemory(data, N); }
  ~WipedBuffer() { SecureZeroMemory(data, N); }
};

enum class PinFrom { kGiven, kCache, kNowhere, kRefused };

// The PIN of the first try, into pin: the given one, else the one cached
// for the same token, application and PIN type. A given PIN that does not
// fit is refused. Reading the cache, which a given PIN does too, starts the
// companion when the cache is missing.
PinFrom TakePin(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN, char* pin);

// Whether the application handle can reach a library: in all-token mode
// only a handle that is open; in first-token mode always (the library
// judges its handles). A verification on one that cannot asks no one.
bool ApplicationReachable(HAPPLICATION hApplication);

// The PIN dialog, into pin; false, after the line that says how the dialog
// ended, when it gives no PIN.
bool AskPin(char* pin);

// The vendor call through the forwarding rule, after the line "NAME begin,
// ...": an accepted PIN goes into the cache, bound to the token, application
// and PIN type it was verified on; a refusal clears the cache. *reached
// tells whether a vendor library was called at all.
ULONG VerifyWithVendor(PFN_SKF_VerifyPIN SKFAPI::*slot, const char* name, HAPPLICATION hApplication,
                       ULONG ulPINType, char* pin, ULONG* count, bool* reached);

// What the user sees after a refusal, by the tries left: the locked message
// at 0, the retry message from 1 to 15, nothing for any other count (the
// start value too, which a vendor that reports no count leaves). True when
// the user chooses to try again.
bool OfferRetry(ULONG tries);
