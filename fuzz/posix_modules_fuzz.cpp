// The Linux module list: platform::posix::ReadModuleListFrom over a
// settings folder that the input makes (in a folder of this process's own):
// up to six entries in modules.d, each a file, a symbolic link or a folder,
// with a name, a mode and text of the input's choosing, and the folders
// themselves writable by others now and then. The list read is compared
// with the contract written out plainly: the regular "*.module" files that
// only their owner may write, of at most 64 KiB, naming exactly one
// absolute module path and only valid priorities, sorted by priority and
// then file name; every other "*.module" file refused once, naming its
// path; nothing at all from a folder that others may write.
#include <ftw.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <glob.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/posix/posix.h"

namespace {

std::string g_etc;  // this process's settings folder

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// The folder and what is in it, links not followed.
void RemoveTree(const std::string& path) { nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS); }

void RemoveAll() {
  if (!g_etc.empty()) RemoveTree(g_etc);
}

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

// A priority: an optional minus and one to nine digits, from -9999 to 9999.
bool Priority(const std::string& v, int* out) {
  if (v.empty() || v.size() > 9) return false;
  const size_t digits = v[0] == '-' ? 1 : 0;
  if (digits == v.size()) return false;
  for (size_t i = digits; i < v.size(); ++i)
    if (v[i] < '0' || v[i] > '9') return false;
  const long n = std::strtol(v.c_str(), nullptr, 10);
  if (n < -9999 || n > 9999) return false;
  *out = static_cast<int>(n);
  return true;
}

// The entry a file's text makes, or false when the file must be refused.
bool Parse(const std::string& text, std::string* path, int* priority) {
  int modules = 0;
  bool ok = true;
  *priority = 50;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    const std::string line = Trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    const size_t colon = line.find(':');
    if (!line.empty() && line[0] != '#' && colon != std::string::npos) {
      const std::string key = Trim(line.substr(0, colon)), value = Trim(line.substr(colon + 1));
      if (key == "module") {
        ++modules;
        *path = value;
      } else if (key == "priority") {
        ok = Priority(value, priority) && ok;
      }
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return ok && modules == 1 && !path->empty() && (*path)[0] == '/';
}

enum Kind { kFile, kLink, kFolder };

struct Made {
  std::string name;
  Kind kind;
  mode_t mode;
  std::string text;
};

std::string MakeName(FuzzedDataProvider& in, int i) {
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return ".hidden.module";
    case 1: return ".module";
    case 2: return "x.module.bak";
    case 3: return "maker.conf";
    case 4: {
      std::string n = in.ConsumeRandomLengthString(40);
      for (char& c : n)
        if (c == '/' || c == '\0') c = '_';
      if (n.empty() || n == "." || n == "..") n = "n";
      return in.ConsumeBool() ? n + ".module" : n;
    }
    default: {
      char n[32];
      std::snprintf(n, sizeof n, "%02d-maker%d.module", in.ConsumeIntegralInRange<int>(0, 99), i);
      return n;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // In memory where the system has such a folder: every run makes and
  // removes its files, which a loaded disk file system makes many times
  // slower.
  const char* tmp = std::getenv("TMPDIR");
  const char* under = access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : tmp && tmp[0] == '/' ? tmp : "/tmp";
  // The folders of earlier processes that ended on a finding (which runs
  // no exit handler) go first: each is named after its process.
  glob_t old;
  if (glob((std::string(under) + "/korvan-fuzz-*-*").c_str(), 0, nullptr, &old) == 0) {
    for (size_t i = 0; i < old.gl_pathc; ++i) {
      const char* pid = std::strrchr(old.gl_pathv[i], '/') + std::strlen("/korvan-fuzz-");
      if (kill(static_cast<pid_t>(std::atol(pid)), 0) != 0 && errno == ESRCH) RemoveTree(old.gl_pathv[i]);
    }
  }
  globfree(&old);
  std::string base = std::string(under) + "/korvan-fuzz-" + std::to_string(getpid()) + "-XXXXXX";
  if (!mkdtemp(&base[0])) std::abort();
  g_etc = base;
  std::atexit(RemoveAll);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string folder = g_etc + "/modules.d";
  RemoveTree(folder);
  const bool etcOpen = in.ConsumeIntegralInRange<int>(0, 15) == 0;
  const bool folderOpen = in.ConsumeIntegralInRange<int>(0, 15) == 0;
  const bool otherOwner = in.ConsumeIntegralInRange<int>(0, 31) == 0;
  chmod(g_etc.c_str(), etcOpen ? 0777 : 0755);
  if (mkdir(folder.c_str(), 0700) != 0) std::abort();
  chmod(folder.c_str(), folderOpen ? 0775 : 0755);

  std::vector<Made> made;
  const int n = in.ConsumeIntegralInRange<int>(0, 6);
  for (int i = 0; i < n; ++i) {
    Made m;
    m.name = MakeName(in, i);
    const int kind = in.ConsumeIntegralInRange<int>(0, 15);
    m.kind = kind == 0 ? kLink : kind == 1 ? kFolder : kFile;
    const mode_t modes[] = {0644, 0600, 0664, 0646, 0444, 0640};
    m.mode = in.ConsumeIntegralInRange<int>(0, 3) ? 0644 : modes[in.ConsumeIntegralInRange<size_t>(0, 5)];
    m.text = in.ConsumeRandomLengthString(2000);
    if (in.ConsumeIntegralInRange<int>(0, 31) == 0) m.text += "\n#" + std::string(70000, 'x');
    bool taken = false;
    for (const Made& o : made) taken = taken || o.name == m.name;
    if (taken) continue;
    const std::string path = folder + "/" + m.name;
    if (m.kind == kFolder) {
      if (mkdir(path.c_str(), 0755) != 0) continue;
    } else if (m.kind == kLink) {
      // A link to a file that would be accepted.
      const std::string target = g_etc + "/target";
      FILE* t = std::fopen(target.c_str(), "w");
      if (!t) std::abort();
      std::fputs("module: /usr/lib/libvendor.so\n", t);
      std::fclose(t);
      chmod(target.c_str(), 0644);
      if (symlink(target.c_str(), path.c_str()) != 0) continue;
    } else {
      FILE* f = std::fopen(path.c_str(), "w");
      if (!f) continue;
      std::fwrite(m.text.data(), 1, m.text.size(), f);
      std::fclose(f);
      chmod(path.c_str(), m.mode);
    }
    made.push_back(m);
  }

  const platform::ModuleList got =
      platform::posix::ReadModuleListFrom(g_etc, otherOwner ? geteuid() + 1 : geteuid());

  // The contract.
  struct Entry {
    int priority;
    std::string name, path;
  };
  std::vector<Entry> entries;
  std::vector<std::string> refused;
  if (etcOpen || folderOpen || otherOwner) {
    FUZZ_CHECK(got.entries.empty() && got.refusals.size() == 1, "%zu entries, %zu refusals from an untrusted folder",
               got.entries.size(), got.refusals.size());
    return 0;
  }
  for (const Made& m : made) {
    const size_t k = m.name.size();
    if (m.name[0] == '.' || k <= 7 || m.name.compare(k - 7, 7, ".module") != 0) continue;
    Entry e{50, m.name, std::string()};
    const bool ok = m.kind == kFile && !(m.mode & 022) && m.text.size() <= 64 * 1024 &&
                    Parse(m.text, &e.path, &e.priority);
    if (ok)
      entries.push_back(e);
    else
      refused.push_back(folder + "/" + m.name + ": ");
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.priority != b.priority ? a.priority < b.priority : a.name < b.name;
  });
  FUZZ_CHECK(got.entries.size() == entries.size(), "%zu entries, expected %zu", got.entries.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const platform::ModuleEntry& g = got.entries[i];
    FUZZ_CHECK(g.path == entries[i].path && g.priority == entries[i].priority &&
                   g.source == folder + "/" + entries[i].name,
               "entry %zu: %s (%d) from %s, expected %s (%d) from %s", i, g.path.c_str(), g.priority,
               g.source.c_str(), entries[i].path.c_str(), entries[i].priority, entries[i].name.c_str());
  }
  FUZZ_CHECK(got.refusals.size() == refused.size(), "%zu refusals, expected %zu", got.refusals.size(),
             refused.size());
  std::vector<std::string> lines = got.refusals;
  std::sort(lines.begin(), lines.end());
  std::sort(refused.begin(), refused.end());
  for (size_t i = 0; i < refused.size(); ++i)
    FUZZ_CHECK(lines[i].compare(0, refused[i].size(), refused[i]) == 0, "refusal %s, expected %s...",
               lines[i].c_str(), refused[i].c_str());
  return 0;
}
