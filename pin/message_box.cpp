#include "message_box.h"

namespace {

const UINT kChineseCodePage = 936;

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
