#include "registry.h"

#include <windows.h>

#include <cstdint>
#include <new>
#include <vector>

#ifndef HKEY_CURRENT_USER_LOCAL_SETTINGS
#define HKEY_CURRENT_USER_LOCAL_SETTINGS ((HKEY)(ULONG_PTR)((LONG)0x80000007))
#endif
#ifndef HKEY_PERFORMANCE_TEXT
#define HKEY_PERFORMANCE_TEXT ((HKEY)(ULONG_PTR)((LONG)0x80000050))
#endif
#ifndef HKEY_PERFORMANCE_NLSTEXT
#define HKEY_PERFORMANCE_NLSTEXT ((HKEY)(ULONG_PTR)((LONG)0x80000060))
#endif

static const HKEY kRoots[] = {
    HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE,
    HKEY_USERS, HKEY_PERFORMANCE_DATA, HKEY_CURRENT_CONFIG,
    HKEY_DYN_DATA, HKEY_CURRENT_USER_LOCAL_SETTINGS, HKEY_PERFORMANCE_TEXT,
    HKEY_PERFORMANCE_NLSTEXT,
};

namespace {

// Reads the value into a zeroed buffer of bufSize bytes, telling the
// platform it holds size bytes. True when the read succeeded and the value
// still has the type it had at the size query.
bool ReadValue(HKEY key, const char* valueName, DWORD type, DWORD size, size_t bufSize, std::vector<char>& buf) {
  buf.assign(bufSize, '\0');
  DWORD readType = REG_NONE;
  DWORD len = size;
  return RegQueryValueExA(key, valueName, nullptr, &readType, reinterpret_cast<BYTE*>(buf.data()), &len) ==
             ERROR_SUCCESS &&
         readType == type;
}

}  // namespace

unsigned long OtherRegistryView() { return sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY; }

std::string ReadRegString(unsigned rootIndex, const char* keyPath, const char* valueName, unsigned long view) {
  std::string result;
  if (rootIndex > 9) return result;
  HKEY key;
  if (RegOpenKeyExA(kRoots[rootIndex], keyPath, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return result;
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) type = REG_NONE;
  try {
    std::vector<char> buf;
    if (type == REG_SZ && size <= (SIZE_MAX - 1) / 2) {
      // Twice the reported size, zeroed: the text ends inside the buffer
      // even when the stored data has no terminating NUL.
      if (ReadValue(key, valueName, type, size, size_t(size) * 2 + 1, buf)) result = buf.data();
    }
  } catch (const std::bad_alloc&) {
    result.clear();
  }
  RegCloseKey(key);
  return result;
}

bool ReadRegDword(unsigned rootIndex, const char* keyPath, const char* valueName, unsigned long* value,
                  unsigned long view) {
  if (rootIndex > 9) return false;
  HKEY key;
  if (RegOpenKeyExA(kRoots[rootIndex], keyPath, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return false;
  DWORD type = REG_NONE;
  DWORD data = 0;
  DWORD size = sizeof data;
  bool ok = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) == ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof data;
  RegCloseKey(key);
  if (ok) *value = data;
  return ok;
}
