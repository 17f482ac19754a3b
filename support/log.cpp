#include "log.h"

#include "lock.h"
#include "log_format.h"
#include "log_level.h"
#include "log_sink.h"
#include "log_path.h"

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "support/log_texts.h"

KorvanLock& LogWriters() {
  static KorvanLock writers;
  return writers;
}

namespace {

// The bytes of one entry, with each LF written as CR LF where the log
// always had them (the text-mode stream of earlier Windows versions wrote
// them). Entries longer than the inline buffer grow on the heap; an entry
// that cannot grow is dropped.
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
  explicit Entry(bool takeHeld = true) {
    if (!takeHeld || t_held.len == 0) return;
    std::memcpy(data_, t_held.text, t_held.len);
    len_ = t_held.len;
    t_held.len = 0;
    message_ = true;
  }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  ~Entry() {
    if (data_ != inline_) std::free(data_);
  }

  void Append(const char* text, size_t n) {
    const bool cr = SinkLinesEndWithCr();
    for (size_t i = 0; i < n && !failed_; ++i) {
      if (text[i] == '\n' && cr) Put('\r');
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
    long long seconds = 0;
    int millisecond = 0;
    SinkClockNow(&seconds, &millisecond);
    AppendTime(seconds, millisecond);
  }

  bool Reserve(size_t more) {
    if (failed_) return false;
    if (more <= cap_ - len_) return true;
    if (more > static_cast<size_t>(-1) / 2 - len_) return failed_ = true, false;
    size_t cap = cap_ * 2 > len_ + more ? cap_ * 2 : len_ + more;
    char* grown = data_ == inline_ ? static_cast<char*>(std::malloc(cap))
                                   : static_cast<char*>(std::realloc(data_, cap));
    if (!grown) return failed_ = true, false;
    if (data_ == inline_) std::memcpy(grown, inline_, len_);
    data_ = grown;
    cap_ = cap;
    return true;
  }

  // Writes the entry, unless something failed while it was made; at
  // level 1 by what the thread's call decides.
  void Write() const;

  // The entry starts with a message line (not a line alone or a dump).
  void MarkMessage() {
    if (len_ == 0) message_ = true;
  }
  const char* data() const { return data_; }
  size_t size() const { return failed_ ? 0 : len_; }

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
  bool message_ = false;
};

// What this thread holds at level 1: a call's lines until its result.
// Longer calls grow on the heap, freed when the call is decided.
struct HeldCall {
  char inline_[2048];
  char* data;
  size_t len, cap;
  CallLineFilter filter;
};
thread_local HeldCall t_call = {{0}, nullptr, 0, 0, CallLineFilter()};

char* HeldCallData() { return t_call.data ? t_call.data : t_call.inline_; }

void HoldCallBytes(const char* data, size_t len) {
  const size_t cap = t_call.data ? t_call.cap : sizeof t_call.inline_;
  if (len > cap - t_call.len) {
    if (len > static_cast<size_t>(-1) / 4 - t_call.len) return;
    size_t grown = cap * 2 > t_call.len + len ? cap * 2 : t_call.len + len;
    char* p = t_call.data ? static_cast<char*>(std::realloc(t_call.data, grown))
                          : static_cast<char*>(std::malloc(grown));
    if (!p) return;  // the line is left out of the held call
    if (!t_call.data) std::memcpy(p, t_call.inline_, t_call.len);
    t_call.data = p;
    t_call.cap = grown;
  }
  std::memcpy(HeldCallData() + t_call.len, data, len);
  t_call.len += len;
}

void DropHeldCall() {
  if (t_call.data) std::free(t_call.data);
  t_call.data = nullptr;
  t_call.len = t_call.cap = 0;
}

// Under LogWriters(): the held lines, then data (if any), as one entry.
void WriteHeldCall(const char* data, size_t len) {
  if (len) HoldCallBytes(data, len);
  if (t_call.len) SinkLogEntry(HeldCallData(), t_call.len);
  DropHeldCall();
}

void Apply(const CallLineDecision& d, const char* data, size_t len) {
  if (d.dropHeld) DropHeldCall();
  switch (d.action) {
    case CallLineAction::kHold:
      HoldCallBytes(data, len);
      return;
    case CallLineAction::kDrop:
      if (d.flushHeld) {
        LogWriters().Acquire();
        WriteHeldCall(nullptr, 0);
        LogWriters().Release();
      }
      return;
    case CallLineAction::kWrite:
      LogWriters().Acquire();
      if (d.flushHeld)
        WriteHeldCall(data, len);
      else
        SinkLogEntry(data, len);
      LogWriters().Release();
      return;
  }
}

void Entry::Write() const {
  if (failed_ || len_ == 0 || len_ > UINT32_MAX) return;
  // The caller's last error stays what the call before the entry left.
  const unsigned long lastError = SinkSaveError();
  const LogLevel level = SinkLogLevel();
  if (level == kLogFailures) {
    size_t first = 0;
    while (first < len_ && data_[first] != '\r' && data_[first] != '\n') ++first;
    Apply(t_call.filter.OnEntry(data_, first, message_), data_, len_);
  } else if (level == kLogEverything) {
    LogWriters().Acquire();
    if (t_call.len == 0) {
      SinkLogEntry(data_, len_);
    } else {
      // Lines held at level 1 before the level changed: written as level 2 would have.
      t_call.filter = CallLineFilter();
      WriteHeldCall(data_, len_);
    }
    LogWriters().Release();
  }
  SinkRestoreError(lastError);
}

// An entry's message line, and its timestamp line when stamped.
void PutMessage(Entry& e, bool stamped, const char* format, va_list args) {
  if (stamped) e.MarkMessage();
  e.AppendFormat(format, args);
  e.Append("\n", 1);
  if (stamped) e.AppendNow();
}

}  // namespace

size_t FormatSelfLine(char* buf, size_t cap, const char* format, ...) {
  Entry e(false);
  va_list args;
  va_start(args, format);
  PutMessage(e, true, format, args);
  va_end(args);
  if (e.size() == 0 || e.size() > cap) return 0;
  std::memcpy(buf, e.data(), e.size());
  return e.size();
}

namespace {

bool LogOff() { return SinkLogLevel() == kLogOff; }

// The caller's last error, put back when an entry is done: from before the
// entry touches anything, since even the first use of a thread's own data
// may change it.
struct KeepLastError {
  unsigned long saved = SinkSaveError();
  ~KeepLastError() { SinkRestoreError(saved); }
};

}  // namespace

unsigned long LogCallEnded(unsigned long result) {
  if (SinkLastLogLevel() != kLogFailures) return result;
  KeepLastError keep;
  Apply(t_call.filter.OnResult(result != 0), nullptr, 0);
  return result;
}

void WriteLogLine(const char* format, ...) {
  KeepLastError keep;
  if (LogOff()) return;
  Entry e;
  va_list args;
  va_start(args, format);
  PutMessage(e, false, format, args);
  va_end(args);
  e.Write();
}

void WriteLog(const char* format, ...) {
  KeepLastError keep;
  if (LogOff()) return;
  Entry e;
  va_list args;
  va_start(args, format);
  PutMessage(e, true, format, args);
  va_end(args);
  e.Write();
}

void HoldLog(const char* format, ...) {
  KeepLastError keep;
  if (LogOff()) return;
  Entry e;
  va_list args;
  va_start(args, format);
  PutMessage(e, true, format, args);
  va_end(args);
  if (!e.Hold()) e.Write();
}

void FlushLogHold() {
  KeepLastError keep;
  if (t_held.len == 0) return;
  Entry e;
  e.Write();
}

LogClock ReadLogClock(long long seconds, int millisecond) {
  LogClock c = {0, 0, 0, 0};
  if (seconds < 0 || !SinkLocalTime(seconds, &c.hour, &c.minute, &c.second)) return c;
  c.millisecond = millisecond;
  return c;
}

void WriteLogTimeAt(long long seconds, int millisecond) {
  KeepLastError keep;
  if (LogOff()) return;
  Entry e;
  e.AppendTime(seconds, millisecond);
  e.Write();
}

void WriteLogTime() {
  KeepLastError keep;
  if (LogOff()) return;
  Entry e;
  e.AppendNow();
  e.Write();
}

void ForgetLogSettings() {
  LogWriters().Acquire();
  SinkForgetSettings();
  LogWriters().Release();
}

bool LogDumpsOn() {
  const unsigned long lastError = SinkSaveError();
  LogWriters().Acquire();
  const bool on = SinkLogDumps();
  LogWriters().Release();
  SinkRestoreError(lastError);
  return on;
}

void WriteLogData(const void* data, unsigned long length) {
  KeepLastError keep;
  if (!data || length == 0 || LogOff()) return;
  if (LogDumpsOn())
    WriteLogHex(data, length);
  else
    WriteLogLine(LOG_DATA_LENGTH "%lu", length);
}

void WriteLogKeyData(const void* key, unsigned long length) {
  KeepLastError keep;
  if (key && length != 0) WriteLogLine(LOG_DATA_LENGTH "%lu", length);
}

void WriteLogHex(const void* data, unsigned long length) {
  KeepLastError keep;
  if (!data || length == 0 || LogOff()) return;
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
