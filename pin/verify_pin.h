// The steps of a PIN verification, shared by SKF_VerifyPIN and
// SKF_VerifyPIN4KV: the PIN comes from the caller, the cache or the dialog;
// an accepted PIN is cached, a refused one clears the cache. No PIN ever
// reaches the log. The two exports are declared in the public header.
#pragma once

#include <cstddef>

#include "dispatch/forward.h"
#include "pin_prompt.h"

const size_t kPinBytes = 64;

// A zeroed buffer that is zeroed again whenever the export returns.
template <size_t N>
struct WipedBuffer {
  char data[N];
  WipedBuffer() { WipePin(data, N); }
  ~WipedBuffer() { WipePin(data, N); }
};

enum class PinFrom { kGiven, kCache, kNowhere, kRefused };

// The PIN of the first try, into pin: the given one, else the one cached
// for the same token, application and PIN type. A given PIN that does not
// fit is refused. Reading the cache, which a given PIN does too, starts the
// companion when the cache is missing. The first time the process finds
// the cache made by someone else, the export (name) logs who owns it.
PinFrom TakePin(const char* name, HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN, char* pin);

// Whether the application handle can reach a library: in all-token mode
// only a handle that is open; in first-token mode always (the library
// judges its handles). A verification on one that cannot asks no one.
bool ApplicationReachable(HAPPLICATION hApplication);

// The PIN dialog, into pin; false, after the line that says how the dialog
// ended, when it gives no PIN.
bool AskPin(char* pin);

// The vendor call through the forwarding rule, between the line "NAME
// begin, ..." and the end line with the vendor's answer: an accepted PIN
// goes into the cache, bound to the token, application and PIN type it was
// verified on; a refusal clears the cache. *reached tells whether a vendor
// library was called at all.
ULONG VerifyWithVendor(PFN_SKF_VerifyPIN SKFAPI::*slot, const char* name, HAPPLICATION hApplication,
                       ULONG ulPINType, char* pin, ULONG* count, bool* reached);

// What the user sees after a refusal, by the tries left: the locked message
// at 0, the retry message from 1 to 15, nothing for any other count (the
// start value too, which a vendor that reports no count leaves). True when
// the user chooses to try again, after the begin line of the new try; a
// message that cannot be shown is logged and tries nothing more.
bool OfferRetry(ULONG tries);

// The calls after which a cached PIN of an application no longer holds:
// a PIN change, whatever the token answered (the old PIN may be gone
// either way); an unblock that succeeded (the user PIN is new); a logout,
// always (the application asked to be logged out, so no process of the
// user logs in again with the cached PIN). Only a PIN bound to that
// application (of the PIN type changed; of the user PIN unblocked; of any
// type at a logout) is cleared; a disconnect clears nothing, since other
// processes of the user may still use the PIN.
enum PinEnding { kChangedPin, kUnblockedPin, kLoggedOut };
void ForgetPin(PinEnding why, ULONG rv, HAPPLICATION hApplication, ULONG ulPINType);
// As end code of the export, after its end line.
inline auto ForgetPinAfter(PinEnding why, HAPPLICATION hApplication, ULONG ulPINType = USER_TYPE) {
  return [why, hApplication, ulPINType](ULONG rv) { ForgetPin(why, rv, hApplication, ulPINType); };
}
