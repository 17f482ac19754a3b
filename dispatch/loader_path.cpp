#include "loader_path.h"

#include <cstring>
#include <string>
#include <vector>

#include "support/exe_folder.h"

#ifndef LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000
#endif

bool HasDirectoryPart(const char* path) {
  return std::strpbrk(path, "\\/:") != nullptr;
}

bool IsAbsolutePath(const char* path) {
  if ((path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/'))
    return true;  // UNC
  return path[0] != '\0' && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

std::vector<std::string> BareNameFolders() {
  std::vector<std::string> folders;
  std::string exe = ExeFolder();
  if (!exe.empty()) folders.push_back(exe);
  char sys[MAX_PATH];
  UINT m = GetSystemDirectoryA(sys, MAX_PATH);
  if (m > 0 && m < MAX_PATH) folders.emplace_back(sys, m);
  return folders;
}

HMODULE LoadVendorLibrary(const char* path) {
  if (!path || !*path) return nullptr;
  if (!HasDirectoryPart(path)) {
    HMODULE h = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (h || GetLastError() != ERROR_INVALID_PARAMETER) return h;
    // Systems without the search flags: try the same safe places by full path.
    for (const std::string& folder : BareNameFolders()) {
      std::string full = folder + "\\" + path;
      if (full.size() >= MAX_PATH) continue;
      h = LoadLibraryExA(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
      if (h) return h;
    }
    return nullptr;
  }
  if (IsAbsolutePath(path))
    return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  return LoadLibraryA(path);
}
