// The log file on POSIX systems: each entry is one open, one write and a
// close, so that entries of many threads and processes stay whole; the file
// is only ever the plain file of its own name (no link followed, no second
// hard link, nothing but a regular file). The writers of all processes take
// turns by an advisory lock on the file, which also keeps a rotation from
// falling between another writer's open and write; a writer that finds the
// file held for long drops its entry, so that a stuck writer elsewhere
// never stalls the host.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "platform/posix/posix.h"
#include "support/names_posix.h"

namespace platform {
namespace posix {

namespace {

const int kOpenFlags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
// How long a writer waits for the file that another writer holds, at
// first and after it has once dropped an entry for that.
const long kHeldWaitMs = 1000;
const long kAfterDropWaitMs = 100;

std::mutex g_writers;
bool g_heldTooLong = false;  // guarded by g_writers

long long NowMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// Makes each missing folder of path below base, for the user only.
bool MakeFolders(const std::string& base, const std::string& rest) {
  std::string path = base;
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    if (end > start) {
      path += "/" + rest.substr(start, end - start);
      if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    start = end + 1;
  }
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string HomeFolder() {
  if (const char* home = UserEnv("HOME"))
    if (home[0] == '/') return home;
  struct passwd pw, *found = nullptr;
  char buf[4096];
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return std::string();
}

// What the opened file is: a plain file of one link that is still the file
// of that name, the same that another writer's rotation has renamed since
// the open, or anything else (a directory, a device, a second hard link).
enum class Opened { kTheLog, kRotatedAway, kRefused };
Opened WhatWasOpened(int fd, const std::string& path, off_t* size) {
  struct stat held, named;
  if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_nlink != 1) return Opened::kRefused;
  if (lstat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino)
    return Opened::kRotatedAway;
  *size = held.st_size;
  return Opened::kTheLog;
}

// Takes the file's lock within bound milliseconds; false when it stayed
// held.
bool LockWithin(int fd, long bound) {
  const long long start = NowMs();
  for (unsigned attempt = 0;; ++attempt) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (NowMs() - start >= bound) return false;
    // Another process writes an entry: that takes microseconds.
    if (attempt < 8) {
      sched_yield();
    } else {
      struct timespec pause = {0, 1000000};
      nanosleep(&pause, nullptr);
    }
  }
}

}  // namespace

std::string LogFolder() {
  if (faccessat(AT_FDCWD, KORVAN_LOG_SYSTEM_DIR, W_OK | X_OK, AT_EACCESS) == 0) return KORVAN_LOG_SYSTEM_DIR;
#ifdef KORVAN_TEST_ROOT
  // The test build's state folder is below its root too.
  if (MakeFolders(KORVAN_ROOT, "state/" KORVAN_LOG_STATE_SUBDIR)) return KORVAN_ROOT "/state/" KORVAN_LOG_STATE_SUBDIR;
  return std::string();
#endif
  const char* state = UserEnv("XDG_STATE_HOME");
  if (state && state[0] == '/') {
    if (MakeFolders(state, KORVAN_LOG_STATE_SUBDIR)) return std::string(state) + "/" KORVAN_LOG_STATE_SUBDIR;
    return std::string();
  }
  const std::string home = HomeFolder();
  if (home.empty() || !MakeFolders(home, ".local/state/" KORVAN_LOG_STATE_SUBDIR)) return std::string();
  return home + "/.local/state/" KORVAN_LOG_STATE_SUBDIR;
}

void AppendLogEntryIn(const std::string& folder, const char* bytes, size_t n, unsigned long long capBytes) {
  if (folder.empty() || !bytes || n == 0) return;
  const int savedErrno = errno;
  const std::string path = folder + "/" KORVAN_LOG_NAME;
  std::lock_guard<std::mutex> hold(g_writers);
  // A rotation between the open and the lock leaves this writer with the
  // old file: it opens the new one, a few times at most.
  for (int round = 0; round < 4; ++round) {
    const int fd = open(path.c_str(), kOpenFlags, 0600);
    if (fd < 0) break;
    if (!LockWithin(fd, g_heldTooLong ? kAfterDropWaitMs : kHeldWaitMs)) {
      g_heldTooLong = true;
      close(fd);
      break;
    }
    g_heldTooLong = false;
    off_t size = 0;
    const Opened opened = WhatWasOpened(fd, path, &size);
    if (opened != Opened::kTheLog) {
      close(fd);
      if (opened == Opened::kRotatedAway) continue;
      break;
    }
    ssize_t written;
    do {
      written = write(fd, bytes, n);
    } while (written < 0 && errno == EINTR);
    // The entry that brings the log to its cap is the last of that file,
    // still under the lock, so no other writer's entry comes between.
    if (written > 0 && static_cast<unsigned long long>(size) + static_cast<size_t>(written) >= capBytes)
      rename(path.c_str(), (folder + "/" KORVAN_LOG_ROTATED_NAME).c_str());
    close(fd);
    break;
  }
  errno = savedErrno;
}

}  // namespace posix

std::string LogFilePath() {
  const std::string folder = posix::LogFolder();
  return folder.empty() ? folder : folder + "/" KORVAN_LOG_NAME;
}

void AppendLogEntry(const char* bytes, size_t n, unsigned long long capBytes) {
  static const std::string folder = posix::LogFolder();
  posix::AppendLogEntryIn(folder, bytes, n, capBytes);
}

}  // namespace platform
