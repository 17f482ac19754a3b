// SKF_VerifyPIN and SKF_VerifyPIN4KV: the PIN comes from the caller, the
// cache or the dialog; an accepted PIN is cached, a refused one clears the
// cache. No PIN ever reaches the log.
#include "exports.h"
#include "pin/verify_pin.h"


SKF_EXPORT ULONG WINAPI SKF_VerifyPIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN,
                                      ULONG* pulRetryCount) {
  WipedBuffer<kPinBytes> pin;
  // A caller without a count still gets the flow: a local count stands in.
  ULONG localCount = 0;
  ULONG* count = pulRetryCount ? pulRetryCount : &localCount;

  WriteLog("SKF_VerifyPIN begin");
  *count = SAR_PIN_INCORRECT;
  PinFrom from = TakePin("SKF_VerifyPIN", hApplication, ulPINType, szPIN, pin.data);
  if (from == PinFrom::kRefused) return SAR_PIN_INCORRECT;
  // A handle that is not open gets its answer from the forwarding, without
  // asking the user first.
  bool ask = from == PinFrom::kNowhere && ApplicationReachable(hApplication);

  ULONG rv;
  for (;;) {
    if (ask && !AskPin(pin.data)) return SAR_PIN_INCORRECT;
    bool reached;
    rv = VerifyWithVendor(&SKFAPI::SKF_VerifyPIN, "SKF_VerifyPIN", hApplication, ulPINType, pin.data, count,
                          &reached);
    if (!reached) return rv;
    if (rv == SAR_OK) break;
    // The empty text asks like null, but a refusal comes back at once.
    if (szPIN && !szPIN[0]) return rv;
    if (!OfferRetry(*count)) break;
    ask = true;
  }
  return rv;
}

SKF_EXPORT ULONG WINAPI SKF_VerifyPIN4KV(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN,
                                         ULONG* pulRetryCount) {
  WipedBuffer<kPinBytes> pin;
  ULONG localCount = 0;
  ULONG* count = pulRetryCount ? pulRetryCount : &localCount;

  WriteLog("SKF_VerifyPINExt begin");
  *count = SAR_PIN_INCORRECT;
  // A given PIN only: without one the cache is read just for the companion.
  if (TakePin("SKF_VerifyPINExt", hApplication, ulPINType, szPIN, pin.data) != PinFrom::kGiven) return SAR_PIN_INCORRECT;
  bool reached;
  return VerifyWithVendor(&SKFAPI::SKF_VerifyPINExt, "SKF_VerifyPINExt", hApplication, ulPINType, pin.data, count,
                          &reached);
}
