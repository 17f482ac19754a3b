#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli.h"
#include "support/exe_folder.h"
#include "support/names.h"
#include "support/result_codes.h"
#include "version_api.h"

namespace cli {
namespace {

struct Entry {
  const char* name;
  msg::Id description;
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
    SayErr(msg::kCannotLoad, Shown(dll).c_str(), WindowsMessage(err, dll).c_str());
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
    Say(msg::kNoVersionResource, Shown(path).c_str());
    return 1;
  }
  Out("SKF_USBKeyAPI_Korvan.dll " + v.version + " (" + Shown(path) + ")\n");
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

Command::Command(const char* name, msg::Id description, std::function<void(CLI::App&)> setup,
                 std::function<int()> run) {
  Registry().push_back({name, description, std::move(setup), std::move(run)});
}

FARPROC Export(const char* name) {
  if (!g_dll) LoadRouter();
  FARPROC fn = GetProcAddress(g_dll, name);
  if (!fn) {
    SayErr(msg::kDllLacks, name);
    std::exit(2);
  }
  return fn;
}

std::string Code(ULONG rv) { return msg::Language() == msg::Lang::kZh ? ExplainResultZh(rv) : ExplainResult(rv); }

namespace {

std::wstring FromCodePage(UINT page, const std::string& s) {
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(page, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  if (n) MultiByteToWideChar(page, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
  return w;
}

// Whether the handle is a console (a redirected one is a pipe or a file).
bool IsConsole(HANDLE h) {
  DWORD mode;
  return h != INVALID_HANDLE_VALUE && h && GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode);
}

// Chinese output is UTF-8 throughout; English output is the bytes as they
// always were (texts from the system in the ANSI code page).
void Write(FILE* stream, DWORD which, const std::string& text) {
  static const bool console[2] = {IsConsole(GetStdHandle(STD_OUTPUT_HANDLE)),
                                  IsConsole(GetStdHandle(STD_ERROR_HANDLE))};
  const bool toConsole = console[which == STD_ERROR_HANDLE ? 1 : 0];
  if (!toConsole) {
    std::fwrite(text.data(), 1, text.size(), stream);
    return;
  }
  std::fflush(stream);
  const std::wstring w = FromCodePage(msg::Language() == msg::Lang::kZh ? CP_UTF8 : CP_ACP, text);
  DWORD written = 0;
  if (!w.empty()) WriteConsoleW(GetStdHandle(which), w.data(), static_cast<DWORD>(w.size()), &written, nullptr);
}

}  // namespace

std::string ToUtf8(const std::wstring& w) {
  if (w.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(n, '\0');
  if (n) WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
  return s;
}

std::string Shown(const std::string& ansi) {
  if (msg::Language() != msg::Lang::kZh) return ansi;
  return ToUtf8(FromCodePage(CP_ACP, ansi));
}

void Out(const std::string& text) { Write(stdout, STD_OUTPUT_HANDLE, text); }
void Err(const std::string& text) { Write(stderr, STD_ERROR_HANDLE, text); }

void Say(msg::Id id, ...) {
  va_list args;
  va_start(args, id);
  const std::string s = msg::FormatV(id, args);
  va_end(args);
  Out(s);
}

void SayErr(msg::Id id, ...) {
  va_list args;
  va_start(args, id);
  const std::string s = msg::FormatV(id, args);
  va_end(args);
  Err(s);
}

// The system's text in the user's language, as UTF-8, %1 filled with what.
std::string WindowsMessageZh(DWORD error, const std::string& what) {
  wchar_t* text = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = FormatMessageW(flags, nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string s = n && text ? ToUtf8(std::wstring(text, n)) : std::string();
  if (text) LocalFree(text);
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  for (;;) {
    if (!s.empty() && (s.back() == ' ' || s.back() == '.'))
      s.pop_back();
    else if (s.size() >= 3 && s.compare(s.size() - 3, 3, "\xE3\x80\x82") == 0)  // 。
      s.resize(s.size() - 3);
    else
      break;
  }
  const std::string shownWhat = Shown(what);
  for (size_t at; (at = s.find("%1")) != std::string::npos;) s.replace(at, 2, shownWhat);
  const std::string code = Format(msg::kErrorNumber, static_cast<unsigned long>(error));
  return s.empty() ? code : Format(msg::kSystemText, s.c_str(), code.c_str());
}

std::string WindowsMessage(DWORD error, const std::string& what) {
  if (msg::Language() == msg::Lang::kZh) return WindowsMessageZh(error, what);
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
  const std::string code = Format(msg::kErrorNumber, static_cast<unsigned long>(error));
  return s.empty() ? code : s + " (" + code + ")";
}

bool Connect(DEVHANDLE* hDev, std::string* name) {
  char list[1024] = {0};
  ULONG size = sizeof list;
  ULONG rv = Get<PFN_SKF_EnumDev>("SKF_EnumDev")(TRUE, list, &size);
  if (rv != SAR_OK) {
    Say(msg::kNoToken, Code(rv).c_str());
    return false;
  }
  rv = Get<PFN_SKF_ConnectDev>("SKF_ConnectDev")(list, hDev);
  if (rv != SAR_OK) {
    Out("SKF_ConnectDev(" + Shown(list) + "): " + Code(rv) + "\n");
    return false;
  }
  if (name) *name = list;
  return true;
}

}  // namespace cli

namespace {

// The language before any parse, since the commands' texts depend on it:
// --lang anywhere before "--", else the environment variable, else Chinese
// for a Chinese user interface (Simplified Chinese for any of them), else
// English. False, with the message said, for a value that is no language.
bool ChooseLanguage(int argc, char** argv) {
  msg::Lang lang = msg::Lang::kEn;
  std::string given;  // the last --lang value
  bool hasOption = false;
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--lang") == 0) {
      if (i + 1 >= argc) break;  // CLI11 names the missing value
      given = argv[++i], hasOption = true;
    } else if (std::strncmp(argv[i], "--lang=", 7) == 0) {
      given = argv[i] + 7, hasOption = true;
    } else {
      continue;
    }
    if (!msg::ParseLanguage(given, &lang)) {
      cli::SayErr(msg::kBadLanguage, given.c_str());
      return false;
    }
  }
  if (!hasOption) {
    char env[16];
    const DWORD n = GetEnvironmentVariableA(KORVAN_CLI_LANG_ENV, env, sizeof env);
    if (n > 0) {
      const std::string value = n < sizeof env ? std::string(env, n) : std::string(env, sizeof env - 1) + "...";
      if (!msg::ParseLanguage(value, &lang)) {
        cli::SayErr(msg::kBadLanguageEnv, KORVAN_CLI_LANG_ENV, value.c_str());
        return false;
      }
    } else {
      lang = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE ? msg::Lang::kZh : msg::Lang::kEn;
    }
  }
  msg::SetLanguage(lang);
  return true;
}

UINT g_consoleCodePage = 0;
void RestoreConsoleCodePage() { SetConsoleOutputCP(g_consoleCodePage); }

// The option parser writes --help and its complaints as bytes: a console
// reads the Chinese ones as UTF-8 while this program runs (the output of
// the commands goes as Unicode anyway).
void ConsoleTakesUtf8() {
  if (msg::Language() != msg::Lang::kZh) return;
  DWORD mode;
  const bool console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
                       GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode);
  if (!console || (g_consoleCodePage = GetConsoleOutputCP()) == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  std::atexit(RestoreConsoleCodePage);
}

}  // namespace

// Exit status 2 for every wrong argument, 0 for --help.
int main(int argc, char** argv) {
  cli::LimitDllSearch();
  if (!ChooseLanguage(argc, argv)) return 2;
  ConsoleTakesUtf8();
  CLI::App app(msg::T(msg::kHelpApp), "korvan-cli");
  app.require_subcommand(1, 1);
  // Handled before the parse, which wants a command; listed for --help.
  app.add_flag("--version")->description(msg::T(msg::kHelpVersion));
  // Read by ChooseLanguage; here for --help and to be taken after a command too.
  std::string lang;
  app.add_option("--lang", lang, msg::Format(msg::kHelpLang, KORVAN_CLI_LANG_ENV))
      ->option_text("en|zh");
  app.fallthrough();
  // The first argument after the language option(s).
  int first = 1;
  while (first < argc && (std::strcmp(argv[first], "--lang") == 0 || std::strncmp(argv[first], "--lang=", 7) == 0))
    first += argv[first][6] == '=' ? 1 : 2;
  if (first + 1 == argc && std::strcmp(argv[first], "--version") == 0) {
    cli::LoadRouter();
    return cli::PrintVersion();
  }
  int status = 0;
  for (cli::Entry& e : cli::Registry()) {
    CLI::App* sub = app.add_subcommand(e.name, msg::T(e.description));
    e.setup(*sub);
    sub->callback([&e, &status] { status = e.run(); });
  }
  bool known = first >= argc || argv[first][0] == '-';
  for (const cli::Entry& e : cli::Registry()) known = known || std::strcmp(e.name, argv[first]) == 0;
  if (!known) {
    cli::SayErr(msg::kUnknownCommand, argv[first]);
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  return status;
}
