#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli.h"
#include "support/exe_folder.h"
#include "support/result_codes.h"
#include "version_api.h"

namespace cli {
namespace {

struct Entry {
  const char* name;
  const char* description;
  std::function<void(CLI::App&)> setup;
  std::function<int()> run;
};

std::vector<Entry>& Registry() {
  static std::vector<Entry> commands;
  return commands;
}

HMODULE g_dll = nullptr;

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The DLL beside the program (a build folder, or a copy beside an
// application); when there is none, the one that the installer put into the
// system folder, which is what applications load. Without either, the
// message names the one beside the program.
void LoadRouter() {
  std::string dll = ExeFolder() + "\\SKF_USBKeyAPI_Korvan.dll";
  if (!FileExists(dll)) {
    char system[MAX_PATH];
    UINT n = GetSystemDirectoryA(system, MAX_PATH);
    std::string installed = std::string(system, n < MAX_PATH ? n : 0) + "\\SKF_USBKeyAPI_Korvan.dll";
    if (n > 0 && n < MAX_PATH && FileExists(installed)) dll = installed;
  }
  g_dll = LoadLibraryA(dll.c_str());
  if (!g_dll) {
    DWORD err = GetLastError();
    std::fprintf(stderr, "korvan-cli: cannot load %s: %s\n", dll.c_str(), WindowsMessage(err, dll).c_str());
    std::exit(1);
  }
}

// "--version": the loaded DLL's file version as Windows reports it.
int PrintVersion() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(g_dll, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 1;
  const VersionInfo v = ReadVersion(path);
  if (!v.present || v.version.empty()) {
    std::printf("SKF_USBKeyAPI_Korvan.dll has no version resource (%s)\n", path);
    return 1;
  }
  std::printf("SKF_USBKeyAPI_Korvan.dll %s (%s)\n", v.version.c_str(), path);
  return 0;
}

// Every DLL that is loaded without a full path, or that a loaded DLL needs,
// comes from the system folder only: neither this program's folder nor the
// current one can slip a DLL into a run by an administrator. Vendor
// libraries are loaded with search flags of their own.
void LimitDllSearch() {
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
  auto set = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories"));
  if (set) set(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
}

}  // namespace

Command::Command(const char* name, const char* description, std::function<void(CLI::App&)> setup,
                 std::function<int()> run) {
  Registry().push_back({name, description, std::move(setup), std::move(run)});
}

FARPROC Export(const char* name) {
  if (!g_dll) LoadRouter();
  FARPROC fn = GetProcAddress(g_dll, name);
  if (!fn) {
    std::fprintf(stderr, "SKF_USBKeyAPI_Korvan.dll lacks %s\n", name);
    std::exit(2);
  }
  return fn;
}

std::string Code(ULONG rv) { return ExplainResult(rv); }

std::string WindowsMessage(DWORD error, const std::string& what) {
  // In English like the rest of the output, where the system has the text.
  char* text = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = FormatMessageA(flags, nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                           reinterpret_cast<char*>(&text), 0, nullptr);
  if (!n) n = FormatMessageA(flags, nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string s = n && text ? std::string(text, n) : std::string();
  if (text) LocalFree(text);
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
  for (size_t at; (at = s.find("%1")) != std::string::npos;) s.replace(at, 2, what);
  char code[32];
  std::snprintf(code, sizeof code, "error %lu", static_cast<unsigned long>(error));
  return s.empty() ? code : s + " (" + code + ")";
}

bool Connect(DEVHANDLE* hDev, std::string* name) {
  char list[1024] = {0};
  ULONG size = sizeof list;
  ULONG rv = Get<PFN_SKF_EnumDev>("SKF_EnumDev")(TRUE, list, &size);
  if (rv != SAR_OK) {
    std::printf("no token: no listed library reports a device (%s)\n", Code(rv).c_str());
    return false;
  }
  rv = Get<PFN_SKF_ConnectDev>("SKF_ConnectDev")(list, hDev);
  if (rv != SAR_OK) {
    std::printf("SKF_ConnectDev(%s): %s\n", list, Code(rv).c_str());
    return false;
  }
  if (name) *name = list;
  return true;
}

}  // namespace cli

// Exit status 2 for every wrong argument, 0 for --help.
int main(int argc, char** argv) {
  cli::LimitDllSearch();
  CLI::App app("A user of SKF_USBKeyAPI_Korvan.dll and the tools to find out why a token is not found.",
               "korvan-cli");
  app.require_subcommand(1, 1);
  // Handled before the parse, which wants a command; listed for --help.
  app.add_flag("--version", "print the version of the DLL that the commands use");
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    cli::LoadRouter();
    return cli::PrintVersion();
  }
  int status = 0;
  for (cli::Entry& e : cli::Registry()) {
    CLI::App* sub = app.add_subcommand(e.name, e.description);
    e.setup(*sub);
    sub->callback([&e, &status] { status = e.run(); });
  }
  bool known = argc < 2 || argv[1][0] == '-';
  for (const cli::Entry& e : cli::Registry()) known = known || std::strcmp(e.name, argv[1]) == 0;
  if (!known) {
    std::fprintf(stderr, "korvan-cli: unknown command %s\nRun with --help for the commands.\n", argv[1]);
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  return status;
}
