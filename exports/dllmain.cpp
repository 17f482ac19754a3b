#include <windows.h>

#include "dispatch/skfapi.h"

// Saves the library's own module handle; loads, frees and starts nothing.
extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD, LPVOID) {
  g_hInstance = hinstDLL;
  return TRUE;
}
