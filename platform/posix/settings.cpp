// The module list (/etc/korvan/modules.d/*.module) and the router's
// settings (/etc/korvan/korvan.conf): read only from files and folders that
// root owns and no one else may write, since they decide what code runs in
// every process that uses the router.
#include <dirent.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/posix.h"
#include "support/names.h"
#include "support/names_posix.h"

namespace platform {
namespace posix {

namespace {

// A settings file larger than this is not one.
const off_t kMaxSettingsBytes = 64 * 1024;

std::string Trim(const std::string& s) {
  const char* blanks = " \t\r";
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() > n && s.compare(s.size() - n, n, tail) == 0;
}

// A whole decimal number in [lo, hi].
bool ParseNumber(const std::string& text, long lo, long hi, long* out) {
  if (text.empty() || text.size() > 9) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

struct Candidate {
  ModuleEntry entry;
  std::string fileName;
};

}  // namespace

const char* UserEnv(const char* name) {
  if (getauxval(AT_SECURE) != 0 || geteuid() == 0 || getuid() == 0) return nullptr;
  return secure_getenv(name);
}

std::string UntrustedBecause(const std::string& path, int fd, uid_t owner) {
  struct stat st;
  if ((fd >= 0 ? fstat(fd, &st) : lstat(path.c_str(), &st)) != 0) return path + ": " + std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return path + ": is a symbolic link";
  if (fd < 0 && !S_ISDIR(st.st_mode)) return path + ": is not a folder";
  if (fd >= 0 && !S_ISREG(st.st_mode)) return path + ": is not a regular file";
  if (st.st_uid != owner) return path + ": is not owned by " + (owner == 0 ? "root" : std::to_string(owner));
  if (st.st_mode & S_IWOTH) return path + ": is writable by others";
  if (st.st_mode & S_IWGRP) return path + ": is writable by its group";
  return std::string();
}

bool SplitSettingLine(const std::string& line, std::string* key, std::string* value) {
  const std::string t = Trim(line);
  if (t.empty() || t[0] == '#') return false;
  const size_t colon = t.find(':');
  if (colon == std::string::npos) return false;
  *key = Trim(t.substr(0, colon));
  *value = Trim(t.substr(colon + 1));
  return !key->empty();
}

bool ReadSettingsFile(const std::string& path, uid_t owner, std::vector<std::string>* lines, std::string* why) {
  why->clear();
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    *why = errno == ELOOP ? path + ": is a symbolic link" : path + ": " + std::strerror(errno);
    return false;
  }
  *why = UntrustedBecause(path, fd, owner);
  struct stat st;
  if (why->empty() && fstat(fd, &st) == 0 && st.st_size > kMaxSettingsBytes) *why = path + ": is too large";
  std::string text;
  if (why->empty()) {
    char buf[4096];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *why = path + ": " + std::strerror(errno);
        break;
      }
      if (n == 0) break;
      text.append(buf, static_cast<size_t>(n));
      if (text.size() > static_cast<size_t>(kMaxSettingsBytes)) {
        *why = path + ": is too large";
        break;
      }
    }
  }
  close(fd);
  if (!why->empty()) return false;
  lines->clear();
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    lines->push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

ModuleList ReadModuleListFrom(const std::string& etcDir, uid_t owner) {
  ModuleList list;
  const std::string folder = etcDir + "/modules.d";
  for (const std::string& dir : {etcDir, folder}) {
    std::string why = UntrustedBecause(dir, -1, owner);
    if (!why.empty()) {
      list.refusals.push_back(why);
      return list;
    }
  }
  DIR* d = opendir(folder.c_str());
  if (!d) {
    list.refusals.push_back(folder + ": " + std::strerror(errno));
    return list;
  }
  std::vector<std::string> names;
  while (struct dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name[0] != '.' && EndsWith(name, KORVAN_MODULE_SUFFIX)) names.push_back(name);
  }
  closedir(d);
  std::vector<Candidate> found;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    std::vector<std::string> lines;
    std::string why;
    if (!ReadSettingsFile(path, owner, &lines, &why)) {
      list.refusals.push_back(why.empty() ? path + ": is gone" : why);
      continue;
    }
    Candidate c{{std::string(), KORVAN_DEFAULT_PRIORITY, path}, name};
    std::string problem;
    bool named = false;  // a module line, even one without a path
    for (const std::string& line : lines) {
      std::string key, value;
      if (!SplitSettingLine(line, &key, &value)) continue;
      long n = 0;
      if (key == KORVAN_KEY_MODULE) {
        if (named) problem = "names more than one module";
        named = true;
        c.entry.path = value;
      } else if (key == KORVAN_KEY_PRIORITY) {
        if (!ParseNumber(value, -9999, 9999, &n)) problem = "has a priority that is no number from -9999 to 9999";
        c.entry.priority = static_cast<int>(n);
      }
    }
    if (problem.empty() && c.entry.path.empty()) problem = "names no module";
    if (problem.empty() && c.entry.path[0] != '/') problem = "names a module that is not an absolute path";
    if (!problem.empty()) {
      list.refusals.push_back(path + ": " + problem);
      continue;
    }
    found.push_back(c);
  }
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    return a.entry.priority != b.entry.priority ? a.entry.priority < b.entry.priority : a.fileName < b.fileName;
  });
  for (const Candidate& c : found) list.entries.push_back(c.entry);
  return list;
}

RouterSettings ReadRouterSettingsFrom(const std::string& etcDir, uid_t owner) {
  RouterSettings settings;
  const std::string path = etcDir + "/korvan.conf";
  std::string why = UntrustedBecause(etcDir, -1, owner);
  std::vector<std::string> lines;
  if (why.empty() && !ReadSettingsFile(path, owner, &lines, &why)) lines.clear();
  if (!why.empty()) {
    settings.refusals.push_back(why);
    return settings;
  }
  for (const std::string& line : lines) {
    std::string key, value;
    long n = 0;
    if (!SplitSettingLine(line, &key, &value)) continue;
    if (key == KORVAN_KEY_ROUTING) {
      if (value == ROUTING_ALL || value == ROUTING_FIRST)
        settings.allTokens = value == ROUTING_ALL;
      else
        settings.refusals.push_back(path + ": routing is neither " ROUTING_ALL " nor " ROUTING_FIRST);
    } else if (key == KORVAN_KEY_LOG_MAX_KB && ParseNumber(value, 0, 4 * 1024 * 1024, &n)) {
      settings.logMaxKb = static_cast<unsigned long>(n);
    } else if (key == KORVAN_KEY_LOG_DUMPS && ParseNumber(value, 0, 1, &n)) {
      settings.logDumps = n == 1;
    } else if (key == KORVAN_KEY_LOG_LEVEL && ParseNumber(value, 0, 2, &n)) {
      settings.logLevel = static_cast<int>(n);
    } else if (key == KORVAN_KEY_LOG_MAX_KB || key == KORVAN_KEY_LOG_DUMPS || key == KORVAN_KEY_LOG_LEVEL) {
      settings.refusals.push_back(path + ": " + key + " has a value out of its range");
    }
  }
  return settings;
}

}  // namespace posix

// Root owns the settings; in the test build, whoever runs the tests.
#ifdef KORVAN_TEST_ROOT
static uid_t SettingsOwner() { return geteuid(); }
#else
static uid_t SettingsOwner() { return 0; }
#endif

ModuleList ReadModuleList() { return posix::ReadModuleListFrom(KORVAN_ETC_DIR, SettingsOwner()); }
RouterSettings ReadRouterSettings() { return posix::ReadRouterSettingsFrom(KORVAN_ETC_DIR, SettingsOwner()); }

}  // namespace platform
