// What korvan-cli does the Linux way: loading libskf_korvan.so (or the
// library --library names), plain UTF-8 output, the language of the
// locale, the log's place, reading files that the router appends to, the
// hidden PIN line, the interrupt signals, and the libraries of the module
// list.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/auxv.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../cli.h"
#include "discovery/enum_probe.h"
#include "places.h"
#include "platform/posix/posix.h"
#include "support/names.h"
#include "support/names_posix.h"

namespace cli {
namespace {

std::string g_library;  // --library
void* g_router = nullptr;
std::string g_routerPath;  // as loaded

std::string ExeFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  const std::string exe(path, static_cast<size_t>(n));
  return exe.substr(0, exe.rfind('/'));
}

bool IsFile(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The path of the file a handle of dlopen's stands for.
std::string LoadedPath(void* handle) {
  struct link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return std::string();
  char real[PATH_MAX];
  return realpath(map->l_name, real) ? std::string(real) : std::string(map->l_name);
}

// --library, else the router beside this program (a build tree) unless it
// runs as root, else the router as an application gets it, through the
// dynamic loader's search (its run-time name, then its link name). A
// program run as root takes nothing from beside itself: anyone may have
// copied it into a folder of theirs and put a library there.
void LoadRouter() {
  std::vector<std::string> tries;
  if (!g_library.empty()) {
    // A name without a slash would be searched for; a path is what is meant.
    tries.push_back(g_library.find('/') == std::string::npos ? "./" + g_library : g_library);
  } else {
    const std::string beside = ExeFolder();
    if (!RunsElevated() && !beside.empty())
      for (const char* name : {KORVAN_LIBRARY_SONAME, KORVAN_LIBRARY_FILE})
        if (IsFile(beside + "/" + name)) tries.push_back(beside + "/" + name);
    tries.push_back(KORVAN_LIBRARY_SONAME);
    tries.push_back(KORVAN_LIBRARY_FILE);
  }
  std::string why;
  for (const std::string& path : tries) {
    g_router = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (g_router) {
      g_routerPath = LoadedPath(g_router);
      return;
    }
    const char* e = dlerror();
    if (why.empty() && e) why = e;
  }
  SayErr(msg::kCannotLoad, g_library.empty() ? KORVAN_LIBRARY_FILE : g_library.c_str(), why.c_str());
  std::exit(1);
}

struct termios g_savedTerminal;
volatile sig_atomic_t g_terminalChanged = 0;
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A signal that ends the program while the terminal does not echo: the
// echo comes back first, then the signal does what it would have done.
void RestoreTerminalAndEnd(int sig) {
  if (g_terminalChanged) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void PrepareProcess() {}
void PrepareOutput() {}

void AddSystemOptions(CLI::App& app) {
  app.add_option("--library", g_library, msg::Format(msg::kHelpLibrary, KORVAN_LIBRARY_SONAME))
      ->option_text("PATH");
}

msg::Id SystemText(msg::Id id) {
  switch (id) {
    case msg::kHelpApp: return msg::kLxHelpApp;
    case msg::kHelpVersion: return msg::kLxHelpVersion;
    case msg::kHelpList: return msg::kLxHelpList;
    case msg::kHelpVerifyPin: return msg::kLxHelpVerifyPin;
    default: return id;
  }
}

int SystemOptionAt(int argc, char** argv, int i) {
  if (std::strcmp(argv[i], "--library") == 0 && i + 1 < argc) {
    g_library = argv[i + 1];
    return 2;
  }
  if (std::strncmp(argv[i], "--library=", 10) == 0) {
    g_library = argv[i] + 10;
    return 1;
  }
  return 0;
}

int PrintVersion() {
  // The library's file name carries its version (libskf_korvan.so.1.0.0).
  const std::string exe = ExeFolder();
  Out("korvan-cli " KORVAN_CLI_VERSION " (" + exe + "/korvan-cli)\n");
  LoadRouter();
  Out(g_routerPath.substr(g_routerPath.rfind('/') + 1) + " (" + g_routerPath + ")\n");
  return 0;
}

bool RunsElevated() { return geteuid() == 0 || getuid() == 0 || getauxval(AT_SECURE) != 0; }

ExportAddress Export(const char* name) {
  if (!g_router) LoadRouter();
  void* fn = dlsym(g_router, name);
  if (!fn) {
    SayErr(msg::kLibraryLacks, g_routerPath.c_str(), name);
    std::exit(2);
  }
  return fn;
}

std::string Shown(const std::string& text) { return text; }
void Out(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }
void Err(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

std::string LanguageVariable() {
  const char* v = std::getenv(KORVAN_CLI_LANG_ENV);
  return v ? v : "";
}

// The locale's language, as the C library chooses the messages': LC_ALL,
// else LC_MESSAGES, else LANG.
bool ChineseUserInterface() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) return std::strncmp(v, "zh", 2) == 0;
  }
  return false;
}

std::vector<std::string> DefaultLogFiles() {
  const std::string folder = posix::LogFolder();
  const std::string current = folder + "/" KORVAN_LOG_NAME, rotated = folder + "/" KORVAN_LOG_ROTATED_NAME;
  std::vector<std::string> files;
  if (IsFile(rotated)) files.push_back(rotated);
  if (files.empty() || IsFile(current)) files.push_back(current);
  return files;
}

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

bool InputFile::Open(const std::string& path, std::string* why) {
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd_ >= 0) return true;
  *why = std::strerror(errno);
  return false;
}

size_t InputFile::Read(char* buf, size_t n) {
  for (;;) {
    const ssize_t got = read(fd_, buf, n);
    if (got < 0 && errno == EINTR) continue;
    return got > 0 ? static_cast<size_t>(got) : 0;
  }
}

bool ReadHiddenLine(std::string* out) {
  const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_savedTerminal) == 0;
  struct sigaction before[sizeof kEndingSignals / sizeof kEndingSignals[0]];
  if (terminal) {
    struct sigaction restore = {};
    restore.sa_handler = RestoreTerminalAndEnd;
    sigemptyset(&restore.sa_mask);
    for (size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i)
      sigaction(kEndingSignals[i], &restore, &before[i]);
    Err(msg::T(msg::kPinPrompt));
    struct termios quiet = g_savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ICANON;
    g_terminalChanged = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  out->clear();
  bool ended = false;
  for (char c; !ended && out->size() < 256;) {
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (c == '\n')
      ended = true;
    else if (c != '\r')
      out->push_back(c);
  }
  if (terminal) {
    if (g_terminalChanged) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    g_terminalChanged = 0;
    for (size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i)
      sigaction(kEndingSignals[i], &before[i], nullptr);
    Err("\n");
  }
  return !out->empty();
}

void Wipe(std::string* secret) {
  if (!secret->empty()) explicit_bzero(&(*secret)[0], secret->size());
}

namespace {

sigset_t g_interrupts;

// Takes the signals that this process blocks for itself, as they come;
// the first one calls the handler, and a later one ends the process.
void* TakeSignals(void* handler) {
  for (bool handled = false;;) {
    int sig = 0;
    if (sigwait(&g_interrupts, &sig) != 0) continue;
    if (handled) std::_Exit(128 + sig);
    handled = true;
    reinterpret_cast<void (*)()>(handler)();
  }
  return nullptr;
}

}  // namespace

// The signals are blocked in this thread and taken by one of their own,
// since a cancel is no work for a signal handler.
void OnInterrupt(void (*handler)()) {
  sigemptyset(&g_interrupts);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&g_interrupts, sig);
  pthread_sigmask(SIG_BLOCK, &g_interrupts, nullptr);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, TakeSignals, reinterpret_cast<void*>(handler)) == 0) pthread_detach(thread);
}

ServedTokens ServingLibraries() {
  ServedTokens s;
  const platform::ModuleList list =
      platform::posix::ReadModuleListFrom(posix::Place(KORVAN_ETC_DIR), posix::SettingsOwner());
  std::vector<std::vector<std::string>> names;
  for (const platform::ModuleEntry& e : list.entries) {
    s.libraries.push_back(e.path);
    names.emplace_back();
    platform::Library lib = platform::LoadLibraryAt(e.path.c_str(), nullptr);
    if (!lib) continue;
    auto enumDev = reinterpret_cast<PFN_SKF_EnumDev>(platform::FindOwnSymbol(lib, "SKF_EnumDev"));
    char list[ENUM_BUFFER_SIZE] = {0};
    ULONG size = ENUM_BUFFER_SIZE;
    if (enumDev && enumDev(TRUE, list, &size) == SAR_OK) names.back() = NamesInList(list, ENUM_BUFFER_SIZE);
    platform::ReleaseLibrary(lib);
  }
  s.tokens = UnionOfTokens(names, SKF_TABLE_SIZE);
  return s;
}

}  // namespace cli
