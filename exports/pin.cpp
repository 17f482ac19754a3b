// SKF_VerifyPIN and SKF_VerifyPIN4KV: the PIN comes from the caller, the
// cache or the dialog; an accepted PIN is cached, a refused one clears the
// cache. No PIN ever reaches the log.
#include <cstdio>
#include <cstring>

#include "dispatch/forward.h"
#include "dispatch/exports.h"
#include "message_box.h"
#include "verify_pin.h"
#include "pin_cache.h"
#include "pin_dialog.h"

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

const size_t kPinBytes = 64;

// A zeroed buffer that is zeroed again whenever the export returns.
template <size_t N>
struct WipedBuffer {
  char data[N];
  WipedBuffer() { SecureZeroMemory(data, N); }
  ~WipedBuffer() { SecureZeroMemory(data, N); }
};

// A given PIN that fits the PIN buffer; longer ones are refused.
bool FitsPinBuffer(const char* szPIN) { return strnlen(szPIN, kPinBytes) < kPinBytes; }

enum class PinFrom { kGiven, kCache, kNowhere, kRefused };

// The PIN of the first try, into pin: the given one, else the cached one.
// A given PIN that does not fit is refused. Reading the cache, which a given
// PIN does too, starts the companion when the cache is missing.
PinFrom TakePin(LPSTR szPIN, char* pin) {
  if (!szPIN || !szPIN[0]) return ReadPinCache(pin) == 0 ? PinFrom::kCache : PinFrom::kNowhere;
  if (!FitsPinBuffer(szPIN)) return PinFrom::kRefused;
  WipedBuffer<kPinBytes> scratch;
  ReadPinCache(scratch.data);
  std::strcpy(pin, szPIN);
  return PinFrom::kGiven;
}

// The PIN dialog, into pin; false, after the line that says how the dialog
// ended, when it gives no PIN.
bool AskPin(char* pin) {
  SecureZeroMemory(pin, kPinBytes);
  int shown = InputPin_show_w32(pin);
  if (shown == -1) {
    WriteLog("SKF_VerifyPIN, InputPin_show_w32 error %ul", static_cast<unsigned>(shown));
    return false;
  }
  if (!pin[0]) {
    WriteLog("SKF_VerifyPIN, InputPin_show_w32 null %ul", 0u);
    return false;
  }
  return true;
}

// The vendor call through the forwarding rule, after the line "NAME begin,
// ...": an accepted PIN goes into the cache, a refusal clears it. *reached
// tells whether a vendor library was called at all.
ULONG VerifyWithVendor(PFN_SKF_VerifyPIN SKFAPI::*slot, const char* name, HAPPLICATION hApplication,
                       ULONG ulPINType, char* pin, ULONG* count, bool* reached) {
  WriteLog("%s begin, hApplication=" HX ", ulPINType=%lx", name, Hx(hApplication), ulPINType);
  *reached = false;
  auto end = [pin, reached](ULONG rv) {
    *reached = true;
    if (rv == SAR_OK)
      WritePinCache(pin);
    else
      ClearPinCache();
  };
  return Forward(slot, end, hApplication, ulPINType, static_cast<LPSTR>(pin), count);
}

// What the user sees after a refusal, by the tries left: the locked message
// at 0, the retry message from 1 to 15, nothing for any other count (the
// start value too, which a vendor that reports no count leaves). True when
// the user chooses to try again.
bool OfferRetry(ULONG tries) {
  if (tries == 0) {
    ShowCp936MessageBox(nullptr, kLockedText, kCaption, MB_ICONERROR);
    return false;
  }
  if (tries > 15) return false;
  char message[256];
  std::snprintf(message, sizeof message, kRetryFormat, static_cast<int>(tries));
  return ShowCp936MessageBox(nullptr, message, kCaption, kRetryStyle) != IDCANCEL;
}

}  // namespace

SKF_EXPORT ULONG WINAPI SKF_VerifyPIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN,
                                      ULONG* pulRetryCount) {
  WipedBuffer<kPinBytes> pin;
  // A caller without a count still gets the flow: a local count stands in.
  ULONG localCount = 0;
  ULONG* count = pulRetryCount ? pulRetryCount : &localCount;

  WriteLog("SKF_VerifyPIN begin");
  *count = SAR_PIN_INCORRECT;
  PinFrom from = TakePin(szPIN, pin.data);
  if (from == PinFrom::kRefused) return SAR_PIN_INCORRECT;
  bool ask = from == PinFrom::kNowhere;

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
  WriteLog("SKF_VerifyPIN end ok dwRet = %ld", rv);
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
  if (TakePin(szPIN, pin.data) != PinFrom::kGiven) return SAR_PIN_INCORRECT;
  bool reached;
  ULONG rv = VerifyWithVendor(&SKFAPI::SKF_VerifyPIN2, "SKF_VerifyPINExt", hApplication, ulPINType, pin.data,
                              count, &reached);
  if (!reached) return rv;
  WriteLog("SKF_VerifyPINExt end ok dwRet = %ld", rv);
  return rv;
}
