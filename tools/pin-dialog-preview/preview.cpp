// korvan-pin-preview: shows the PIN dialog of SKF_USBKeyAPI_Korvan.dll (from
// its own directory) the way SKF_VerifyPIN does when it has no PIN, types
// eight characters into it, writes the dialog's screen rectangle
// "x y width height" to the file given as the argument, waits until that
// file is deleted, then cancels the dialog. For screenshots of the dialog.
#include <windows.h>

#include <cstdio>
#include <string>

#include "dispatch/entry_points.h"
#include "support/exe_folder.h"

namespace {

DWORD WINAPI Verify(LPVOID fn) {
  ULONG tries = 0;
  reinterpret_cast<PFN_SKF_VerifyPIN>(fn)(nullptr, 1, nullptr, &tries);
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR cmdLine, int) {
  std::string out = cmdLine ? cmdLine : "";
  if (out.empty()) return 2;
  std::string dll = ExeFolder() + "\\SKF_USBKeyAPI_Korvan.dll";
  HMODULE m = LoadLibraryA(dll.c_str());
  FARPROC fn = m ? GetProcAddress(m, "SKF_VerifyPIN") : nullptr;
  if (!fn) return 1;
  HANDLE t = CreateThread(nullptr, 0, Verify, reinterpret_cast<LPVOID>(fn), 0, nullptr);

  const wchar_t caption[] = L"USBKey\u5bc6\u7801\u9a8c\u8bc1";
  HWND dlg = nullptr;
  for (int i = 0; i < 600 && !dlg; ++i, Sleep(50)) dlg = FindWindowW(L"#32770", caption);
  if (!dlg) return 1;
  for (const wchar_t* c = L"a1b2c3d4"; *c; ++c) SendMessageW(GetDlgItem(dlg, 1000), WM_CHAR, *c, 1);
  Sleep(500);  // let it paint
  RECT r;
  GetWindowRect(dlg, &r);
  FILE* f = std::fopen(out.c_str(), "w");
  if (!f) return 1;
  std::fprintf(f, "%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
  std::fclose(f);
  while (GetFileAttributesA(out.c_str()) != INVALID_FILE_ATTRIBUTES) Sleep(100);
  PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
  WaitForSingleObject(t, 10000);
  return 0;
}
