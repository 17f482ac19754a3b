// The folder of the running executable, for the DLL (which looks for files
// beside its host program), the tools, the benchmarks and the tests (which
// load what was built beside them).
#pragma once

#include <windows.h>

#include <string>

// The executable's folder without a trailing backslash; empty when its path
// does not fit MAX_PATH. The path is walked character by character, so a
// trail byte of a double-byte character is never taken for a backslash.
inline std::string ExeFolder() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::string();
  path[n] = '\0';
  const char* cut = nullptr;
  for (const char* p = path; *p; p = CharNextA(p))
    if (*p == '\\') cut = p;
  return cut ? std::string(path, cut - path) : std::string();
}
