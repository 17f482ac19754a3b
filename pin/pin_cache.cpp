#include "pin_cache.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <string>

#include "support/registry.h"
#include "run_value.h"

namespace {

// Holds the cache lock for the length of one operation. An abandoned lock
// (its owner ended while holding it) is ours as well: the section content
// stays consistent because every writer zeroes before it copies.
class CacheLock {
 public:
  CacheLock() {
    mutex_ = CreateMutexA(nullptr, FALSE, KORVAN_PIN_LOCK);
    if (!mutex_) return;
    DWORD w = WaitForSingleObject(mutex_, KORVAN_PIN_LOCK_WAIT_MS);
    held_ = w == WAIT_OBJECT_0 || w == WAIT_ABANDONED;
  }
  ~CacheLock() {
    if (held_) ReleaseMutex(mutex_);
    if (mutex_) CloseHandle(mutex_);
  }
  CacheLock(const CacheLock&) = delete;
  CacheLock& operator=(const CacheLock&) = delete;
  bool held() const { return held_; }

 private:
  HANDLE mutex_ = nullptr;
  bool held_ = false;
};

// A mapped view of the section; missing() when the section does not exist.
class CacheView {
 public:
  CacheView() {
    section_ = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, KORVAN_PIN_SECTION);
    if (section_) view_ = static_cast<char*>(MapViewOfFile(section_, FILE_MAP_WRITE, 0, 0, 0));
  }
  ~CacheView() {
    if (view_) UnmapViewOfFile(view_);
    if (section_) CloseHandle(section_);
  }
  CacheView(const CacheView&) = delete;
  CacheView& operator=(const CacheView&) = delete;
  bool missing() const { return section_ == nullptr; }
  char* view() const { return view_; }

 private:
  HANDLE section_ = nullptr;
  char* view_ = nullptr;
};

void StartCompanion() {
  // The Run key has a view per architecture on a 64-bit Windows, and one
  // companion serves both: registered in either view, it is found.
  std::string run = ReadRegString(kRootLocalMachine, KORVAN_RUN_KEY, KORVAN_RUN_VALUE);
  if (run.empty()) run = ReadRegString(kRootLocalMachine, KORVAN_RUN_KEY, KORVAN_RUN_VALUE, OtherRegistryView());
  // Quoted or not; a path that does not fit the 260-byte buffer is refused, not cut.
  std::string value = CompanionPathFromRunValue(run);
  if (value.empty()) return;
  char path[MAX_PATH] = {0};
  std::memcpy(path, value.c_str(), value.size() + 1);
  RunProgram(path, "");
}

}  // namespace

int ReadPinCache(char* pin) {
  bool missing;
  {
    CacheLock lock;
    if (!lock.held()) return -1;
    CacheView cache;
    missing = cache.missing();
    if (!missing) {
      char* v = cache.view();
      if (!v) return -1;
      // Content without a zero byte in its 64 bytes is outside the layout:
      // treated as empty, so no more than 63 characters are ever handed on.
      if (v[0] == '\0' || !std::memchr(v, '\0', KORVAN_PIN_SECTION_SIZE)) return -1;
      std::memcpy(pin, v, KORVAN_PIN_SECTION_SIZE);
      return 0;
    }
  }
  // Started outside the lock: the companion takes no part in it.
  if (missing) StartCompanion();
  return -1;
}

int WritePinCache(const char* pin) {
  if (!pin) return -1;
  size_t len = strnlen(pin, KORVAN_PIN_SECTION_SIZE);
  if (len >= KORVAN_PIN_SECTION_SIZE) return -1;
  CacheLock lock;
  if (!lock.held()) return -1;
  CacheView cache;
  if (!cache.view()) return -1;
  std::memset(cache.view(), 0, KORVAN_PIN_SECTION_SIZE);
  std::memcpy(cache.view(), pin, len + 1);
  return 0;
}

int ClearPinCache() {
  CacheLock lock;
  if (!lock.held()) return -1;
  CacheView cache;
  if (!cache.view()) return -1;
  SecureZeroMemory(cache.view(), KORVAN_PIN_SECTION_SIZE);
  return 0;
}

int RunProgram(const char* path, const char* parameters) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return -1;
  FindClose(search);

  SHELLEXECUTEINFOA info;
  std::memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = nullptr;
  info.lpVerb = "open";
  info.lpFile = path;
  info.lpParameters = parameters;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  info.hInstApp = nullptr;
  ShellExecuteExA(&info);
  if (info.hProcess) CloseHandle(info.hProcess);
  return 0;
}
