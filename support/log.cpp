#include "log.h"

#include <windows.h>
#include <sys/timeb.h>

#include "log_format.h"
#include "registry.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "support/log_texts.h"

namespace {

// The bytes of one entry, with each LF written as CR LF, as the text-mode
// stream of earlier versions wrote them. Entries longer than the inline
// buffer grow on the process heap; an entry that cannot grow is dropped.
// A message line that waits for this thread's next entry (HoldLog), as the
// bytes an entry writes; the next entry starts with it.
struct HeldLine {
  char text[1024];
  size_t len;
};
thread_local HeldLine t_held = {{0}, 0};

class Entry {
 public:
  // The entry takes along the line this thread holds, if any.
  Entry() {
    if (t_held.len == 0) return;
    std::memcpy(data_, t_held.text, t_held.len);
    len_ = t_held.len;
    t_held.len = 0;
  }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  ~Entry() {
    if (data_ != inline_) HeapFree(GetProcessHeap(), 0, data_);
  }

  void Append(const char* text, size_t n) {
    for (size_t i = 0; i < n && !failed_; ++i) {
      if (text[i] == '\n') Put('\r');
      Put(text[i]);
    }
  }

  // The format expanded with its arguments, control characters of their
  // text escaped; the entry is dropped when the format cannot be expanded.
  void AppendFormat(const char* format, va_list args) {
    struct Sink : LogTextSink {
      explicit Sink(Entry& e) : entry(e) {}
      void Put(const char* text, size_t n) override { entry.Append(text, n); }
      Entry& entry;
    } sink(*this);
    if (!ExpandLogFormat(sink, format, args)) failed_ = true;
  }

  void AppendTime(long long seconds, int millisecond) {
    LogClock c = ReadLogClock(seconds, millisecond);
    char line[64];
    int n = std::snprintf(line, sizeof line, LOG_TIMESTAMP "%02d:%02d:%02d-%02d]\n\n", c.hour, c.minute, c.second,
                          c.millisecond);
    if (n > 0 && static_cast<size_t>(n) < sizeof line) Append(line, n);
  }

  void AppendNow() {
    struct __timeb64 now;
    _ftime64(&now);
    AppendTime(now.time, now.millitm);
  }

  bool Reserve(size_t more) {
    if (failed_) return false;
    if (more <= cap_ - len_) return true;
    if (more > static_cast<size_t>(-1) / 2 - len_) return failed_ = true, false;
    size_t cap = cap_ * 2 > len_ + more ? cap_ * 2 : len_ + more;
    char* grown = data_ == inline_ ? static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, cap))
                                   : static_cast<char*>(HeapReAlloc(GetProcessHeap(), 0, data_, cap));
    if (!grown) return failed_ = true, false;
    if (data_ == inline_) std::memcpy(grown, inline_, len_);
    data_ = grown;
    cap_ = cap;
    return true;
  }

  // Writes the entry, unless something failed while it was made.
  void Write() const;

  // Keeps the entry for this thread's next one; false when it does not fit.
  bool Hold() {
    if (failed_ || len_ > sizeof t_held.text) return false;
    std::memcpy(t_held.text, data_, len_);
    t_held.len = len_;
    return true;
  }

 private:
  void Put(char c) {
    if (len_ == cap_ && !Reserve(1)) return;
    data_[len_++] = c;
  }

  char inline_[1024];
  char* data_ = inline_;
  size_t len_ = 0;
  size_t cap_ = sizeof inline_;
  bool failed_ = false;
};

// The entries of all threads and processes take turns at the file: the
// threads of this process by this lock, the processes by opening the file
// without write sharing (readers may share it, and a user may delete or
// rename it at any time). A writer that finds the file held retries for
// at most kHeldWaitMs and then drops its entry, so a writer that hangs with
// the file open elsewhere never stalls this process for long; after such a
// drop each entry waits at most kAfterDropWaitMs, which is still far longer
// than another writer's entry takes on a busy machine, until one gets through
// again. A writer that crashes holds nothing: the system closes its handle.
SRWLOCK g_writers = SRWLOCK_INIT;
const DWORD kHeldWaitMs = 1000;
const DWORD kAfterDropWaitMs = 100;
bool g_heldTooLong = false;  // guarded by g_writers

// The settings, read from the registry at the first entry and again by the
// first entry a second after the last reading, so that a change reaches
// running programs without a registry read per entry. Guarded by g_writers.
struct Settings {
  bool dumps;
  unsigned long long capBytes;
};
const DWORD kSettingsMaxAgeMs = 1000;
Settings g_settings;
DWORD g_settingsReadAt;
bool g_settingsRead = false;

DWORD ReadSetting(const char* name, DWORD fallback) {
  unsigned long value = 0;
  if (ReadRegDword(kRootLocalMachine, MODULE_LIST_KEY, name, &value) ||
      ReadRegDword(kRootLocalMachine, MODULE_LIST_KEY, name, &value, OtherRegistryView()))
    return value;
  return fallback;
}

// Under g_writers; may change the thread's last error.
const Settings& CurrentSettings() {
  const DWORD now = GetTickCount();
  if (!g_settingsRead || now - g_settingsReadAt >= kSettingsMaxAgeMs) {
    g_settings.dumps = ReadSetting(LOG_DUMPS_VALUE, 0) == 1;
    const DWORD kb = ReadSetting(LOG_MAX_KB_VALUE, 0);
    g_settings.capBytes = static_cast<unsigned long long>(kb ? kb : KORVAN_LOG_DEFAULT_MAX_KB) * 1024;
    g_settingsReadAt = now;
    g_settingsRead = true;
  }
  return g_settings;
}

const DWORD kLogAccess = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES;
const DWORD kLogShare = FILE_SHARE_READ | FILE_SHARE_DELETE;
const DWORD kLogFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

// Opens the name itself, not what a link of that name points to: an existing
// name as it is, a missing one by creating it only where nothing at all has
// the name (a dangling link keeps it from being made). Gives up after a few
// rounds of a name that neither opens nor can be made.
HANDLE OpenLogName() {
  for (int round = 0; round < 4; ++round) {
    HANDLE h = CreateFileA(KORVAN_LOG_PATH, kLogAccess, kLogShare, nullptr, OPEN_EXISTING, kLogFlags, nullptr);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND) return h;
    h = CreateFileA(KORVAN_LOG_PATH, kLogAccess, kLogShare, nullptr, CREATE_NEW, kLogFlags, nullptr);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return h;
  }
  return INVALID_HANDLE_VALUE;
}

// The file's number on its volume, from the file system (NTFS's file index,
// the inode under Wine): cheap, unlike the final path.
typedef LONG(WINAPI* QueryInformationFileFn)(HANDLE, void* ioStatus, void* info, ULONG length, int infoClass);
bool FileNumber(HANDLE h, LONGLONG* number) {
  static QueryInformationFileFn query = reinterpret_cast<QueryInformationFileFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationFile")));
  const int kFileInternalInformation = 6;
  struct {
    ULONG_PTR status;
    ULONG_PTR information;
  } io = {0, 0};
  return query && query(h, &io, number, sizeof *number, kFileInternalInformation) >= 0;
}

// The last file found to be C:\SKF_Korvan.log itself, as this writer left
// it: its number and its last write time after the entry. A file number
// alone is no proof, since a file system may give a deleted file's number
// to a new one. Guarded by g_writers.
struct CheckedFile {
  bool known;
  LONGLONG number;
  LONGLONG lastWrite;
};
CheckedFile g_checked = {false, 0, 0};

LONGLONG LastWriteTime(HANDLE h) {
  FILE_BASIC_INFO basic;
  return GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ? basic.LastWriteTime.QuadPart : -1;
}

// Whether the opened file is a plain file of one name, that name the log's:
// not a directory, not a link (a symbolic link or junction opened as itself
// carries the reparse-point attribute), no second hard link, and its final
// path the log's, for a link that was followed all the same (Wine follows
// its unix symbolic links). The final path costs about half an entry, so it
// is skipped for the file that this writer's last entry left unchanged.
// Gives the file's size.
bool IsTheLogItself(HANDLE h, unsigned long long* size) {
  FILE_ATTRIBUTE_TAG_INFO tag;
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) ||
      (tag.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
      !GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) || standard.Directory ||
      standard.NumberOfLinks != 1 || standard.EndOfFile.QuadPart < 0)
    return false;
  *size = static_cast<unsigned long long>(standard.EndOfFile.QuadPart);
  LONGLONG number = 0;
  if (g_checked.known && FileNumber(h, &number) && number == g_checked.number &&
      LastWriteTime(h) == g_checked.lastWrite)
    return true;
  g_checked.known = false;
  char path[MAX_PATH + 8];
  const DWORD n = GetFinalPathNameByHandleA(h, path, sizeof path, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  return n > 0 && n < sizeof path && lstrcmpiA(path, "\\\\?\\" KORVAN_LOG_PATH) == 0;
}

// After an entry went into the file that IsTheLogItself passed.
void RememberTheLog(HANDLE h) {
  g_checked.known = FileNumber(h, &g_checked.number) && (g_checked.lastWrite = LastWriteTime(h)) != -1;
}

// Under g_writers: the log opened for one entry, with its size, or
// INVALID_HANDLE_VALUE.
HANDLE OpenForOneEntry(unsigned long long* size) {
  const DWORD start = GetTickCount();
  const DWORD bound = g_heldTooLong ? kAfterDropWaitMs : kHeldWaitMs;
  for (unsigned attempt = 0;; ++attempt) {
    HANDLE h = OpenLogName();
    if (h != INVALID_HANDLE_VALUE) {
      g_heldTooLong = false;
      if (IsTheLogItself(h, size)) return h;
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

void Entry::Write() const {
  if (failed_ || len_ == 0 || len_ > MAXDWORD) return;
  // The caller's last error stays what the call before the entry left.
  const DWORD lastError = GetLastError();
  AcquireSRWLockExclusive(&g_writers);
  const unsigned long long cap = CurrentSettings().capBytes;
  unsigned long long size = 0;
  HANDLE h = OpenForOneEntry(&size);
  if (h != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    // An entry that brings the log to its cap is the last of that file: the
    // file becomes SKF_Korvan.1.log (the one before is replaced) and the
    // next entry starts a new log. The file is still held, so no other
    // writer's entry comes between; writers waiting for it open the new log.
    // A rename that fails (a reader that does not share deletion holds one
    // of the two files) is tried again at the next entry.
    const bool ok = WriteFile(h, data_, static_cast<DWORD>(len_), &written, nullptr) != FALSE;
    if (ok && size + written >= cap) {
      g_checked.known = false;
      MoveFileExA(KORVAN_LOG_PATH, KORVAN_LOG_ROTATED_PATH, MOVEFILE_REPLACE_EXISTING);
    } else if (ok) {
      RememberTheLog(h);
    }
    CloseHandle(h);
  }
  ReleaseSRWLockExclusive(&g_writers);
  SetLastError(lastError);
}

// An entry's message line, and its timestamp line when stamped.
void PutMessage(Entry& e, bool stamped, const char* format, va_list args) {
  e.AppendFormat(format, args);
  e.Append("\n", 1);
  if (stamped) e.AppendNow();
}

}  // namespace

void WriteLogLine(const char* format, ...) {
  Entry e;
  va_list args;
  va_start(args, format);
  PutMessage(e, false, format, args);
  va_end(args);
  e.Write();
}

void WriteLog(const char* format, ...) {
  Entry e;
  va_list args;
  va_start(args, format);
  PutMessage(e, true, format, args);
  va_end(args);
  e.Write();
}

void HoldLog(const char* format, ...) {
  Entry e;
  va_list args;
  va_start(args, format);
  PutMessage(e, true, format, args);
  va_end(args);
  if (!e.Hold()) e.Write();
}

void FlushLogHold() {
  if (t_held.len == 0) return;
  Entry e;
  e.Write();
}

LogClock ReadLogClock(long long seconds, int millisecond) {
  LogClock c = {0, 0, 0, 0};
  if (seconds < 0) return c;
  __time64_t t = seconds;
  struct tm* lt = _localtime64(&t);
  if (!lt) return c;
  c.hour = lt->tm_hour;
  c.minute = lt->tm_min;
  c.second = lt->tm_sec;
  c.millisecond = millisecond;
  return c;
}

void WriteLogTimeAt(long long seconds, int millisecond) {
  Entry e;
  e.AppendTime(seconds, millisecond);
  e.Write();
}

void WriteLogTime() {
  Entry e;
  e.AppendNow();
  e.Write();
}

void ForgetLogSettings() {
  AcquireSRWLockExclusive(&g_writers);
  g_settingsRead = false;
  ReleaseSRWLockExclusive(&g_writers);
}

bool LogDumpsOn() {
  const DWORD lastError = GetLastError();
  AcquireSRWLockExclusive(&g_writers);
  const bool on = CurrentSettings().dumps;
  ReleaseSRWLockExclusive(&g_writers);
  SetLastError(lastError);
  return on;
}

void WriteLogData(const void* data, unsigned long length) {
  if (!data || length == 0) return;
  if (LogDumpsOn())
    WriteLogHex(data, length);
  else
    WriteLogLine(LOG_DATA_LENGTH "%lu", length);
}

void WriteLogKeyData(const void* key, unsigned long length) {
  if (key && length != 0) WriteLogLine(LOG_DATA_LENGTH "%lu", length);
}

void WriteLogHex(const void* data, unsigned long length) {
  if (!data || length == 0) return;
  static const char kDigits[] = "0123456789abcdef";
  const unsigned char* p = static_cast<const unsigned char*>(data);
  Entry e;
  if (length > (static_cast<size_t>(-1) - 2) / 3 || !e.Reserve(static_cast<size_t>(length) * 3 + 2)) return;
  for (unsigned long i = 0; i < length; ++i) {
    const char group[3] = {' ', kDigits[p[i] >> 4], kDigits[p[i] & 15]};
    e.Append(group, 3);
  }
  e.Append("\n", 1);
  e.Write();
}
