#include "pin_dialog.h"

#include <cstring>

#include "dispatch/skfapi.h"
#include "message_box.h"

namespace {

// 只能使用8～16位的数字、字母或其组合作为USBKey密码，请重新输入！
const char kWarnText[] =
    "\xd6\xbb\xc4\xdc\xca\xb9\xd3\xc3" "8" "\xa1\xab" "16"
    "\xce\xbb\xb5\xc4\xca\xfd\xd7\xd6\xa1\xa2\xd7\xd6\xc4\xb8\xbb\xf2\xc6\xe4\xd7\xe9\xba\xcf"
    "\xd7\xf7\xce\xaa" "USBKey" "\xc3\xdc\xc2\xeb\xa3\xac\xc7\xeb\xd6\xd8\xd0\xc2\xca\xe4\xc8\xeb\xa3\xa1";
// 提示
const char kWarnCaption[] = "\xcc\xe1\xca\xbe";

// What the edit control's text is read into: at most 31 characters.
const int kReadBytes = 32;

// The text buffer of one dialog, 64 bytes.
struct PinEntry {
  char text[64];
};

bool PinCharacter(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Takes the edit control's text, empty or not, before the dialog ends.
void ClearEdit(HWND hDlg) { SetDlgItemTextA(hDlg, IDC_PIN_EDIT, ""); }

}  // namespace

INT_PTR CALLBACK InputPinDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrA(hDlg, DWLP_USER, lParam);
      HWND edit = GetDlgItem(hDlg, IDC_PIN_EDIT);
      SetFocus(edit);
      SendMessageA(edit, EM_LIMITTEXT, INPUT_PIN_MAX_CHARS, 0);
      return 0;
    }
    case WM_COMMAND: {
      PinEntry* entry = reinterpret_cast<PinEntry*>(GetWindowLongPtrA(hDlg, DWLP_USER));
      if (LOWORD(wParam) == IDOK) {
        if (!entry) return 0;
        SecureZeroMemory(entry->text, sizeof entry->text);
        GetWindowTextA(GetDlgItem(hDlg, IDC_PIN_EDIT), entry->text, kReadBytes);
        for (const char* p = entry->text; *p; ++p) {
          if (!PinCharacter(static_cast<unsigned char>(*p))) {
            // A refused text is not kept; the edit control still shows it.
            SecureZeroMemory(entry->text, sizeof entry->text);
            ShowCp936MessageBox(hDlg, kWarnText, kWarnCaption, MB_ICONWARNING);
            return 0;
          }
        }
        ClearEdit(hDlg);
        EndDialog(hDlg, IDOK);
      } else if (LOWORD(wParam) == IDCANCEL) {
        ClearEdit(hDlg);
        EndDialog(hDlg, IDCANCEL);
      }
      return 0;
    }
  }
  return 0;
}

int InputPin_show_w32(char* pin) {
  if (!g_hInstance) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INPUT_PIN_NOT_SHOWN;
  }
  PinEntry entry;
  SecureZeroMemory(entry.text, sizeof entry.text);
  INT_PTR r = DialogBoxParamA(g_hInstance, MAKEINTRESOURCEA(IDD_INPUT_PIN), nullptr, InputPinDlgProc,
                              reinterpret_cast<LPARAM>(&entry));
  if (r != IDOK) {
    SecureZeroMemory(entry.text, sizeof entry.text);
    return r == IDCANCEL ? INPUT_PIN_CANCELLED : INPUT_PIN_NOT_SHOWN;
  }
  std::memcpy(pin, entry.text, std::strlen(entry.text) + 1);
  SecureZeroMemory(entry.text, sizeof entry.text);
  return 0;
}
