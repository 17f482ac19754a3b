// The PIN entry dialog: resource 101 of this library, with icon 102.
#pragma once

#include <windows.h>

#define IDD_INPUT_PIN 101
#define IDI_INPUT_PIN 102
#define IDC_PIN_EDIT 1000
// Characters the edit control takes.
#define INPUT_PIN_MAX_CHARS 16

// What InputPin_show_w32 answers when it hands back no text.
#define INPUT_PIN_CANCELLED (-1)
#define INPUT_PIN_NOT_SHOWN (-2)

// Shows the dialog modally, without an owner, from g_hInstance. 0 when the
// user confirmed: pin[64] then holds the typed text (possibly empty).
// INPUT_PIN_CANCELLED when the user cancelled; INPUT_PIN_NOT_SHOWN, with the
// last error saying why, when no dialog could be shown. Without a text pin
// is unchanged.
int InputPin_show_w32(char* pin);

// The dialog procedure. The dialog's initial parameter points to the call's
// own 64-byte text buffer, so that dialogs on two threads never share one.
INT_PTR CALLBACK InputPinDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
