#include "log.h"

#include <windows.h>
#include <sys/timeb.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "support/log_texts.h"

namespace {

// The bytes of one entry, with each LF written as CR LF, as the text-mode
// stream of earlier versions wrote them. Entries longer than the inline
// buffer grow on the process heap; an entry that cannot grow is dropped.
class Entry {
 public:
  Entry() = default;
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

  void AppendFormat(const char* format, va_list args) {
    char small[512];
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    if (n < 0) {
      failed_ = true;
    } else if (static_cast<size_t>(n) < sizeof small) {
      Append(small, n);
    } else {
      char* big = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, static_cast<size_t>(n) + 1));
      if (!big) {
        failed_ = true;
      } else {
        std::vsnprintf(big, static_cast<size_t>(n) + 1, format, again);
        Append(big, n);
        HeapFree(GetProcessHeap(), 0, big);
      }
    }
    va_end(again);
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

HANDLE OpenForOneEntry() {
  const DWORD start = GetTickCount();
  const DWORD bound = g_heldTooLong ? kAfterDropWaitMs : kHeldWaitMs;
  for (unsigned attempt = 0;; ++attempt) {
    HANDLE h = CreateFileA(KORVAN_LOG_PATH, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      g_heldTooLong = false;
      return h;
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
  HANDLE h = OpenForOneEntry();
  if (h != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(h, data_, static_cast<DWORD>(len_), &written, nullptr);
    CloseHandle(h);
  }
  ReleaseSRWLockExclusive(&g_writers);
  SetLastError(lastError);
}

}  // namespace

void WriteLogLine(const char* format, ...) {
  Entry e;
  va_list args;
  va_start(args, format);
  e.AppendFormat(format, args);
  va_end(args);
  e.Append("\n", 1);
  e.Write();
}

void WriteLog(const char* format, ...) {
  Entry e;
  va_list args;
  va_start(args, format);
  e.AppendFormat(format, args);
  va_end(args);
  e.Append("\n", 1);
  e.AppendNow();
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
