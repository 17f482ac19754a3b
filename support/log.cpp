#include "log.h"

#include <share.h>
#include <sys/timeb.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace {

FILE* OpenLog() { return _fsopen(KORVAN_LOG_PATH, "a+t", _SH_DENYNO); }

void AppendLine(const char* format, va_list args) {
  FILE* f = OpenLog();
  if (!f) return;
  std::vfprintf(f, format, args);
  std::fputs("\n", f);
  std::fclose(f);
}

}  // namespace

void WriteLogLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendLine(format, args);
  va_end(args);
}

void WriteLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendLine(format, args);
  va_end(args);
  WriteLogTime();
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
  LogClock c = ReadLogClock(seconds, millisecond);
  WriteLogLine("Times: [%02d:%02d:%02d-%02d]\n", c.hour, c.minute, c.second, c.millisecond);
}

void WriteLogTime() {
  struct __timeb64 now;
  _ftime64(&now);
  WriteLogTimeAt(now.time, now.millitm);
}

void WriteLogHex(const void* data, unsigned long length) {
  if (!data || length == 0) return;
  FILE* f = OpenLog();
  if (!f) return;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (unsigned long i = 0; i < length; ++i) std::fprintf(f, " %02x", p[i]);
  std::fputs("\n", f);
  std::fclose(f);
}
