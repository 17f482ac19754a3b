#include "loader_path.h"

#include <cstring>
#include <string>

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

HMODULE LoadVendorLibrary(const char* path) {
  if (!path || !*path) return nullptr;
  if (!HasDirectoryPart(path)) {
    HMODULE h = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (h || GetLastError() != ERROR_INVALID_PARAMETER) return h;
    // Systems without the search flags: try the same safe places by full path.
    std::string beside = GetHostFilePath((std::string("\\") + path).c_str());
    if (!beside.empty()) {
      h = LoadLibraryExA(beside.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
      if (h) return h;
    }
    char sys[MAX_PATH];
    UINT m = GetSystemDirectoryA(sys, MAX_PATH);
    if (m > 0 && m < MAX_PATH) {
      std::string full = std::string(sys) + "\\" + path;
      return LoadLibraryExA(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    return nullptr;
  }
  if (IsAbsolutePath(path))
    return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  return LoadLibraryA(path);
}
