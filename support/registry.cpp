#include "registry.h"

#include <windows.h>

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

std::string ReadRegString(unsigned rootIndex, const char* keyPath, const char* valueName) {
  std::string result;
  if (rootIndex > 9) return result;
  HKEY key;
  if (RegOpenKeyExA(kRoots[rootIndex], keyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return result;
  DWORD type = REG_NONE;
  DWORD size = 0;
  RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size);
  if (type == REG_SZ || type == REG_MULTI_SZ) {
    try {
      // A REG_SZ is read into twice its size, zeroed, so that the text ends
      // inside the buffer even when the stored data has no terminating NUL.
      std::vector<char> buf(type == REG_SZ ? size * 2 + 1 : size + 1, '\0');
      DWORD len = size;
      if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &len) ==
              ERROR_SUCCESS &&
          type == REG_SZ)
        result = buf.data();
    } catch (const std::bad_alloc&) {
      result.clear();
    }
  }
  RegCloseKey(key);
  return result;
}
