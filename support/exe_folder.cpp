#include "exe_folder.h"

#include <windows.h>

#include "support/path_split.h"

static bool IsSystemLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != FALSE; }

std::string GetHostFilePath(const char* name) {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::string();
  path[n] = '\0';
  return FileBesideOf(path, name, IsSystemLeadByte);
}
