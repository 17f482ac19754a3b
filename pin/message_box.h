// The Chinese message boxes of PIN entry and verification.
#pragma once

#include <windows.h>

// Shows a message box whose text and caption are code page 936 bytes,
// converted to UTF-16 and shown with MessageBoxW, so that they read the same
// on a Windows of any ANSI code page. Returns what MessageBoxW returns.
int ShowCp936MessageBox(HWND owner, const char* text, const char* caption, UINT style);
