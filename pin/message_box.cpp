#include "message_box.h"

#include <cstdio>
#include <string>

#include "pin_prompt.h"

namespace {

const UINT kChineseCodePage = 936;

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


// The whole text with its NUL; false when it does not convert or fit.
template <int N>
bool ToUtf16(const char* text, wchar_t (&out)[N]) {
  return MultiByteToWideChar(kChineseCodePage, MB_ERR_INVALID_CHARS, text, -1, out, N) > 0;
}

}  // namespace

int ShowCp936MessageBox(HWND owner, const char* text, const char* caption, UINT style) {
  wchar_t wideText[512];
  wchar_t wideCaption[64];
  if (!ToUtf16(text, wideText) || !ToUtf16(caption, wideCaption))
    return MessageBoxA(owner, text, caption, style);  // a system without code page 936
  return MessageBoxW(owner, wideText, wideCaption, style);
}

RetryAnswer ShowRefusal(ULONG tries, std::string* why) {
  char message[256];
  if (tries == 0) std::snprintf(message, sizeof message, "%s", kLockedText);
  else std::snprintf(message, sizeof message, kRetryFormat, static_cast<int>(tries));
  const int answer = ShowCp936MessageBox(nullptr, message, kCaption, tries == 0 ? MB_ICONERROR : kRetryStyle);
  if (answer == 0) {
    *why = std::to_string(GetLastError());
    return RetryAnswer::kNotShown;
  }
  return answer == IDCANCEL || tries == 0 ? RetryAnswer::kStop : RetryAnswer::kAgain;
}

void WipePin(void* data, size_t n) { SecureZeroMemory(data, n); }
