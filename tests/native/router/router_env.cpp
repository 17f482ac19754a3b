#include "router_env.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "gtest/gtest.h"
#include "support/log_texts.h"
#include "support/names.h"
#include "support/names_posix.h"

namespace rt {

namespace {

Mode g_mode = Mode::kFirst;

void MakeFolder(const std::string& path, mode_t mode) {
  mkdir(path.c_str(), mode);
  chmod(path.c_str(), mode);
}

void WriteFile(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  chmod(path.c_str(), mode);
}

template <typename T>
void Bind(void* lib, T& fn, const char* name, const std::string& path) {
  fn = reinterpret_cast<T>(dlsym(lib, name));
  if (!fn) {
    std::fprintf(stderr, "%s lacks %s\n", path.c_str(), name);
    std::abort();
  }
}

}  // namespace

Mode RoutingMode() { return g_mode; }

const char* ModeName(Mode mode) { return mode == Mode::kAll ? ROUTING_ALL : ROUTING_FIRST; }

bool TakeModeArgument(int* argc, char** argv, Mode* mode) {
  if (*argc < 2) return false;
  const std::string arg = argv[1];
  if (arg == ROUTING_FIRST) *mode = Mode::kFirst;
  else if (arg == ROUTING_ALL) *mode = Mode::kAll;
  else return false;
  for (int i = 1; i + 1 < *argc; ++i) argv[i] = argv[i + 1];
  --*argc;
  return true;
}

void PrepareRoot(Mode mode) {
  g_mode = mode;
  const std::string root = KORVAN_TEST_ROOT;
  std::system(("rm -rf '" + root + "'").c_str());
  MakeFolder(root, 0755);
  for (const char* sub : {"/etc", "/var", "/var/log", "/run", "/run/user", "/usr", "/usr/bin"})
    MakeFolder(root + sub, 0755);
  MakeFolder(KORVAN_ETC_DIR, 0755);
  MakeFolder(KORVAN_MODULES_DIR, 0755);
  MakeFolder(KORVAN_LOG_SYSTEM_DIR, 0755);
  MakeFolder(KORVAN_RUNTIME_BASE "/" + std::to_string(geteuid()), 0700);
  // Dumps on: the router then reads every data buffer it logs, which is
  // what the tests of careless callers are about.
  WriteFile(KORVAN_CONF_FILE,
            std::string(KORVAN_KEY_ROUTING ": ") + ModeName(mode) + "\n" KORVAN_KEY_LOG_DUMPS ": 1\n", 0644);
}

std::string BuildFile(const std::string& name) { return std::string(KORVAN_BINARY_DIR) + "/" + name; }

std::string ModulesDir() { return KORVAN_MODULES_DIR; }

void SetModules(const std::vector<Module>& modules) {
  if (DIR* d = opendir(KORVAN_MODULES_DIR)) {
    while (struct dirent* e = readdir(d))
      if (e->d_name[0] != '.') unlink((ModulesDir() + "/" + e->d_name).c_str());
    closedir(d);
  }
  for (const Module& m : modules) {
    std::string text = std::string(KORVAN_KEY_MODULE ": ") + m.library + "\n";
    if (m.priority >= 0) text += std::string(KORVAN_KEY_PRIORITY ": ") + std::to_string(m.priority) + "\n";
    WriteFile(ModulesDir() + "/" + m.file, text, 0644);
  }
}

std::string LogFile() { return KORVAN_LOG_SYSTEM_DIR "/" KORVAN_LOG_NAME; }

std::string ReadLog() {
  std::ifstream in(LogFile(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> LogMessages() {
  std::vector<std::string> lines;
  std::istringstream in(ReadLog());
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line.rfind(LOG_TIMESTAMP, 0) != 0) lines.push_back(line);
  return lines;
}

void ClearLog() { unlink(LogFile().c_str()); }

Vendor::Vendor(const std::string& file) : path_(BuildFile(file)) {
  lib_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib_) {
    std::fprintf(stderr, "cannot load %s: %s\n", path_.c_str(), dlerror());
    std::abort();
  }
  Bind(lib_, reset_, "TV_Reset", path_);
  Bind(lib_, setResult_, "TV_SetResult", path_);
  Bind(lib_, setOutDword_, "TV_SetOutDword", path_);
  Bind(lib_, setOutBytes_, "TV_SetOutBytes", path_);
  Bind(lib_, setDevices_, "TV_SetDevices", path_);
  Bind(lib_, setPin_, "TV_SetPin", path_);
  Bind(lib_, callCount_, "TV_CallCount", path_);
  Bind(lib_, getCall_, "TV_GetCall", path_);
  Bind(lib_, getCapture_, "TV_GetCapture", path_);
  Bind(lib_, clearCalls_, "TV_ClearCalls", path_);
  Bind(lib_, setRecording_, "TV_SetRecording", path_);
  Bind(lib_, track_, "TV_TrackHandles", path_);
  Bind(lib_, facts_, "TV_GetHandleFacts", path_);
}

Vendor::~Vendor() {
  if (lib_) dlclose(lib_);
}

void* Vendor::Symbol(const char* name) const { return dlsym(lib_, name); }

void Vendor::SetDevices(const std::vector<std::string>& names, ULONG result) {
  const std::string list = MultiString(names);
  setDevices_(list.data(), static_cast<ULONG>(list.size()), result);
}

TV_HANDLE_FACTS Vendor::Facts() const {
  TV_HANDLE_FACTS f;
  std::memset(&f, 0, sizeof f);
  facts_(&f);
  return f;
}

std::vector<Vendor::Call> Vendor::Calls(bool withEnum) const {
  std::vector<Call> calls;
  const int n = callCount_();
  for (int i = 0; i < n; ++i) {
    char name[64] = {0};
    TV_WORD words[16] = {0};
    const int count = getCall_(i, name, sizeof name, words, 16);
    if (count < 0) continue;
    if (!withEnum && std::strcmp(name, "SKF_EnumDev") == 0) continue;
    calls.push_back({name, std::vector<TV_WORD>(words, words + count)});
  }
  return calls;
}

std::string Vendor::Capture(int i, int arg) const {
  std::string buf(70000, '\0');
  const int n = getCapture_(i, arg, &buf[0], static_cast<int>(buf.size()));
  return n < 0 ? std::string("<none>") : buf.substr(0, static_cast<size_t>(n));
}

int Vendor::Last(const char* name) const {
  int last = -1;
  const int n = callCount_();
  for (int i = 0; i < n; ++i) {
    char found[64] = {0};
    TV_WORD words[16];
    if (getCall_(i, found, sizeof found, words, 16) >= 0 && std::strcmp(found, name) == 0) last = i;
  }
  return last;
}

Vendor& VendorA() {
  static Vendor v(kVendorA);
  return v;
}
Vendor& VendorB() {
  static Vendor v(kVendorB);
  return v;
}

void TwoMakers::SetUp() {
  for (Vendor* v : {&A(), &B()}) {
    v->Track(false);
    v->Reset();
    v->SetRecording(true);
  }
  ListBoth();
  ClearLog();
}

void TwoMakers::ListBoth(int priorityA, int priorityB) {
  SetModules({{"a.module", A().path(), priorityA}, {"b.module", B().path(), priorityB}});
}

std::string MultiString(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& n : names) list += n + std::string(1, '\0');
  return list + std::string(1, '\0');
}

std::vector<std::string> Names(const char* list, size_t size) {
  std::vector<std::string> names;
  size_t pos = 0;
  while (pos < size && list[pos]) {
    const size_t len = strnlen(list + pos, size - pos);
    names.emplace_back(list + pos, len);
    pos += len + 1;
  }
  return names;
}

ULONG EnumRouted(std::vector<std::string>* names, ULONG capacity) {
  // Exactly capacity bytes on the heap, so that the sanitizer sees any
  // write past them.
  char* buf = static_cast<char*>(std::malloc(capacity ? capacity : 1));
  ULONG size = capacity;
  const ULONG rv = SKF_EnumDev(TRUE, buf, &size);
  if (names) *names = rv == SAR_OK ? Names(buf, size < capacity ? size : capacity) : std::vector<std::string>();
  std::free(buf);
  return rv;
}

std::string Hex(const void* data, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

}  // namespace rt
