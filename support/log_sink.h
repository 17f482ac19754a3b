// What the log's entries ask of the system they run on: the log file, the
// log's settings, the clock and the caller's error state. The entries
// themselves (support/log.cpp) are the same everywhere; each platform
// defines these in its own folder (platform/win32/log_file.cpp,
// platform/posix/log_sink.cpp).
#pragma once

#include <cstddef>

#include "support/lock.h"
#include "support/log_level.h"

// The lock the entries of this process take turns at the file by.
KorvanLock& LogWriters();

// Under LogWriters(): one whole entry into the log file, with whatever the
// file's size cap asks for. May change the caller's error state.
void SinkLogEntry(const char* data, size_t len);
// The level, from the settings at most once a second; keeps the caller's
// error state.
LogLevel SinkLogLevel();
// The level as last read, without a read.
LogLevel SinkLastLogLevel();
// Under LogWriters(): whether buffers are dumped in hex.
bool SinkLogDumps();
// The next entry reads the settings again.
void SinkForgetSettings();

// The caller's error state (the last error, errno), to be put back.
unsigned long SinkSaveError();
void SinkRestoreError(unsigned long saved);

// The system clock: seconds since 1970 (UTC) and milliseconds.
void SinkClockNow(long long* seconds, int* millisecond);
// The local time of day of a clock reading; false when it has none.
bool SinkLocalTime(long long seconds, int* hour, int* minute, int* second);

// Whether each line of an entry ends with CR LF (as the log always did on
// Windows) or LF alone.
bool SinkLinesEndWithCr();

// A line of the log writer's own with its timestamp line, as the bytes an
// entry writes, into buf (cap bytes): its length, 0 when it does not fit.
size_t FormatSelfLine(char* buf, size_t cap, const char* format, ...);
