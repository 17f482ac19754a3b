#include "verify_pin.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "message_box.h"
#include "pin_cache.h"
#include "pin_dialog.h"
#include "support/log_texts.h"

namespace {

// USBKey密码验证
const char kCaption[] = "USBKey\xc3\xdc\xc2\xeb\xd1\xe9\xd6\xa4";
// 对不起，您的USBKey已被锁，请带好您的USBKey办理证书恢复手续！
const char kLockedText[] =
    "\xb6\xd4\xb2\xbb\xc6\xf0\xa3\xac\xc4\xfa\xb5\xc4USBKey\xd2\xd1\xb1\xbb\xcb\xf8\xa3\xac"
    "\xc7\xeb\xb4\xf8\xba\xc3\xc4\xfa\xb5\xc4USBKey\xb0\xec\xc0\xed\xd6\xa4\xca\xe9\xbb\xd6"
    "\xb8\xb4\xca\xd6\xd0\xf8\xa3\xa1";
// 对不起，您输入的USBKey密码不正确，还有 %d 次重试机会，请重新输入！
const char kRetryFormat[] =
    "\xb6\xd4\xb2\xbb\xc6\xf0\xa3\xac\xc4\xfa\xca\xe4\xc8\xeb\xb5\xc4USBKey\xc3\xdc\xc2\xeb"
    "\xb2\xbb\xd5\xfd\xc8\xb7\xa3\xac\xbb\xb9\xd3\xd0 %d \xb4\xce\xd6\xd8\xca\xd4\xbb\xfa"
    "\xbb\xe1\xa3\xac\xc7\xeb\xd6\xd8\xd0\xc2\xca\xe4\xc8\xeb\xa3\xa1";

// OK and Cancel, a warning icon, Cancel the default button.
const UINT kRetryStyle = MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2;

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
  SecureZeroMemory(pin, kPinBytes);
  WriteLog("SKF_VerifyPIN" LOG_DIALOG_OPEN);
  int shown = InputPin_show_w32(pin);
  if (shown == INPUT_PIN_NOT_SHOWN) {
    WriteLog("SKF_VerifyPIN" LOG_DIALOG_NOT_SHOWN "%lu", GetLastError());
    return false;
  }
  if (shown == INPUT_PIN_CANCELLED) {
    WriteLog("SKF_VerifyPIN" LOG_DIALOG_CANCELLED "%ul", static_cast<unsigned>(shown));
    return false;
  }
  if (!pin[0]) {
    WriteLog("SKF_VerifyPIN" LOG_DIALOG_EMPTY "%ul", 0u);
    return false;
  }
  WriteLog("SKF_VerifyPIN" LOG_DIALOG_OK);
  return true;
}

ULONG VerifyWithVendor(PFN_SKF_VerifyPIN SKFAPI::*slot, const char* name, HAPPLICATION hApplication,
                       ULONG ulPINType, char* pin, ULONG* count, bool* reached) {
  WriteLog("%s begin, hApplication=" HX ", ulPINType=%lx", name, Hx(hApplication), ulPINType);
  *reached = false;
  auto end = [name, pin, reached, hApplication, ulPINType](ULONG rv) {
    *reached = true;
    WriteLog("%s end ok dwRet = %ld", name, rv);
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
  char message[256];
  if (tries == 0) std::snprintf(message, sizeof message, "%s", kLockedText);
  else std::snprintf(message, sizeof message, kRetryFormat, static_cast<int>(tries));
  int answer = ShowCp936MessageBox(nullptr, message, kCaption, tries == 0 ? MB_ICONERROR : kRetryStyle);
  // No window (no display, say): the caller gets the token's answer.
  if (answer == 0) {
    WriteLog("SKF_VerifyPIN" LOG_RETRY_NOT_SHOWN "%lu", GetLastError());
    return false;
  }
  if (tries == 0 || answer == IDCANCEL) return false;
  // Another try: a call of its own in the log, from its dialog on.
  WriteLog("SKF_VerifyPIN begin");
  return true;
}

void ForgetPin(PinEnding why, ULONG rv, HAPPLICATION hApplication, ULONG ulPINType) {
  if (why == kUnblockedPin && rv != SAR_OK) return;
  ClearPinCacheOf(BindingOfApplication(hApplication, ulPINType), why == kLoggedOut);
}
