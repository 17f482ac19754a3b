#include "pin_dialog.h"

#include <cstring>
#include <string>

#include "dispatch/skfapi.h"
#include "message_box.h"
#include "pin_prompt.h"
#include "pin_texts_cp936.h"

namespace {

const char kWarnText[] = KORVAN_PIN_WARN_CP936;
const char kWarnCaption[] = KORVAN_PIN_WARN_CAPTION_CP936;

// What the edit control's text is read into: at most 31 characters.
const int kReadBytes = 32;

// The text buffer of one dialog, 64 bytes.
struct PinEntry {
  char text[64];
};

bool PinCharacter(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// Takes the edit control's text, empty or not, before the dialog ends.
void ClearEdit(HWND hDlg) { SetDlgItemTextW(hDlg, IDC_PIN_EDIT, L""); }

// The edit control's text into entry, read as UTF-16 so that no code page
// turns a character into a letter; false when a character is not a digit
// or a Latin letter. Every character taken is ASCII, one byte each.
bool TakeText(HWND hDlg, PinEntry* entry) {
  wchar_t typed[kReadBytes];
  SecureZeroMemory(typed, sizeof typed);
  GetWindowTextW(GetDlgItem(hDlg, IDC_PIN_EDIT), typed, kReadBytes);
  bool ok = true;
  for (int i = 0; typed[i]; ++i) {
    if (!PinCharacter(typed[i])) {
      ok = false;
      break;
    }
    entry->text[i] = static_cast<char>(typed[i]);
  }
  SecureZeroMemory(typed, sizeof typed);
  return ok;
}

}  // namespace

INT_PTR CALLBACK InputPinDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
      HWND edit = GetDlgItem(hDlg, IDC_PIN_EDIT);
      SetFocus(edit);
      SendMessageW(edit, EM_LIMITTEXT, INPUT_PIN_MAX_CHARS, 0);
      return 0;
    }
    case WM_COMMAND: {
      PinEntry* entry = reinterpret_cast<PinEntry*>(GetWindowLongPtrW(hDlg, DWLP_USER));
      if (LOWORD(wParam) == IDOK) {
        if (!entry) return 0;
        SecureZeroMemory(entry->text, sizeof entry->text);
        if (!TakeText(hDlg, entry)) {
          // A refused text is not kept; the edit control still shows it.
          SecureZeroMemory(entry->text, sizeof entry->text);
          ShowCp936MessageBox(hDlg, kWarnText, kWarnCaption, MB_ICONWARNING);
          return 0;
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
  // The wide form: the template's UTF-16 texts reach the controls as they
  // are, on a Windows of any ANSI code page.
  INT_PTR r = DialogBoxParamW(g_hInstance, MAKEINTRESOURCEW(IDD_INPUT_PIN), nullptr, InputPinDlgProc,
                              reinterpret_cast<LPARAM>(&entry));
  if (r != IDOK) {
    SecureZeroMemory(entry.text, sizeof entry.text);
    return r == IDCANCEL ? INPUT_PIN_CANCELLED : INPUT_PIN_NOT_SHOWN;
  }
  std::memcpy(pin, entry.text, std::strlen(entry.text) + 1);
  SecureZeroMemory(entry.text, sizeof entry.text);
  return 0;
}

PinDialogEnd ShowPinDialog(char* pin, std::string* why) {
  const int shown = InputPin_show_w32(pin);
  if (shown == INPUT_PIN_NOT_SHOWN) {
    *why = std::to_string(GetLastError());
    return PinDialogEnd::kNotShown;
  }
  if (shown == INPUT_PIN_CANCELLED) return PinDialogEnd::kCancelled;
  return pin[0] ? PinDialogEnd::kEntered : PinDialogEnd::kEmpty;
}
