// The log file on Windows: "C:\\SKF_Korvan.log", or SKF_Korvan.log in the
// folder that KorvanLogPath names; the settings from the registry; the
// clock and the last error. What the entries ask of the system
// (support/log_sink.h).
#include <windows.h>
#include <sddl.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string>

#include "support/lock.h"
#include "support/log.h"
#include "support/log_level.h"
#include "support/log_path.h"
#include "support/log_sink.h"
#include "support/log_texts.h"
#include "support/registry.h"

namespace {

// The entries of all threads and processes take turns at the file: the
// threads of this process by LogWriters(), the processes by opening the file
// without write sharing (readers may share it, and a user may delete or
// rename it at any time). A writer that finds the file held retries for
// at most kHeldWaitMs and then drops its entry, so a writer that hangs with
// the file open elsewhere never stalls this process for long; after such a
// drop each entry waits at most kAfterDropWaitMs, which is still far longer
// than another writer's entry takes on a busy machine, until one gets through
// again. A writer that crashes holds nothing: the system closes its handle.
const DWORD kHeldWaitMs = 1000;
const DWORD kAfterDropWaitMs = 100;
bool g_heldTooLong = false;  // guarded by LogWriters()

// The settings, read from the registry at the first entry and again by the
// first entry a second after the last reading, so that a change reaches
// running programs without a registry read per entry. Guarded by LogWriters();
// the level and the time of the reading are also published for the entries
// that need nothing else while the reading is fresh.
struct Settings {
  bool dumps;
  unsigned long long capBytes;
  LogLevel level;
  LogPaths paths;
  WCHAR logWide[sizeof(LogPaths::log)];  // the path as the system takes it, converted once
  WCHAR rotatedWide[sizeof(LogPaths::rotated)];
  char finalPath[sizeof(LogPaths::log) + 4];  // the log's path as the file system gives it back
  char refusedPath[MAX_PATH];                 // a refused KorvanLogPath, to be said once
  bool refusalToWrite;
};
const DWORD kSettingsMaxAgeMs = 1000;
Settings g_settings;
std::atomic<bool> g_settingsRead(false);
std::atomic<DWORD> g_settingsReadAt(0);
std::atomic<int> g_level(kLogEverything);

void ForgetTheFile();

bool ReadSettingValue(const char* name, unsigned long* value) {
  return ReadRegDword(kRootLocalMachine, MODULE_LIST_KEY, name, value) ||
         ReadRegDword(kRootLocalMachine, MODULE_LIST_KEY, name, value, OtherRegistryView());
}

DWORD ReadSetting(const char* name, DWORD fallback) {
  unsigned long value = 0;
  return ReadSettingValue(name, &value) ? value : fallback;
}

}  // namespace

LogSettingValues ReadLogSettings() {
  LogSettingValues v;
  v.dumps = ReadSetting(LOG_DUMPS_VALUE, 0) == 1;
  const DWORD kb = ReadSetting(LOG_MAX_KB_VALUE, 0);
  v.capKb = kb ? kb : KORVAN_LOG_DEFAULT_MAX_KB;
  unsigned long level = 0;
  const bool hasLevel = ReadSettingValue(LOG_LEVEL_VALUE, &level);
  v.level = LogLevelFromSetting(hasLevel, level);
  v.folder = ReadRegString(kRootLocalMachine, MODULE_LIST_KEY, LOG_PATH_VALUE);
  if (v.folder.empty()) v.folder = ReadRegString(kRootLocalMachine, MODULE_LIST_KEY, LOG_PATH_VALUE, OtherRegistryView());
  v.paths = LogPathsFor(v.folder.c_str());
  return v;
}

namespace {

void ReadSettings(Settings& s) {
  const LogSettingValues v = ReadLogSettings();
  s.dumps = v.dumps;
  s.capBytes = static_cast<unsigned long long>(v.capKb) * 1024;
  s.level = v.level;
  const std::string& folder = v.folder;
  const LogPaths& paths = v.paths;
  const bool refusedBefore = s.refusedPath[0] != 0;
  const bool sameRefusal = refusedBefore && folder == s.refusedPath;
  if (std::strcmp(paths.log, s.paths.log) != 0) ForgetTheFile();
  s.paths = paths;
  if (!paths.refused) {
    s.refusedPath[0] = 0;
  } else if (!sameRefusal) {
    lstrcpynA(s.refusedPath, folder.c_str(), sizeof s.refusedPath);
    s.refusalToWrite = true;
  }
  MultiByteToWideChar(CP_ACP, 0, paths.log, -1, s.logWide, sizeof s.logWide / sizeof s.logWide[0]);
  MultiByteToWideChar(CP_ACP, 0, paths.rotated, -1, s.rotatedWide, sizeof s.rotatedWide / sizeof s.rotatedWide[0]);
  lstrcpyA(s.finalPath, "\\\\?\\");
  lstrcatA(s.finalPath, paths.log);
}

// Under LogWriters(); may change the thread's last error.
const Settings& CurrentSettings() {
  const DWORD now = GetTickCount();
  if (!g_settingsRead.load(std::memory_order_relaxed) ||
      now - g_settingsReadAt.load(std::memory_order_relaxed) >= kSettingsMaxAgeMs) {
    ReadSettings(g_settings);
    g_level.store(g_settings.level, std::memory_order_relaxed);
    g_settingsReadAt.store(now, std::memory_order_relaxed);
    g_settingsRead.store(true, std::memory_order_release);
  }
  return g_settings;
}

// The level, from the registry at most once a second; keeps the caller's
// last error.
LogLevel CurrentLevel() {
  if (g_settingsRead.load(std::memory_order_acquire) &&
      GetTickCount() - g_settingsReadAt.load(std::memory_order_relaxed) < kSettingsMaxAgeMs)
    return static_cast<LogLevel>(g_level.load(std::memory_order_relaxed));
  const DWORD lastError = GetLastError();
  LogWriters().Acquire();
  const LogLevel level = CurrentSettings().level;
  LogWriters().Release();
  SetLastError(lastError);
  return level;
}

const DWORD kLogAccess = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES;
const DWORD kLogShare = FILE_SHARE_READ | FILE_SHARE_DELETE;
const DWORD kLogFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

// With dumps on, a new log may hold the messages being signed: it is made
// for Administrators, SYSTEM and the interactive user only, not with the
// rights it would inherit from its folder: full control for the first two;
// reading, appending and deleting (for the rotation) for the interactive
// user. Made once; null when it cannot be made, and the log is then
// created as without dumps.
const char kDumpsDacl[] = "D:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x13008d;;;IU)";
SECURITY_ATTRIBUTES* DumpsSecurity() {
  static SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, FALSE};
  static bool made = false;
  if (!made) {
    made = true;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kDumpsDacl, SDDL_REVISION_1,
                                                              &sa.lpSecurityDescriptor, nullptr))
      sa.lpSecurityDescriptor = nullptr;
  }
  return sa.lpSecurityDescriptor ? &sa : nullptr;
}

// Opens the name itself, not what a link of that name points to: an existing
// name as it is, a missing one by creating it only where nothing at all has
// the name (a dangling link keeps it from being made). Gives up after a few
// rounds of a name that neither opens nor can be made.
HANDLE OpenLogName(const Settings& s) {
  for (int round = 0; round < 4; ++round) {
    HANDLE h = CreateFileW(s.logWide, kLogAccess, kLogShare, nullptr, OPEN_EXISTING, kLogFlags, nullptr);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND) return h;
    h = CreateFileW(s.logWide, kLogAccess, kLogShare, s.dumps ? DumpsSecurity() : nullptr, CREATE_NEW, kLogFlags,
                    nullptr);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return h;
  }
  return INVALID_HANDLE_VALUE;
}

// The last file found to be the log itself, as this writer's entry left it.
// Guarded by LogWriters().
struct CheckedFile {
  bool known;
  unsigned long long size;
  LONGLONG writeFrom, writeTo;
};
CheckedFile g_checked = {false, 0, 0, 0};

// A full log that could not be rotated: entries stop until a rotation,
// tried again at most once every kRotationRetryMs, succeeds. Each process
// says so once in the log. Guarded by LogWriters().
struct FullLog {
  bool stopped;
  bool said;
  DWORD triedAt;
};
const DWORD kRotationRetryMs = 1000;
FullLog g_full = {false, false, 0};

void ForgetTheFile() {
  g_checked.known = false;
  g_full = FullLog{false, false, 0};
}

// The system clock, as file times count.
LONGLONG SystemTimeNow() {
  FILETIME t;
  GetSystemTimeAsFileTime(&t);
  return static_cast<LONGLONG>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

// Whether the opened file is a plain file of one name, that name the log's:
// not a directory, not a link (a symbolic link or junction opened as itself
// carries the reparse-point attribute), no second hard link, and its final
// path the log's, for a link that was followed all the same (Wine follows
// its unix symbolic links). The final path costs about half an entry, so it
// is skipped for the file that this writer's last entry left as it was:
// the size that entry left, and a last write within the time that entry's
// write took. Another writer's entry changes both; a file that a link now
// reaches instead (a file system may even give the deleted log's number to
// it) has both only if it was written at that very moment, to that very
// size, by someone who may write it anyway. Two cheap queries answer the
// rest; GetFileInformationByHandle, which would answer all at once, also
// asks for the volume, which under Wine costs more than a hundred writes.
// Gives the file's size.
bool IsTheLogItself(HANDLE h, const Settings& s, unsigned long long* size) {
  FILE_STANDARD_INFO standard;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) || standard.Directory ||
      standard.NumberOfLinks != 1 || standard.EndOfFile.QuadPart < 0 ||
      !GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
      (basic.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return false;
  *size = static_cast<unsigned long long>(standard.EndOfFile.QuadPart);
  const LONGLONG written = basic.LastWriteTime.QuadPart;
  if (g_checked.known && *size == g_checked.size && written >= g_checked.writeFrom && written <= g_checked.writeTo)
    return true;
  g_checked.known = false;
  char path[sizeof s.finalPath + 8];
  const DWORD n = GetFinalPathNameByHandleA(h, path, sizeof path, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  return n > 0 && n < sizeof path && lstrcmpiA(path, s.finalPath) == 0;
}

// After an entry went into the file that IsTheLogItself passed, with the
// clock read before and after its write. A file system may stamp a write
// with a clock a tick behind (kClockTick, 100 ns units).
const LONGLONG kClockTick = 200000;
void RememberTheLog(unsigned long long size, LONGLONG before, LONGLONG after) {
  g_checked = {true, size, before - kClockTick, after};
}

// Under LogWriters(): the log opened for one entry, with its size, or
// INVALID_HANDLE_VALUE.
HANDLE OpenForOneEntry(const Settings& s, unsigned long long* size) {
  const DWORD start = GetTickCount();
  const DWORD bound = g_heldTooLong ? kAfterDropWaitMs : kHeldWaitMs;
  for (unsigned attempt = 0;; ++attempt) {
    HANDLE h = OpenLogName(s);
    if (h != INVALID_HANDLE_VALUE) {
      g_heldTooLong = false;
      if (IsTheLogItself(h, s, size)) return h;
      CloseHandle(h);
      return INVALID_HANDLE_VALUE;
    }
    if (GetLastError() != ERROR_SHARING_VIOLATION) return INVALID_HANDLE_VALUE;
    if (GetTickCount() - start >= bound) {
      g_heldTooLong = true;
      return INVALID_HANDLE_VALUE;
    }
    // Another process writes an entry: that takes microseconds.
    Sleep(attempt < 8 ? 0 : 1);
  }
}

// Renames the open log to the rotated name, replacing the one before: the
// file itself, through its handle, whatever holds the log's name by now. A
// directory or a file that may not be replaced at the rotated name, or a
// reader that does not share deletion, makes it fail. Gives the error.
bool RotateOpenLog(HANDLE h, const Settings& s, DWORD* error) {
  HANDLE del = ReOpenFile(h, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (del == INVALID_HANDLE_VALUE) return *error = GetLastError(), false;
  const size_t nameBytes = lstrlenW(s.rotatedWide) * sizeof(WCHAR);
  union {
    FILE_RENAME_INFO info;
    char bytes[sizeof(FILE_RENAME_INFO) + sizeof s.rotatedWide];
  } rename;
  std::memset(&rename, 0, sizeof rename);
  rename.info.ReplaceIfExists = TRUE;
  rename.info.FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(rename.info.FileName, s.rotatedWide, nameBytes);
  const bool ok = SetFileInformationByHandle(del, FileRenameInfo, &rename, sizeof rename) != FALSE;
  if (!ok) *error = GetLastError();
  CloseHandle(del);
  return ok;
}

void WriteBytes(HANDLE h, const char* data, size_t len) {
  DWORD written = 0;
  WriteFile(h, data, static_cast<DWORD>(len), &written, nullptr);
}

// A line of the log writer's own, with its timestamp line, straight into
// the open log: it takes no line this thread holds and passes no level.
template <typename... Args>
void WriteSelfLine(HANDLE h, const char* format, Args... args) {
  char line[2 * MAX_PATH + 256];
  const size_t n = FormatSelfLine(line, sizeof line, format, args...);
  if (n) WriteBytes(h, line, n);
}

// Under LogWriters(): an entry into the log, with what the cap asks for. An
// entry that brings the log to its cap is the last of that file: the file
// becomes the rotated log (the one before is replaced) and the next entry
// starts a new log. The file is still held, so no other writer's entry
// comes between; writers waiting for it open the new log. When the
// rotation fails the log stops at the cap, with one line that says so,
// until a later try succeeds.
}  // namespace

void SinkLogEntry(const char* data, size_t len) {
  const Settings& s = CurrentSettings();
  if (g_full.stopped && GetTickCount() - g_full.triedAt < kRotationRetryMs) return;
  unsigned long long size = 0;
  HANDLE h = OpenForOneEntry(s, &size);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD error = 0;
  if (size >= s.capBytes) {
    // Full from before: a rotation failed, here or in another process, or
    // the cap was lowered.
    g_full.triedAt = GetTickCount();
    const bool rotated = RotateOpenLog(h, s, &error);
    if (!rotated) {
      g_full.stopped = true;
      if (!g_full.said) WriteSelfLine(h, LOG_FULL_LINE, static_cast<unsigned long>(s.capBytes / 1024), s.paths.rotated, error);
      g_full.said = true;
      CloseHandle(h);
      return;
    }
    CloseHandle(h);
    g_full = FullLog{false, false, 0};
    g_checked.known = false;
    h = OpenForOneEntry(s, &size);
    if (h == INVALID_HANDLE_VALUE) return;
  }
  g_full.stopped = false;
  if (s.refusalToWrite) {
    g_settings.refusalToWrite = false;
    WriteSelfLine(h, LOG_PATH_REFUSED_LINE, s.refusedPath, s.paths.log);
  }
  DWORD written = 0;
  const LONGLONG before = SystemTimeNow();
  const bool ok = WriteFile(h, data, static_cast<DWORD>(len), &written, nullptr) != FALSE;
  if (ok && size + written >= s.capBytes) {
    g_checked.known = false;
    g_full.triedAt = GetTickCount();
    if (RotateOpenLog(h, s, &error)) {
      g_full.said = false;
    } else {
      g_full.stopped = true;
      if (!g_full.said) WriteSelfLine(h, LOG_FULL_LINE, static_cast<unsigned long>(s.capBytes / 1024), s.paths.rotated, error);
      g_full.said = true;
    }
  } else if (ok) {
    RememberTheLog(size + written, before, SystemTimeNow());
  } else {
    g_checked.known = false;
  }
  CloseHandle(h);
}

LogLevel SinkLogLevel() { return CurrentLevel(); }

LogLevel SinkLastLogLevel() { return static_cast<LogLevel>(g_level.load(std::memory_order_relaxed)); }

bool SinkLogDumps() { return CurrentSettings().dumps; }

void SinkForgetSettings() { g_settingsRead.store(false, std::memory_order_release); }

unsigned long SinkSaveError() { return GetLastError(); }

void SinkRestoreError(unsigned long saved) { SetLastError(static_cast<DWORD>(saved)); }

// The system clock as _ftime64 reads it, without the time zone query
// that _ftime64 makes each time.
void SinkClockNow(long long* seconds, int* millisecond) {
  FILETIME t;
  GetSystemTimeAsFileTime(&t);
  const ULONGLONG ms = ((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000;
  const ULONGLONG kUnixEpochMs = 11644473600000ULL;
  const ULONGLONG sinceEpoch = ms > kUnixEpochMs ? ms - kUnixEpochMs : 0;
  *seconds = static_cast<long long>(sinceEpoch / 1000);
  *millisecond = static_cast<int>(sinceEpoch % 1000);
}

bool SinkLocalTime(long long seconds, int* hour, int* minute, int* second) {
  __time64_t t = seconds;
  struct tm* lt = _localtime64(&t);
  if (!lt) return false;
  *hour = lt->tm_hour;
  *minute = lt->tm_min;
  *second = lt->tm_sec;
  return true;
}

bool SinkLinesEndWithCr() { return true; }
