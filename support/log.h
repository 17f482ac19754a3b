// The diagnostic log "C:\SKF_Korvan.log": one open, append and close per
// entry; nothing in the system depends on whether an entry was written.
#pragma once

#include <cstddef>

#include "support/names.h"

// A message line, then a timestamp line and an empty line.
void WriteLog(const char* format, ...);
// A message line alone.
void WriteLogLine(const char* format, ...);
// "Times: [hh:mm:ss-ms]" and an empty line, from one clock reading.
void WriteLogTime();
// The same for a given reading: seconds since 1970 (UTC) and milliseconds.
void WriteLogTimeAt(long long seconds, int millisecond);
// " %02x" per byte, then a newline; nothing at all for a null or empty buffer.
void WriteLogHex(const void* data, unsigned long length);

// The timestamp fields of one clock reading; all zero when the reading cannot
// be converted to local time.
struct LogClock {
  int hour, minute, second, millisecond;
};
LogClock ReadLogClock(long long seconds, int millisecond);
