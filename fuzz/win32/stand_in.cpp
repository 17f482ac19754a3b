#include "stand_in.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "dispatch/skf_types.h"
#include "fuzz_check.h"
#include "support/log.h"
#include "support/names.h"

StandInWorld g_world;

namespace {

thread_local DWORD t_lastError = 0;
// A bare name that the search flags could not load: the loads that follow
// must look for it beside the executable or in the system folder. These are
// the full paths of it that fit MAX_PATH, in the order they may be tried.
std::string t_bareName;
std::vector<std::string> t_fallback;

HKEY const kModuleListKey = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x4B4B));
HANDLE const kHeap = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x4848));

// A module handle is the vendor's index plus this.
const uintptr_t kModuleBase = 0x10000;

std::string FileNameOf(const std::string& path) {
  // The vendor file names of this world hold no double-byte characters
  // that matter here: the last separator ends the folder.
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

StandInVendor* Loaded(HMODULE module, int* index = nullptr) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(module);
  FUZZ_CHECK(v >= kModuleBase && v < kModuleBase + g_world.vendors.size(), "a module handle never given out");
  StandInVendor& vendor = g_world.vendors[v - kModuleBase];
  FUZZ_CHECK(vendor.references > 0, "a module used after its last FreeLibrary");
  if (index) *index = static_cast<int>(v - kModuleBase);
  return &vendor;
}

template <int k>
ULONG WINAPI VendorEnumDev(BOOL, LPSTR names, ULONG* size) {
  StandInVendor& vendor = g_world.vendors[k];
  FUZZ_CHECK(vendor.references > 0, "vendor %d called after its last FreeLibrary", k);
  FUZZ_CHECK(size != nullptr, "no size word given to the vendor");
  VendorAnswer answer;
  if (!vendor.answers.empty()) answer = vendor.answers[vendor.next++ % vendor.answers.size()];
  else answer.result = SAR_FAIL;
  if (names) {
    const ULONG told = *size;
    const size_t n = answer.bytes.size() < told ? answer.bytes.size() : told;
    std::memcpy(names, answer.bytes.data(), n);
    // The whole told size must be there to write.
    if (told) names[told - 1] = names[told - 1];
    g_world.calls.push_back({k, told, std::string(names, told), answer});
  }
  *size = answer.reportedSize;
  return answer.result;
}

// Any other entry point: never called by the code under test.
intptr_t WINAPI NotCalled() {
  FUZZ_CHECK(false, "an entry point other than SKF_EnumDev was called");
  return 0;
}

const FARPROC kVendorEnumDev[] = {
    reinterpret_cast<FARPROC>(&VendorEnumDev<0>), reinterpret_cast<FARPROC>(&VendorEnumDev<1>),
    reinterpret_cast<FARPROC>(&VendorEnumDev<2>), reinterpret_cast<FARPROC>(&VendorEnumDev<3>)};

HMODULE Load(const std::string& path) {
  const int k = VendorOfFile(FileNameOf(path));
  if (path.size() >= MAX_PATH || k < 0 || g_world.vendors[k].missing) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  ++g_world.vendors[k].references;
  return reinterpret_cast<HMODULE>(kModuleBase + k);
}

void CopyOut(const std::string& s, LPSTR buffer, DWORD size) {
  const size_t n = s.size() < size ? s.size() : size - 1;
  std::memcpy(buffer, s.data(), n);
  buffer[n] = '\0';
}

}  // namespace

bool Cp936Lead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

std::string ExpectedExeFolder() {
  const std::string& p = g_world.exePath;
  size_t cut = std::string::npos;
  for (size_t i = 0; i < p.size(); ++i) {
    if (Cp936Lead(static_cast<unsigned char>(p[i])) && i + 1 < p.size()) {
      ++i;
    } else if (p[i] == '\\' || p[i] == '/') {
      cut = i;
    }
  }
  return cut == std::string::npos ? std::string() : p.substr(0, cut);
}

int VendorOfFile(const std::string& fileName) {
  if (g_world.vendors.empty()) return -1;
  unsigned sum = 0;
  for (unsigned char c : fileName) sum += c;
  return static_cast<int>(sum % g_world.vendors.size());
}

void ResetStandIn() {
  g_world = StandInWorld();
  t_bareName.clear();
  t_fallback.clear();
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

HMODULE LoadLibraryA(LPCSTR path) { return Load(path); }

HMODULE LoadLibraryExA(LPCSTR path, HANDLE, DWORD flags) {
  if (flags == LOAD_LIBRARY_SEARCH_DEFAULT_DIRS) {
    FUZZ_CHECK(std::strpbrk(path, "\\/:") == nullptr, "a path with a folder searched for: %s", path);
    t_bareName.clear();
    t_fallback.clear();
    if (!g_world.searchFlags) {
      t_bareName = path;
      // The executable's folder is known only for a path that fits, and the
      // system folder only when it fits; a full path that does not fit is
      // not tried.
      const std::string folder = ExpectedExeFolder();
      if (g_world.exePath.size() < MAX_PATH && !folder.empty()) t_fallback.push_back(folder + "\\" + t_bareName);
      if (!g_world.systemDir.empty() && g_world.systemDir.size() < MAX_PATH)
        t_fallback.push_back(g_world.systemDir + "\\" + t_bareName);
      for (size_t i = t_fallback.size(); i-- > 0;)
        if (t_fallback[i].size() >= MAX_PATH) t_fallback.erase(t_fallback.begin() + i);
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    return Load(path);
  }
  if (flags == (LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) {
    // Only an absolute path that is not a share is loaded with its own folder.
    FUZZ_CHECK(path[0] && path[1] == ':' && (path[2] == '\\' || path[2] == '/'), "not an absolute path: %s", path);
    t_bareName.clear();
    t_fallback.clear();
    if (!g_world.searchFlags) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    return Load(path);
  }
  FUZZ_CHECK(flags == LOAD_WITH_ALTERED_SEARCH_PATH, "load flags %x", flags);
  if (!t_fallback.empty()) {
    size_t k = 0;
    while (k < t_fallback.size() && t_fallback[k] != path) ++k;
    FUZZ_CHECK(k < t_fallback.size(), "%s looked for as %s, not beside the executable as %s",
               t_bareName.c_str(), path, t_fallback.front().c_str());
    t_fallback.erase(t_fallback.begin(), t_fallback.begin() + k + 1);
    HMODULE h = Load(path);
    if (h) t_fallback.clear();
    return h;
  }
  return Load(path);
}

BOOL FreeLibrary(HMODULE module) {
  --Loaded(module)->references;
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  int k = 0;
  StandInVendor* vendor = Loaded(module, &k);
  // Called for every entry point of every load: the length picks out the
  // two names that answer differently before any bytes are compared, and
  // the comparisons go by memcmp, which the fuzzer hooks less than strcmp.
  static const char kEnumDev[] = "SKF_EnumDev";
  static const char kDigestFinal[] = "SKF_DigestFinal";
  const size_t n = std::strlen(name);
  if (n == sizeof kEnumDev - 1 && std::memcmp(name, kEnumDev, n) == 0) return kVendorEnumDev[k];
  // A required name near the end of the resolve order.
  if (vendor->lacksName && n == sizeof kDigestFinal - 1 && std::memcmp(name, kDigestFinal, n) == 0)
    return nullptr;
  return reinterpret_cast<FARPROC>(&NotCalled);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  FUZZ_CHECK(module == nullptr && size > 0, "module file name of another module");
  const std::string& p = g_world.exePath;
  CopyOut(p, buffer, size);
  if (p.size() >= size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  return static_cast<DWORD>(p.size());
}

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
  const std::string& d = g_world.systemDir;
  if (d.size() >= size) return static_cast<UINT>(d.size() + 1);
  CopyOut(d, buffer, size);
  return static_cast<UINT>(d.size());
}

BOOL IsDBCSLeadByte(BYTE c) { return Cp936Lead(c); }

// Case folded as ASCII: the paths the code compares are ASCII here.
int lstrcmpiA(LPCSTR a, LPCSTR b) { return strcasecmp(a, b); }

LONG RegOpenKeyExA(HKEY root, LPCSTR path, DWORD, REGSAM, HKEY* key) {
  if (root != HKEY_LOCAL_MACHINE || std::strcmp(path, MODULE_LIST_KEY) != 0 || !g_world.regKey)
    return ERROR_FILE_NOT_FOUND;
  *key = kModuleListKey;
  return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  FUZZ_CHECK(key == kModuleListKey, "a key never opened");
  if (std::strcmp(name, MODULE_LIST_VALUE) != 0 || !g_world.regValue) return ERROR_FILE_NOT_FOUND;
  const DWORD stored = static_cast<DWORD>(g_world.regData.size());
  if (type) *type = g_world.regType;
  if (!data) {
    if (size) *size = stored;
    return ERROR_SUCCESS;
  }
  FUZZ_CHECK(size != nullptr, "data without a size");
  if (*size < stored) {
    *size = stored;
    return ERROR_MORE_DATA;
  }
  // The buffer must hold the size it was said to hold.
  if (*size) data[*size - 1] = data[*size - 1];
  std::memcpy(data, g_world.regData.data(), stored);
  *size = stored;
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  FUZZ_CHECK(key == kModuleListKey, "a key never opened closed");
  return ERROR_SUCCESS;
}

DWORD GetFileAttributesA(LPCSTR path) {
  const std::string inFolder = ExpectedExeFolder() + "\\" CONFIG_FOLDER "\\" CONFIG_FILE;
  return g_world.configInFolder && inFolder == path ? FILE_ATTRIBUTE_ARCHIVE : INVALID_FILE_ATTRIBUTES;
}

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR buffer, DWORD size,
                               LPCSTR file) {
  FUZZ_CHECK(std::strcmp(section, CONFIG_SECTION) == 0 && std::strcmp(key, CONFIG_KEY) == 0, "another key");
  FUZZ_CHECK(size > 0, "an empty buffer");
  g_world.profileFiles.push_back(file);
  // Every value reads as the world's value; the target checks the file.
  const std::string value = g_world.configValue.empty() ? std::string(fallback) : g_world.configValue;
  if (size) buffer[size - 1] = buffer[size - 1];
  CopyOut(value, buffer, size);
  return static_cast<DWORD>(std::strlen(buffer));
}

HANDLE GetProcessHeap() { return kHeap; }

LPVOID HeapAlloc(HANDLE heap, DWORD, size_t bytes) {
  FUZZ_CHECK(heap == kHeap, "another heap");
  return std::malloc(bytes);
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID block) {
  FUZZ_CHECK(heap == kHeap, "another heap");
  std::free(block);
  return TRUE;
}

void AcquireSRWLockExclusive(SRWLOCK*) {}
void ReleaseSRWLockExclusive(SRWLOCK*) {}
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
  return __sync_val_compare_and_swap(target, comparand, exchange);
}
LONG InterlockedExchange(volatile LONG* target, LONG value) { return __sync_lock_test_and_set(target, value); }
LONG InterlockedIncrement(volatile LONG* target) { return __sync_add_and_fetch(target, 1); }
void Sleep(DWORD) {}
// The wait's cancel event: made, duplicated and closed, never set here.
HANDLE CreateEventA(void*, BOOL, BOOL, LPCSTR) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x4545)); }
HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(-1)); }
DWORD GetCurrentProcessId() { return 4242; }
BOOL DuplicateHandle(HANDLE, HANDLE source, HANDLE, HANDLE* target, DWORD, BOOL, DWORD) {
  *target = source;
  return TRUE;
}
DWORD WaitForSingleObject(HANDLE, DWORD) { return WAIT_TIMEOUT; }
BOOL CloseHandle(HANDLE) { return TRUE; }
BOOL SetEvent(HANDLE) { return TRUE; }
BOOL PeekMessageA(MSG*, HWND, UINT, UINT, UINT) { return FALSE; }
BOOL TranslateMessage(const MSG*) { return FALSE; }
LPARAM DispatchMessageA(const MSG*) { return 0; }

// The log: each line formatted, so that every text it names must end.
static void Record(const char* format, va_list args) {
  char line[4096];
  std::vsnprintf(line, sizeof line, format, args);
  g_world.log.push_back(line);
}
void WriteLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Record(format, args);
  va_end(args);
}
void WriteLogLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Record(format, args);
  va_end(args);
}
void HoldLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Record(format, args);
  va_end(args);
}
void FlushLogHold() {}
void WriteLogTime() {}
void WriteLogHex(const void*, unsigned long) {}
