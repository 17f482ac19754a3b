// Vendor libraries on Windows: loaded by the module list's rules
// (loader_path.h), entry points by GetProcAddress.
#include <windows.h>

#include "loader_path.h"
#include "platform/platform.h"

namespace platform {

Library LoadLibraryAt(const char* path, std::string* why) {
  HMODULE h = LoadVendorLibrary(path);
  if (!h && why) *why = "error " + std::to_string(GetLastError());
  return h;
}

void* FindOwnSymbol(Library library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void ReleaseLibrary(Library library) {
  if (library) FreeLibrary(static_cast<HMODULE>(library));
}

std::string LibraryFile(Library library) {
  char path[MAX_PATH] = {0};
  if (!library || !GetModuleFileNameA(static_cast<HMODULE>(library), path, MAX_PATH)) return std::string();
  return path;
}

}  // namespace platform
