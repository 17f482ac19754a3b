// The diagnostic log "C:\SKF_Korvan.log" (or SKF_Korvan.log in the folder
// that KorvanLogPath names): each entry (a message line with its timestamp
// line, or a line alone) is one open, one write and a close, whole even
// when many threads and processes write at once; nothing in the system
// depends on whether an entry was written. Entries go only into a plain
// file of that one name: never through a link, into a directory or into a
// file with a second hard link. An entry that brings the log to its size
// cap is followed by a rotation of that file, through its handle, to
// "SKF_Korvan.1.log" beside it; when that fails the log stops at the cap
// with a line saying so. KorvanLogLevel chooses what is written at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Literal formats are checked against their arguments, by the rules of the
// printf that formats them (MinGW's own or the C runtime's).
#if defined(__MINGW_PRINTF_FORMAT)
#define KORVAN_LOG_FORMAT __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)))
#elif defined(__GNUC__)
#define KORVAN_LOG_FORMAT __attribute__((format(printf, 1, 2)))
#else
#define KORVAN_LOG_FORMAT
#endif

#include "support/log_level.h"
#include "support/log_path.h"
#include "support/names.h"

// A ULONG or DWORD for the log's %lu, %ld and %lx: 32 bits on every
// platform, where long is not, so the argument is widened to what the
// conversion reads.
inline unsigned long Ul(uint32_t value) { return value; }

// A message line, then a timestamp line and an empty line. Control
// characters in the text of %s and %c arguments are written as \xNN.
void WriteLog(const char* format, ...) KORVAN_LOG_FORMAT;
// A message line with its timestamp line, as WriteLog makes it, that this
// thread's next entry writes first, in its one write: a line that costs no
// entry of its own. FlushLogHold writes a line still held alone.
void HoldLog(const char* format, ...) KORVAN_LOG_FORMAT;
void FlushLogHold();
// A message line alone.
void WriteLogLine(const char* format, ...) KORVAN_LOG_FORMAT;
// "Times: [hh:mm:ss-ms]" and an empty line, from one clock reading.
void WriteLogTime();
// The same for a given reading: seconds since 1970 (UTC) and milliseconds.
void WriteLogTimeAt(long long seconds, int millisecond);
// A data buffer that goes to or comes from a vendor: by default the line
// "data length = N" only; its hex dump (WriteLogHex) when the dumps setting
// is on. Nothing at all for a null or empty buffer. Never for a PIN or a key.
void WriteLogData(const void* data, unsigned long length);
// A buffer that holds a key, wrapped or not: the line "data length = N" in
// every setting. Nothing for a null or empty buffer.
void WriteLogKeyData(const void* key, unsigned long length);
// " %02x" per byte, then a newline; nothing at all for a null or empty buffer.
void WriteLogHex(const void* data, unsigned long length);
// The result of the call whose begin line this thread wrote last, from the
// forwarding: at level 1 the call's lines are written when it failed (not
// SAR_OK) and dropped when it succeeded. Returns the result.
unsigned long LogCallEnded(unsigned long result);
// The next entry reads the log's settings from the registry again, as it
// does anyway once they are a second old.
void ForgetLogSettings();

// The log's settings as they are in the registry now, read as every entry
// takes them (at most once a second): the DLL's own registry view first,
// then the other one. folder is KorvanLogPath as it is set.
struct LogSettingValues {
  bool dumps;
  unsigned long capKb;
  LogLevel level;
  std::string folder;
  LogPaths paths;
};
LogSettingValues ReadLogSettings();

// The timestamp fields of one clock reading; all zero when the reading cannot
// be converted to local time.
struct LogClock {
  int hour, minute, second, millisecond;
};
LogClock ReadLogClock(long long seconds, int millisecond);
