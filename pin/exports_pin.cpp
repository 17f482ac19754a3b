// SKF_VerifyPIN and SKF_VerifyPIN4KV: the PIN comes from the caller, the
// cache or the dialog; an accepted PIN is cached, a refused one clears the
// cache. No PIN ever reaches the log.
#include <cstdio>
#include <cstring>

#include "../dispatch/forward.h"
#include "../dispatch/exports.h"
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
  void Wipe() { SecureZeroMemory(data, N); }
};

// A given PIN that fits the PIN buffer; longer ones are refused.
bool FitsPinBuffer(const char* szPIN) { return strnlen(szPIN, kPinBytes) < kPinBytes; }

}  // namespace

SKF_EXPORT ULONG WINAPI SKF_VerifyPIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN,
                                      ULONG* pulRetryCount) {
  WipedBuffer<kPinBytes> pin;
  WipedBuffer<kPinBytes> scratch;
  WipedBuffer<256> message;
  // A caller without a count still gets the flow: a local count stands in.
  ULONG localCount = 0;
  ULONG* count = pulRetryCount ? pulRetryCount : &localCount;

  WriteLog("SKF_VerifyPIN begin");
  *count = SAR_PIN_INCORRECT;

  bool ask;
  if (!szPIN || !szPIN[0]) {
    ask = ReadPinCache(pin.data) != 0;
  } else {
    if (!FitsPinBuffer(szPIN)) return SAR_PIN_INCORRECT;
    ReadPinCache(scratch.data);  // starts the companion when the cache is missing
    std::strcpy(pin.data, szPIN);
    ask = false;
  }

  ULONG rv;
  for (;;) {
    if (ask) {
      pin.Wipe();
      int shown = InputPin_show_w32(pin.data);
      if (shown == -1) {
        WriteLog("SKF_VerifyPIN, InputPin_show_w32 error %ul", static_cast<unsigned>(shown));
        return SAR_PIN_INCORRECT;
      }
      if (!pin.data[0]) {
        WriteLog("SKF_VerifyPIN, InputPin_show_w32 null %ul", 0u);
        return SAR_PIN_INCORRECT;
      }
    }

    WriteLog("SKF_VerifyPIN begin, hApplication=" HX ", ulPINType=%lx", Hx(hApplication), ulPINType);
    SKFAPI* cur = g_pCurSKFAPI;
    if (!cur || !cur->SKF_VerifyPIN) return SAR_NOTSUPPORTYETERR;
    rv = cur->SKF_VerifyPIN(hApplication, ulPINType, pin.data, count);

    if (rv == SAR_OK) {
      WritePinCache(pin.data);
      break;
    }
    ClearPinCache();
    if (szPIN && !szPIN[0]) return rv;

    ULONG tries = *count;
    if (tries == 0) {
      ShowCp936MessageBox(nullptr, kLockedText, kCaption, MB_ICONERROR);
      break;
    }
    if (tries > 15) break;  // also the start value, left untouched by the vendor
    std::snprintf(message.data, sizeof message.data, kRetryFormat, static_cast<int>(tries));
    if (ShowCp936MessageBox(nullptr, message.data, kCaption, kRetryStyle) == IDCANCEL) break;
    ask = true;
  }
  WriteLog("SKF_VerifyPIN end ok dwRet = %ld", rv);
  return rv;
}

SKF_EXPORT ULONG WINAPI SKF_VerifyPIN4KV(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN,
                                         ULONG* pulRetryCount) {
  WipedBuffer<kPinBytes> pin;
  WipedBuffer<kPinBytes> scratch;
  ULONG localCount = 0;
  ULONG* count = pulRetryCount ? pulRetryCount : &localCount;

  WriteLog("SKF_VerifyPINExt begin");
  *count = SAR_PIN_INCORRECT;
  if (!szPIN || !szPIN[0]) {
    ReadPinCache(pin.data);  // only to start the companion when the cache is missing
    return SAR_PIN_INCORRECT;
  }
  if (!FitsPinBuffer(szPIN)) return SAR_PIN_INCORRECT;
  ReadPinCache(scratch.data);
  std::strcpy(pin.data, szPIN);

  WriteLog("SKF_VerifyPINExt begin, hApplication=" HX ", ulPINType=%lx", Hx(hApplication), ulPINType);
  SKFAPI* cur = g_pCurSKFAPI;
  if (!cur || !cur->SKF_VerifyPIN2) return SAR_NOTSUPPORTYETERR;
  ULONG rv = cur->SKF_VerifyPIN2(hApplication, ulPINType, pin.data, count);
  if (rv == SAR_OK)
    WritePinCache(pin.data);
  else
    ClearPinCache();
  WriteLog("SKF_VerifyPINExt end ok dwRet = %ld", rv);
  return rv;
}
