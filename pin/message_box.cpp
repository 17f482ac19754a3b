#include "message_box.h"

#include <cstdio>
#include <string>

#include "pin_prompt.h"
#include "pin_texts_cp936.h"

namespace {

const UINT kChineseCodePage = 936;

const char kCaption[] = KORVAN_PIN_TITLE_CP936;
const char kLockedText[] = KORVAN_PIN_LOCKED_CP936;
const char kRetryFormat[] = KORVAN_PIN_RETRY_FORMAT_CP936;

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
