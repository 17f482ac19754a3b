#include "loader_path.h"

#include <cstring>
#include <string>
#include <vector>

#include "support/exe_folder.h"
#include "support/names.h"
#include "support/registry.h"

#ifndef LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100
#endif
#ifndef LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000
#endif

namespace {

bool IsSlash(char c) { return c == '\\' || c == '/'; }

bool SharesAllowed() {
  unsigned long allowed = 0;
  return ReadRegDword(kRootLocalMachine, MODULE_LIST_KEY, MODULE_UNC_VALUE, &allowed) && allowed != 0;
}

}  // namespace

bool HasDirectoryPart(const char* path) {
  return std::strpbrk(path, "\\/:") != nullptr;
}

bool IsSharePath(const char* path) { return IsSlash(path[0]) && IsSlash(path[1]); }

bool IsAbsolutePath(const char* path) {
  if (IsSharePath(path)) return true;
  return path[0] != '\0' && path[1] == ':' && IsSlash(path[2]);
}

const char* LoadRefusal(const char* path) {
  if (!path || !HasDirectoryPart(path)) return nullptr;
  if (!IsAbsolutePath(path)) return "a folder part that is not absolute resolves against the current folder";
  if (IsSharePath(path) && !SharesAllowed())
    return "a share or device path is loaded only where " MODULE_UNC_VALUE " allows it";
  return nullptr;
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

std::vector<std::string> ImportFolders(const char* entry, const std::string& file) {
  std::vector<std::string> folders;
  if (HasDirectoryPart(entry)) {
    const size_t at = file.find_last_of("\\/");
    if (at != std::string::npos) folders.push_back(file.substr(0, at));
  }
  // Each folder once: the library may sit in the application's folder.
  for (std::string& f : BareNameFolders())
    if (folders.empty() || lstrcmpiA(folders.front().c_str(), f.c_str()) != 0) folders.push_back(std::move(f));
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
  if (LoadRefusal(path)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // Its own folder first for what it imports, then the safe folders.
  HMODULE h = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (h || GetLastError() != ERROR_INVALID_PARAMETER) return h;
  // Systems without the search flags have no safe way to say it.
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
