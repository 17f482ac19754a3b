// What the log's entries ask of a POSIX system: the log file
// (AppendLogEntry), the level, dumps and cap from korvan.conf, read at the
// first entry and again by the first entry a second after the last
// reading, the clock, and errno kept for the caller.
#include <errno.h>
#include <time.h>

#include <atomic>
#include <mutex>

#include "platform/platform.h"
#include "support/log_sink.h"
#include "support/names.h"

namespace {

// Guarded by LogWriters(); the level and the time of the reading are also
// published for the entries that need nothing else while it is fresh.
struct Settings {
  bool dumps = false;
  unsigned long long capBytes = 0;
};
Settings g_settings;
const long long kSettingsMaxAgeMs = 1000;
std::atomic<bool> g_settingsRead(false);
std::atomic<long long> g_settingsReadAt(0);
std::atomic<int> g_level(kLogEverything);

long long MonotonicMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool Fresh(long long now) {
  return g_settingsRead.load(std::memory_order_acquire) &&
         now - g_settingsReadAt.load(std::memory_order_relaxed) < kSettingsMaxAgeMs;
}

// Under LogWriters().
const Settings& CurrentSettings() {
  const long long now = MonotonicMs();
  if (!Fresh(now)) {
    const platform::RouterSettings read = platform::ReadRouterSettings();
    g_settings.dumps = read.logDumps;
    g_settings.capBytes = static_cast<unsigned long long>(read.logMaxKb ? read.logMaxKb : KORVAN_LOG_DEFAULT_MAX_KB) * 1024;
    g_level.store(LogLevelFromSetting(true, static_cast<unsigned long>(read.logLevel)), std::memory_order_relaxed);
    g_settingsReadAt.store(now, std::memory_order_relaxed);
    g_settingsRead.store(true, std::memory_order_release);
  }
  return g_settings;
}

}  // namespace

void SinkLogEntry(const char* data, size_t len) {
  platform::AppendLogEntry(data, len, CurrentSettings().capBytes);
}

LogLevel SinkLogLevel() {
  if (Fresh(MonotonicMs())) return static_cast<LogLevel>(g_level.load(std::memory_order_relaxed));
  const int saved = errno;
  LogWriters().Acquire();
  CurrentSettings();
  LogWriters().Release();
  errno = saved;
  return static_cast<LogLevel>(g_level.load(std::memory_order_relaxed));
}

LogLevel SinkLastLogLevel() { return static_cast<LogLevel>(g_level.load(std::memory_order_relaxed)); }

bool SinkLogDumps() { return CurrentSettings().dumps; }

void SinkForgetSettings() { g_settingsRead.store(false, std::memory_order_release); }

unsigned long SinkSaveError() { return static_cast<unsigned long>(errno); }

void SinkRestoreError(unsigned long saved) { errno = static_cast<int>(saved); }

void SinkClockNow(long long* seconds, int* millisecond) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  *seconds = static_cast<long long>(t.tv_sec);
  *millisecond = static_cast<int>(t.tv_nsec / 1000000);
}

bool SinkLocalTime(long long seconds, int* hour, int* minute, int* second) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm lt;
  if (!localtime_r(&t, &lt)) return false;
  *hour = lt.tm_hour;
  *minute = lt.tm_min;
  *second = lt.tm_sec;
  return true;
}

bool SinkLinesEndWithCr() { return false; }
