#include "verify_pin.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "pin_cache.h"
#include "pin_prompt.h"
#include "support/log_texts.h"

namespace {

// A given PIN that fits the PIN buffer; longer ones are refused.
bool FitsPinBuffer(const char* szPIN) { return strnlen(szPIN, kPinBytes) < kPinBytes; }

}  // namespace

namespace {

PinFrom TakePinFrom(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN, char* pin) {
  if (!szPIN || !szPIN[0])
    return ReadPinCacheFor(BindingOfApplication(hApplication, ulPINType), pin) == 0 ? PinFrom::kCache
                                                                                    : PinFrom::kNowhere;
  if (!FitsPinBuffer(szPIN)) return PinFrom::kRefused;
  WipedBuffer<kPinBytes> scratch;
  ReadPinCache(scratch.data);
  std::strcpy(pin, szPIN);
  return PinFrom::kGiven;
}

}  // namespace

PinFrom TakePin(const char* name, HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN, char* pin) {
  PinFrom from = TakePinFrom(hApplication, ulPINType, szPIN, pin);
  std::string who;
  if (TakeSquatterNote(&who))
    WriteLog("%s" LOG_CACHE_SQUATTED "%s; the process that made it cannot be told from the section", name,
             who.c_str());
  return from;
}

bool ApplicationReachable(HAPPLICATION hApplication) {
  return ActiveRouter().Reaches(hApplication, KindBit(kApplicationHandle));
}

bool AskPin(char* pin) {
  WipePin(pin, kPinBytes);
  WriteLog("SKF_VerifyPIN" LOG_DIALOG_OPEN);
  std::string why;
  const PinDialogEnd shown = ShowPinDialog(pin, &why);
  if (shown == PinDialogEnd::kNotShown) {
    WriteLog("SKF_VerifyPIN" LOG_DIALOG_NOT_SHOWN "%s", why.c_str());
    return false;
  }
  if (shown == PinDialogEnd::kCancelled) {
    WriteLog("SKF_VerifyPIN" LOG_DIALOG_CANCELLED "%ul", static_cast<unsigned>(kPinDialogCancelled));
    return false;
  }
  if (shown == PinDialogEnd::kEmpty || !pin[0]) {
    WriteLog("SKF_VerifyPIN" LOG_DIALOG_EMPTY "%ul", 0u);
    return false;
  }
  WriteLog("SKF_VerifyPIN" LOG_DIALOG_OK);
  return true;
}

ULONG VerifyWithVendor(PFN_SKF_VerifyPIN SKFAPI::*slot, const char* name, HAPPLICATION hApplication,
                       ULONG ulPINType, char* pin, ULONG* count, bool* reached) {
  WriteLog("%s begin, hApplication=" HX ", ulPINType=%lx", name, Hx(hApplication), Ul(ulPINType));
  *reached = false;
  auto end = [name, pin, reached, hApplication, ulPINType](ULONG rv) {
    *reached = true;
    WriteLog("%s end ok dwRet = %ld", name, Ul(rv));
    if (rv == SAR_OK) {
      DeviceIdentity device;
      std::string application;
      if (DescribeApplication(hApplication, &device, &application))
        WritePinCacheFor(BindingOf(device, application.c_str(), ulPINType), pin, &device, application.c_str());
    } else {
      ClearPinCache();
    }
  };
  return Forward(slot, end, hApplication, ulPINType, static_cast<LPSTR>(pin), count);
}

bool OfferRetry(ULONG tries) {
  if (tries > 15) return false;
  std::string why;
  const RetryAnswer answer = ShowRefusal(tries, &why);
  // No window (no display, say): the caller gets the token's answer.
  if (answer == RetryAnswer::kNotShown) {
    WriteLog("SKF_VerifyPIN" LOG_RETRY_NOT_SHOWN "%s", why.c_str());
    return false;
  }
  if (tries == 0 || answer != RetryAnswer::kAgain) return false;
  // Another try: a call of its own in the log, from its dialog on.
  WriteLog("SKF_VerifyPIN begin");
  return true;
}

void ForgetPin(PinEnding why, ULONG rv, HAPPLICATION hApplication, ULONG ulPINType) {
  if (why == kUnblockedPin && rv != SAR_OK) return;
  ClearPinCacheOf(BindingOfApplication(hApplication, ulPINType), why == kLoggedOut);
}
